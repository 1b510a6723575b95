/*
 * Turns bytes into text lines of 16: an offset, the hex column, then the same bytes as characters.
 * Both hexDump overloads end in hexDumpRange, which checks its arguments before building any text
 * and then appends each line piece by piece through the small helpers.
 */
#include "hexDump.h"

#include <algorithm>
#include <stdexcept>

namespace mosaro {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kBytesPerLine = 16;

void appendHexByte(std::string& out, std::uint8_t b) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
}

// Eight digits from the highest down, with a colon after the fourth: offset 16 gives "0000:0010:
// ". Only the low 32 bits of the offset show.
void appendOffset(std::string& out, std::size_t offset) {
    for (int shift = 28; shift >= 0; shift -= 4) {
        out += kHexDigits[(offset >> shift) & 0x0F];
        if (shift == 16) out += ':';
    }
    out += ": ";
}

// Blanks after the n-th byte of a line (1-based).
const char* separatorAfter(std::size_t n) {
    if (n == 8) return "   ";
    if (n == kBytesPerLine) return "  ";
    return " ";
}

}  // namespace

std::string hexDumpRange(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t count) {
    if (start != 0) throw std::invalid_argument("hexDumpRange: only a start offset of 0 is supported");
    if (count > bytes.size()) throw std::invalid_argument("hexDumpRange: count exceeds the data");
    if (count == 0) return "<No Data>";

    std::string out;
    // A full line is 80 characters: 11 for the offset, 51 for the hex column, 16 characters and CR
    // LF.
    out.reserve((count / kBytesPerLine + 1) * 80);
    for (std::size_t offset = 0; offset < count; offset += kBytesPerLine) {
        const std::size_t f = std::min(kBytesPerLine, count - offset);
        appendOffset(out, offset);
        for (std::size_t i = 0; i < f; ++i) {
            appendHexByte(out, bytes[offset + i]);
            out += separatorAfter(i + 1);
        }
        if (f < kBytesPerLine) {
            // Keep the printable column where full lines have it.
            out.append((kBytesPerLine - f) * 3, ' ');
            // With 3 bytes, 9 + 39 + 3 gives the full line's 51; from 8 bytes on the wide middle
            // gap is already written, so one blank is enough.
            out.append(f < 8 ? 3 : 1, ' ');
        }
        for (std::size_t i = 0; i < f; ++i) {
            const std::uint8_t b = bytes[offset + i];
            out += (b >= 32 && b <= 127) ? static_cast<char>(b) : '.';
        }
        out.append(kBytesPerLine - f, ' ');
        out += "\r\n";
    }
    return out;
}

std::string hexDump(std::span<const std::uint8_t> bytes) { return hexDumpRange(bytes, 0, bytes.size()); }

std::string hexDump(std::string_view bytes) {
    return hexDump(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace mosaro
