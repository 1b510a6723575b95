#pragma once
// Scales 24-bit pictures: exact area averaging where a side shrinks,
// bilinear where it grows. Integer arithmetic only, so the output is the
// same on every machine.
#include <cstdint>
#include <vector>

namespace mosaro {

// Rows of 3-byte pixels (blue, green, red), stride width * 3.
struct TBgrBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    TBgrBitmap() = default;
    // Filled with fill (one value for every channel).
    TBgrBitmap(int w, int h, std::uint8_t fill = 0);
    std::uint8_t* row(int y) { return pixels.data() + std::size_t(y) * std::size_t(width) * 3; }
    const std::uint8_t* row(int y) const { return pixels.data() + std::size_t(y) * std::size_t(width) * 3; }
};

// Scales the source rectangle (left 0, top srcTop, the full source width,
// srcHeight rows) into the rectangle at (dstLeft, dstTop) of size
// dstWidth x dstHeight of dst. Empty rectangles draw nothing.
void stretchArea(const TBgrBitmap& src, int srcTop, int srcHeight, TBgrBitmap& dst, int dstLeft, int dstTop,
                 int dstWidth, int dstHeight);

}  // namespace mosaro
