/*
 * Takes a JPEG through memory: resizeJpeg has the stream read whole, decoded into one bitmap,
 * stretched into a second and encoded again. The stored size is probed first because the decoder's
 * scale must be set before decoding starts. libjpeg reports fatal errors by a long jump, so decode
 * and encode each set their own landing point, destroy the library's object there and only then
 * throw. Pixels stay three bytes in blue, green, red order from decoder to encoder.
 */
#include "jpegResize.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <vector>

#include <jpeglib.h>

namespace mosaro {
namespace {

// libjpeg's default error exit ends the process: jump back instead, and
// throw once the library's frames are left.
struct ErrorManager {
    // Must stay the first member: errorExit casts the pointer to it back to the whole
    // ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void errorExit(j_common_ptr info) {
    auto* e = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, e->message);
    // libjpeg requires that this handler never returns. The jump lands in the setjmp of decode or
    // encode.
    std::longjmp(e->jump, 1);
}

// Warnings (a truncated file, an extra byte) are not fatal and not printed.
void emitMessage(j_common_ptr, int) {}

void installErrors(ErrorManager& e, j_common_ptr) {
    // Fills the whole table with defaults, so the overrides have to come after it.
    jpeg_std_error(&e.pub);
    e.pub.error_exit = errorExit;
    e.pub.emit_message = emitMessage;
    e.message[0] = '\0';
}

std::string readStream(TJQBaseStream& input) {
    input.seek(SeekOrigin::Start, 0);
    std::int64_t size = input.size();
    // Checked before the buffer of that size is allocated.
    if (size > kMaxJpegFileBytes) throw JpegException("Picture too large to resize");
    std::string bytes(std::size_t(std::max<std::int64_t>(size, 0)), '\0');
    std::int64_t got = 0;
    // One read may deliver less than asked for. An early end leaves a shorter string, which the
    // decoder then judges.
    while (got < size) {
        std::int64_t n = input.read(bytes.data() + got, size - got);
        if (n <= 0) break;
        got += n;
    }
    bytes.resize(std::size_t(got));
    return bytes;
}

// Adobe CMYK and YCCK pictures store inverted ink values.
void cmykRowToBgr(const std::uint8_t* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned k = in[3];
        // The inverted values act as light, so cyan serves as red and black as brightness: 255,
        // 128, 0 with k at 128 gives red 128, green 64 and blue 0.
        out[0] = std::uint8_t(in[2] * k / 255);
        out[1] = std::uint8_t(in[1] * k / 255);
        out[2] = std::uint8_t(in[0] * k / 255);
    }
}

// Decodes at 1/denom; headerOnly fills just the picture's size.
void decode(const std::string& bytes, int denom, TBgrBitmap& out, TJpegSize* headerOnly) {
    jpeg_decompress_struct info{};
    ErrorManager errors;
    // Declared ahead of setjmp, so a jump back does not bypass its destructor; the throw releases
    // it.
    std::vector<std::uint8_t> cmykRow;
    info.err = &errors.pub;
    installErrors(errors, reinterpret_cast<j_common_ptr>(&info));
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        throw JpegException("Cannot decode picture: %s", std::string(errors.message));
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (headerOnly) {
        headerOnly->width = int(info.image_width);
        headerOnly->height = int(info.image_height);
        jpeg_destroy_decompress(&info);
        return;
    }
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // libjpeg has no conversion from CMYK to RGB, so these rows are decoded into cmykRow and
    // converted here.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    info.scale_num = 1;
    info.scale_denom = unsigned(denom);
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_calc_output_dimensions(&info);
    // Judges the scaled size, before out is allocated: 16000 x 12000 is refused at full size with
    // 192 million pixels, but passes at 1/8 with 3 million.
    if (std::int64_t(info.output_width) * info.output_height > kMaxDecodePixels) {
        jpeg_destroy_decompress(&info);
        throw JpegException("Picture too large to resize");
    }
    jpeg_start_decompress(&info);
    out = TBgrBitmap(int(info.output_width), int(info.output_height));
    if (cmyk) cmykRow.resize(std::size_t(info.output_width) * 4);
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        JSAMPROW row = cmyk ? cmykRow.data() : out.row(y);
        if (jpeg_read_scanlines(&info, &row, 1) != 1) break;
        if (cmyk) cmykRowToBgr(cmykRow.data(), out.row(y), out.width);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

// Allows each channel to differ by 10, since JPEG coding blurs flat colours. The sums are ints, so
// values near 255 do not wrap.
bool near(const std::uint8_t* a, const std::uint8_t* ref) {
    for (int c = 0; c < 3; ++c)
        if (a[c] > ref[c] + 10 || a[c] + 10 < ref[c]) return false;
    return true;
}

bool rowUniform(const TBgrBitmap& b, int y, const std::uint8_t* ref) {
    const std::uint8_t* p = b.row(y);
    for (int x = 0; x < b.width; ++x)
        if (!near(p + std::size_t(x) * 3, ref)) return false;
    return true;
}

std::int64_t clampSide(std::int64_t v) { return std::clamp<std::int64_t>(v, 1, kMaxResizeSide); }

}  // namespace

std::uint16_t readBigEndianWord(TJQBaseStream& stream) {
    std::uint8_t b[2] = {0, 0};
    // A single leftover byte also gives 0. The bytes 02 80 give 640.
    if (stream.read(b, 2) != 2) return 0;
    return std::uint16_t((b[0] << 8) | b[1]);
}

