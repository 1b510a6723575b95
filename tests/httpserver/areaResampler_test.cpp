/*
 * Compares stretchArea with a slow reference computed in doubles when shrinking, and checks the
 * filled rectangle when growing. Pictures are random but seeded, so a failure can be repeated.
 */
#include "areaResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

using namespace mosaro;

namespace {

// Exact area average of the source span an output pixel covers, in doubles.
double areaReference(const TBgrBitmap& src, int dw, int dh, int x, int y, int c) {
    // The output pixel maps back to a span of source pixels with fractional ends. Shrinking 17 to
    // 5, pixel 1 covers 3.4 to 6.8, so source pixels 3 to 6 weigh 0.6, 1, 1 and 0.8, together 3.4.
    const double sx0 = double(x) * src.width / dw, sx1 = double(x + 1) * src.width / dw;
    const double sy0 = double(y) * src.height / dh, sy1 = double(y + 1) * src.height / dh;
    double sum = 0, area = 0;
    for (int j = int(sy0); j < src.height && j < sy1; ++j) {
        const double hy = std::min(sy1, double(j + 1)) - std::max(sy0, double(j));
        for (int i = int(sx0); i < src.width && i < sx1; ++i) {
            const double wx = std::min(sx1, double(i + 1)) - std::max(sx0, double(i));
            sum += wx * hy * src.row(j)[i * 3 + c];
            area += wx * hy;
        }
    }
    return sum / area;
}

TBgrBitmap randomBitmap(int w, int h, unsigned seed) {
    TBgrBitmap b(w, h);
    std::mt19937 gen(seed);
    // Each byte is the low eight bits of one generator value, so the channels vary independently.
    for (auto& p : b.pixels) p = std::uint8_t(gen() & 0xFF);
    return b;
}

}  // namespace

// A difference of one level is allowed for rounding, as the result is stored in whole numbers. The
// sizes include uneven ratios and a reduction to a single row.
TEST(AreaResampler, ShrinkingAveragesTheCoveredArea) {
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {{17, 13, 5, 4}, {64, 48, 8, 6}, {7, 300, 3, 11}, {30, 30, 29, 1}};
    for (const auto& k : cases) {
        TBgrBitmap src = randomBitmap(k.sw, k.sh, unsigned(k.sw * 31 + k.sh));
        TBgrBitmap dst(k.dw, k.dh);
        stretchArea(src, 0, src.height, dst, 0, 0, k.dw, k.dh);
        for (int y = 0; y < k.dh; ++y)
            for (int x = 0; x < k.dw; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(std::abs(dst.row(y)[x * 3 + c] - areaReference(src, k.dw, k.dh, x, y, c)), 1.0)
                        << k.sw << "x" << k.sh << " -> " << k.dw << "x" << k.dh << " at " << x << "," << y;
    }
}

TEST(AreaResampler, GrowingKeepsAFlatPictureFlatAndFillsOnlyItsRectangle) {
    TBgrBitmap src(3, 2, 77);
    TBgrBitmap dst(20, 20, 5);
    stretchArea(src, 0, 2, dst, 2, 3, 15, 16);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // The rectangle starts at 2,3 and is 15 by 16, so it ends before x = 17 and y = 19.
            // Pixels outside must keep their initial 5.
            const bool inside = x >= 2 && x < 17 && y >= 3 && y < 19;
            EXPECT_EQ(dst.row(y)[x * 3], inside ? 77 : 5) << x << "," << y;
        }
}
