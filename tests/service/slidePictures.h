#pragma once
// Small JPEG slides made by our own encoder, and their sizes as the frame
// header gives them.
#include <string>

#include "jpegResize.h"
#include "memoryStream.h"

namespace mosaro::test {

// A shade across each row, so no rows count as bars.
inline std::string jpegOf(int width, int height, std::uint8_t shade = 128) {
    TBgrBitmap bitmap(width, height, shade);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.row(y)[x * 3 + 1] = std::uint8_t(x * 255 / width);
    TJQJpegImage image;
    image.assign(bitmap);
    return image.encode();
}

inline TJpegSize sizeOf(const std::string& jpeg) {
    TJQMemoryStream in;
    in.write(jpeg.data(), static_cast<std::int64_t>(jpeg.size()));
    in.seek(SeekOrigin::Start, 0);
    return probeJpegSize(in);
}

}  // namespace mosaro::test
