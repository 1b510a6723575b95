/*
 * Reads a four-part version number from a note section of an ELF file and formats it as text. The
 * file is checked for its ELF mark and byte order, its section table is searched by name in the
 * 32-bit or 64-bit layout, and the notes in the section found are walked until one has the right
 * owner and type. Reads are checked against the file size, since offsets and lengths come from the
 * file itself. Whatever goes wrong on the way, the version is 0.
 */
#include "fileVersion.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "jqFormat.h"

namespace mosaro {

namespace {

constexpr std::string_view kSectionName = ".note.mosaro.version";
constexpr std::string_view kNoteOwner = "Mosaro";
constexpr std::uint32_t kNoteType = 1;
// A larger section is treated as having no version. This and the limit below bound the memory that
// sizes stored in the file can claim.
constexpr std::size_t kMaxSectionBytes = 999;
constexpr std::size_t kMaxNameTableBytes = 1 << 20;

class ElfFile {
public:
    // Never throws for a file that cannot be opened or is not regular: fd_ stays at -1 and later
    // reads return false.
    explicit ElfFile(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) close();
        if (fd_ >= 0) size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~ElfFile() { close(); }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    bool read(std::uint64_t offset, void* out, std::size_t n) const {
        // The offset is tested first so that the subtraction cannot wrap. With a size of 100 and
        // an offset of 90, a request for 20 bytes fails because only 10 remain.
        if (fd_ < 0 || offset > size_ || n > size_ - offset) return false;
        auto* p = static_cast<char*>(out);
        while (n > 0) {
            const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
            if (got <= 0) return false;
            p += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    bool readBytes(std::uint64_t offset, std::uint64_t n, std::vector<char>& out) const {
        // Checked before the resize, so a false length cannot reserve more memory than the file is
        // long.
        if (n > size_) return false;
        out.resize(static_cast<std::size_t>(n));
        return read(offset, out.data(), out.size());
    }

private:
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

struct Section {
    std::uint32_t name;
    std::uint32_t type;
    std::uint64_t offset;
    std::uint64_t size;
};

// The header types select the 32-bit or 64-bit layout; the field names are the same in both. found
// is set only when the result is true.
template <class Ehdr, class Shdr>
bool findSection(const ElfFile& file, std::string_view wanted, Section& found) {
    Ehdr eh;
    // Entries are read as whole Shdr structures at multiples of that size, so a table with another
    // entry size cannot be used.
    if (!file.read(0, &eh, sizeof eh) || eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 ||
        eh.e_shstrndx >= eh.e_shnum)
        return false;
    auto sectionAt = [&](std::uint32_t i, Section& s) {
        Shdr sh;
        if (!file.read(eh.e_shoff + std::uint64_t(i) * sizeof(Shdr), &sh, sizeof sh)) return false;
        s = Section{sh.sh_name, sh.sh_type, sh.sh_offset, sh.sh_size};
        return true;
    };
    Section names;
    std::vector<char> nameTable;
    if (!sectionAt(eh.e_shstrndx, names) || names.size > kMaxNameTableBytes ||
        !file.readBytes(names.offset, names.size, nameTable))
        return false;
    for (std::uint32_t i = 0; i < eh.e_shnum; ++i) {
        Section s;
        if (!sectionAt(i, s)) return false;
        // One entry with a bad name offset is skipped, whereas an unreadable entry ends the
        // search.
        if (s.name >= nameTable.size()) continue;
        const char* name = nameTable.data() + s.name;
        const std::size_t maxLen = nameTable.size() - s.name;
        // strnlen stops at the table's end, as the last name may lack its zero byte. The lengths
        // must agree before memcmp runs, which keeps it within the table and rules out names that
        // merely start alike.
        if (strnlen(name, maxLen) == wanted.size() && std::memcmp(name, wanted.data(), wanted.size()) == 0) {
            found = s;
            return true;
        }
    }
    return false;
}

std::uint32_t le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (std::uint32_t(u[3]) << 24);
}
// Returns 64 bits so that versionFromNotes can shift the value by up to 48 without losing it.
std::uint64_t le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | (u[1] << 8);
}
// Rounds up to a multiple of 4: 7 becomes 8, and 8 stays 8.
std::size_t align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

std::uint64_t versionFromNotes(const std::vector<char>& notes) {
    std::size_t pos = 0;
    // Each note starts with 12 bytes holding the name size, the data size and the type. The name
    // and the data follow, each padded to 4 bytes: a 7-byte name puts the data 8 bytes after the
    // header.
    while (pos + 12 <= notes.size()) {
        const std::size_t nameSize = le32(&notes[pos]);
        const std::size_t descSize = le32(&notes[pos + 4]);
        const std::uint32_t type = le32(&notes[pos + 8]);
        pos += 12;
        if (nameSize > notes.size() - pos) return 0;
        const std::size_t descAt = pos + align4(nameSize);
        if (descAt > notes.size() || descSize > notes.size() - descAt) return 0;
        const std::string_view owner(&notes[pos], nameSize);
        // The stored name size includes the closing zero byte, so "Mosaro" counts as 7.
        if (type == kNoteType && descSize >= 8 && owner.size() == kNoteOwner.size() + 1 &&
            owner.substr(0, kNoteOwner.size()) == kNoteOwner) {
            const char* d = &notes[descAt];
            return le16(d) << 48 | le16(d + 2) << 32 | le16(d + 4) << 16 | le16(d + 6);
        }
        // Padding can carry pos up to 3 bytes past the end, and the loop condition then stops the
        // walk.
        pos = descAt + align4(descSize);
    }
    return 0;
}

}  // namespace

std::uint64_t fileVersion(const std::string& path) {
    ElfFile file(path);
    unsigned char ident[EI_NIDENT];
    // Other byte orders are refused because le32 and le16 assume little-endian data. A file
    // shorter than the identification bytes fails in the read.
    if (!file.read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB)
        return 0;
    Section s{};
    bool found = false;
    if (ident[EI_CLASS] == ELFCLASS64) found = findSection<Elf64_Ehdr, Elf64_Shdr>(file, kSectionName, s);
    if (ident[EI_CLASS] == ELFCLASS32) found = findSection<Elf32_Ehdr, Elf32_Shdr>(file, kSectionName, s);
    std::vector<char> notes;
    if (!found || s.type != SHT_NOTE || s.size > kMaxSectionBytes || !file.readBytes(s.offset, s.size, notes)) return 0;
    return versionFromNotes(notes);
}

std::string versionToText(std::uint32_t low, std::uint32_t high) {
    return jqFormat("%d.%d.%d.%d", high >> 16, high & 65535, low >> 16, low & 65535);
}

std::string fileVersionText(const std::string& path) {
    const std::uint64_t v = fileVersion(path);
    return versionToText(static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32));
}

}  // namespace mosaro