TJpegSize probeJpegSize(TJQBaseStream& stream) {
    stream.seek(SeekOrigin::Start, 0);
    const std::int64_t size = stream.size();
    for (int segment = 0; segment < 1001; ++segment) {
        if (stream.seek(SeekOrigin::Current, 0) + 4 > size) break;
        const std::uint16_t marker = readBigEndianWord(stream);
        // The start-of-image marker has no length field, so none is read for it.
        const std::uint16_t length = marker == 0xFFD8 ? 2 : readBigEndianWord(stream);
        if (marker == 0xFFC0 || marker == 0xFFC2) {
            std::uint8_t precision;
            stream.read(&precision, 1);
            TJpegSize s;
            s.height = readBigEndianWord(stream);
            s.width = readBigEndianWord(stream);
            return s;
        }
        if (marker != 0xFFD8) {
            // The length counts its own two bytes: 16 means 14 more to skip. A value below 2 would
            // move the walk backwards.
            if (length < 2) break;
            stream.seek(SeekOrigin::Current, length - 2);
        }
    }
    return {};
}

int chooseJpegScale(int W, int H, int width, int height) {
    const std::int64_t w = W, h = H;
    // Keeps the decoded picture about 1.5 times the target or more, so detail is left for the
    // final scaling: W 100 and width 1300 gives 8, decoded to 163. A side of 0 does not hold the
    // scale back.
    if (w * 12 < width && h * 12 < height) return 8;
    if (w * 6 < width && h * 6 < height) return 4;
    return 1;
}

int findLetterboxHeight(const TBgrBitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0) return 0;
    const std::uint8_t* ref = bitmap.row(0);
    // Bars are sought in about a quarter of the height at each end, in the colour of the top left
    // pixel. With height 100, rows 0 to 25 are compared with their mirror rows, so the result is
    // at most 26.
    const int last = bitmap.height / 4;
    for (int i = 0; i <= last; ++i)
        if (!rowUniform(bitmap, i, ref) || !rowUniform(bitmap, bitmap.height - 1 - i, ref)) return i;
    return last + 1;
}

void loadResizedJpeg(TJQBaseStream& input, TBgrBitmap& bitmap, int W, int H) {
    W = std::clamp(W, 0, kMaxResizeSide);
    H = std::clamp(H, 0, kMaxResizeSide);
    TJpegSize size = probeJpegSize(input);
    const std::string bytes = readStream(input);
    // The probe knows two frame types only; for others the decoder's own header reading supplies
    // the size.
    if (size.width == 0) decode(bytes, 1, bitmap, &size);
    if (size.width == 0 || size.height == 0) {
        bitmap = TBgrBitmap(W, H);
        return;
    }
    TBgrBitmap decoded;
    decode(bytes, chooseJpegScale(W, H, size.width, size.height), decoded, nullptr);

    // At least one row stays, however small the picture.
    const int R = std::min(findLetterboxHeight(decoded), (decoded.height - 1) / 2);
    const std::int64_t w = decoded.width, h = decoded.height - 2 * R;
    std::int64_t bw, bh, pw, ph;
    if (W > 0 && H > 0) {
        bw = W;
        bh = H;
        // Compares the aspect ratios without division. A 400 x 100 picture in a 200 x 200 box is
        // the wider one: pw is 200, ph is 100 * 200 / 400 = 50, and 75 black rows lie above and
        // below.
        if (w * H >= std::int64_t(W) * h) {
            pw = std::min<std::int64_t>(W, w);
            ph = std::clamp<std::int64_t>(h * pw / w, 1, H);
        } else {
            ph = std::min<std::int64_t>(H, h);
            pw = std::clamp<std::int64_t>(w * ph / h, 1, W);
        }
    } else if (W > 0) {
        bw = pw = W;
        // With one side given, the other follows the picture's ratio, and a small picture is
        // enlarged.
        bh = ph = clampSide(std::int64_t(W) * h / w);
    } else {
        bh = ph = H;
        bw = pw = clampSide(std::int64_t(H) * w / h);
    }
    bitmap = TBgrBitmap(int(bw), int(bh));
    stretchArea(decoded, R, int(h), bitmap, int((bw - pw) / 2), int((bh - ph) / 2), int(pw), int(ph));
}

std::string TJQJpegImage::encode() const {
    if (!bitmap_ || bitmap_->width <= 0 || bitmap_->height <= 0) throw JpegException("Cannot encode an empty picture");
    jpeg_compress_struct info{};
    ErrorManager errors;
    // jpeg_mem_dest allocates this and leaves it to the caller, so both the error path and the
    // normal end free it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    info.err = &errors.pub;
    installErrors(errors, reinterpret_cast<j_common_ptr>(&info));
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw JpegException("Cannot encode picture: %s", std::string(errors.message));
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(bitmap_->width);
    info.image_height = JDIMENSION(bitmap_->height);
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bitmap_->row(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

std::string resizeJpeg(TJQBaseStream& input, int W, int H) {
    TBgrBitmap bitmap;
    loadResizedJpeg(input, bitmap, W, H);
    TJQJpegImage image;
    // Stores only a pointer, so bitmap has to outlive the call to encode.
    image.assign(bitmap);
    return image.encode();
}

}  // namespace mosaro
