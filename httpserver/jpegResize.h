#pragma once
// Quick resizing of JPEG pictures: the stored size is read from the frame
// header, the decoder scales by 1/8 or 1/4 when the target is much smaller,
// uniform bars at top and bottom are cut away, and the rest is scaled into
// the target size.
#include <cstdint>
#include <string>

#include "areaResampler.h"
#include "exceptions.h"
#include "jqStream.h"

namespace mosaro {

// A picture that cannot be decoded or encoded.
MOSARO_EXCEPTION_CLASS(JpegException, Exception);

// Largest target side a request may ask for (so at most 16 MP).
inline constexpr int kMaxResizeSide = 4096;
// Largest picture (after the decoder's scaling) that is decoded at all.
inline constexpr std::int64_t kMaxDecodePixels = 64LL * 1024 * 1024;
// Largest JPEG file that is read for resizing.
inline constexpr std::int64_t kMaxJpegFileBytes = 64LL * 1024 * 1024;

// The 16-bit value at the stream's position, high byte first; 0 at the end.
std::uint16_t readBigEndianWord(TJQBaseStream& stream);

struct TJpegSize {
    int width = 0;
    int height = 0;
};
// The size from the first baseline or progressive frame marker, found by
// walking the segment headers from the stream's start; 0 x 0 when none lies
// within the first 1001 segments.
TJpegSize probeJpegSize(TJQBaseStream& stream);

// The decoder's scale denominator (8, 4 or 1) for a target of W x H (0: not
// given) and a picture of width x height.
int chooseJpegScale(int W, int H, int width, int height);

// Uniform rows at the top and, as many, at the bottom of a picture.
int findLetterboxHeight(const TBgrBitmap& bitmap);

// Decodes the picture of the stream into bitmap, sized for W x H (0: not
// given; both: boxed, never enlarged, centred on black). Targets are
// clamped to kMaxResizeSide. JpegException when the picture cannot be
// decoded.
void loadResizedJpeg(TJQBaseStream& input, TBgrBitmap& bitmap, int W, int H);

// The JPEG coding of a bitmap, with the default settings (baseline,
// quality 90).
class TJQJpegImage {
public:
    void assign(const TBgrBitmap& bitmap) { bitmap_ = &bitmap; }
    // The encoded picture; JpegException on failure.
    std::string encode() const;

private:
    const TBgrBitmap* bitmap_ = nullptr;
};

// The stream's picture resized for W x H, encoded again.
std::string resizeJpeg(TJQBaseStream& input, int W, int H);

}  // namespace mosaro
