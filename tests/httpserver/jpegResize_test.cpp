// Quick JPEG resizing on pictures made by the encoder in the test.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "jpegResize.h"
#include "memoryStream.h"

using namespace mosaro;

namespace {

// Rows from bar to h - bar - 1 are painted and the rest keep the fill of 0, so 64 x 36 with bar 6
// paints rows 6 to 29. The horizontal gradient in byte 0 keeps a painted row from being uniform,
// and byte 1 is a constant 200 that tests can probe.
TBgrBitmap barredPicture(int w, int h, int bar) {
    TBgrBitmap b(w, h, 0);
    for (int y = bar; y < h - bar; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.row(y) + x * 3;
            p[0] = std::uint8_t(40 + (x * 150) / w);
            p[1] = 200;
            p[2] = std::uint8_t(40 + (y * 150) / h);
        }
    return b;
}

std::string encode(const TBgrBitmap& b) {
    TJQJpegImage image;
    image.assign(b);
    return image.encode();
}

// A picture of the given colour space, optionally progressive, by libjpeg.
std::string encodeWith(int w, int h, J_COLOR_SPACE space, int components, bool progressive) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err;
    // The error manager goes in before jpeg_create_compress, which already reports failures
    // through it, and it has to live as long as info.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buf, &size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = components;
    info.in_color_space = space;
    // The defaults are derived from in_color_space, so this follows the input fields; the
    // progressive script replaces part of the defaults and comes after them.
    jpeg_set_defaults(&info);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(w * components));
    while (info.next_scanline < info.image_height) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = (unsigned char)((i + info.next_scanline * 40) % 256);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out after jpeg_finish_compress has settled buf and size. libjpeg leaves
    // that buffer to the caller, hence the separate free.
    std::string out(reinterpret_cast<char*>(buf), size);
    jpeg_destroy_compress(&info);
    std::free(buf);
    return out;
}

TJQMemoryStream streamOf(const std::string& bytes) {
    TJQMemoryStream s;
    s.write(bytes.data(), std::int64_t(bytes.size()));
    // Writing leaves the position at the end, so without the seek a reader would find nothing.
    s.seek(SeekOrigin::Start, 0);
    return s;
}

TBgrBitmap resized(const std::string& jpeg, int W, int H) {
    TJQMemoryStream s = streamOf(jpeg);
    TBgrBitmap out;
    loadResizedJpeg(s, out, W, H);
    return out;
}

TEST(JpegResize, ScaleChoice) {
    // The picture is 12.8 and 13.5 times the box here and gets 8. At exactly 12 times, the next
    // line, it gets 4, and at 4.8 and 3.6 times it gets 1.
    EXPECT_EQ(chooseJpegScale(150, 80, 1920, 1080), 8);
    EXPECT_EQ(chooseJpegScale(160, 90, 1920, 1080), 4);
    EXPECT_EQ(chooseJpegScale(400, 300, 1920, 1080), 1);
    EXPECT_EQ(chooseJpegScale(100, 0, 1920, 1080), 8);
    EXPECT_EQ(chooseJpegScale(2000000000, 0, 1920, 1080), 1);  // no overflow
}

TEST(JpegResize, ProbeFindsBaselineAndProgressiveFrames) {
    for (bool progressive : {false, true}) {
        TJQMemoryStream s = streamOf(encodeWith(64, 36, JCS_RGB, 3, progressive));
        TJpegSize size = probeJpegSize(s);
        EXPECT_EQ(size.width, 64);
        EXPECT_EQ(size.height, 36);
    }
    // A run of 0x11 holds no JPEG marker; the probe reports that as width 0 and does not throw.
    TJQMemoryStream junk = streamOf(std::string(100, '\x11'));
    EXPECT_EQ(probeJpegSize(junk).width, 0);
}

TEST(JpegResize, LetterboxRows) {
    EXPECT_EQ(findLetterboxHeight(barredPicture(64, 36, 6)), 6);
    TBgrBitmap first = barredPicture(64, 36, 0);
    first.row(0)[0] = 255;
    EXPECT_EQ(findLetterboxHeight(first), 0);
    EXPECT_EQ(findLetterboxHeight(TBgrBitmap(8, 8, 30)), 3);  // all uniform: height div 4 + 1
}

TEST(JpegResize, OutputSizes) {
    // Without its bars the picture is 5 to 2, so width 100 gives height 40 and the reverse. The
    // clamped case takes its height from the clamped width at the same ratio.
    const std::string barred = encode(barredPicture(200, 120, 20));  // 200 x 80 between the bars
    struct Case {
        int W, H, width, height;
    } cases[] = {
        {100, 0, 100, 40},                  // width only: the bars are cut away
        {0, 40, 100, 40},                   // height only
        {100, 100, 100, 100},               // boxed
        {400, 400, 400, 400},               // boxed, larger than the picture: not enlarged
        {100000, 0, kMaxResizeSide, 1638},  // clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
        TBgrBitmap b = resized(barred, c.W, c.H);
        EXPECT_EQ(b.width, c.width);
        EXPECT_EQ(b.height, c.height);
    }
    // Boxed larger than the picture: 200 x 80 centred on black.
    TBgrBitmap box = resized(barred, 400, 400);
    // The picture covers columns 100 to 299 and rows 160 to 239, since (400 - 80) / 2 = 160.
    // Offset 3 * x + 1 is the byte painted with 200, and the bound of 150 leaves room for JPEG
    // loss.
    EXPECT_EQ(box.row(10)[3 * 10 + 1], 0);
    EXPECT_GT(box.row(200)[3 * 200 + 1], 150);
    EXPECT_EQ(box.row(159)[3 * 200 + 1], 0);
    EXPECT_GT(box.row(161)[3 * 200 + 1], 150);
}

TEST(JpegResize, OtherColourSpacesAndTinyPictures) {
    EXPECT_EQ(resized(encodeWith(64, 36, JCS_GRAYSCALE, 1, false), 32, 0).width, 32);
    EXPECT_EQ(resized(encodeWith(64, 36, JCS_CMYK, 4, false), 32, 0).height, 18);
    // Every row of these pictures is uniform, so the letterbox count of height div 4 + 1 is 1.
    // Cutting that from both ends would leave nothing of heights 1 and 2, yet the result must keep
    // at least one row and still encode.
    for (int h : {1, 2, 3}) {
        TBgrBitmap b = resized(encode(TBgrBitmap(4, h, 0)), 16, 0);
        EXPECT_EQ(b.width, 16);
        EXPECT_GE(b.height, 1);
        EXPECT_FALSE(encode(b).empty());
    }
}

TEST(JpegResize, CorruptPictureRaises) {
    std::string good = encode(barredPicture(64, 36, 0));
    // The first 40 bytes keep the start of a real JPEG, so the reader fails further in, while the
    // text below fails for want of any JPEG start. Both must surface as JpegException.
    std::string bad = good.substr(0, 40) + std::string(200, '\x07');
    TJQMemoryStream s = streamOf(bad);
    EXPECT_THROW(resizeJpeg(s, 32, 0), JpegException);
    TJQMemoryStream none = streamOf("not a picture");
    EXPECT_THROW(resizeJpeg(none, 32, 0), JpegException);
}

}  // namespace
