#include "areaResampler.h"

#include <algorithm>
#include <deque>

namespace mosaro {
namespace {

// The source pixels and weights that make one output pixel along one side.
struct Tap {
    int first = 0;
    std::vector<std::uint32_t> weights;
    std::uint64_t total = 0;
};

// Shrinking: output i covers the source span [i*n, (i+1)*n) in units of
// 1/m pixel, so every weight is an exact overlap. Growing: bilinear, with
// 8-bit fractions.
std::vector<Tap> tapsFor(int n, int m) {
    std::vector<Tap> taps(static_cast<std::size_t>(m));
    for (int i = 0; i < m; ++i) {
        Tap& t = taps[std::size_t(i)];
        if (m <= n) {
            const std::int64_t lo = std::int64_t(i) * n, hi = std::int64_t(i + 1) * n;
            const int first = int(lo / m), last = int((hi - 1) / m);
            t.first = first;
            for (int j = first; j <= last; ++j) {
                const std::int64_t a = std::max(lo, std::int64_t(j) * m);
                const std::int64_t b = std::min(hi, std::int64_t(j + 1) * m);
                t.weights.push_back(std::uint32_t(b - a));
            }
            t.total = std::uint64_t(n);
        } else {
            // Centre of output i in source pixels, times 256.
            std::int64_t pos = ((2 * std::int64_t(i) + 1) * n * 256) / (2 * std::int64_t(m)) - 128;
            pos = std::clamp<std::int64_t>(pos, 0, std::int64_t(n - 1) * 256);
            t.first = int(pos / 256);
            const std::uint32_t frac = std::uint32_t(pos % 256);
            t.weights.push_back(256 - frac);
            if (frac > 0 && t.first + 1 < n)
                t.weights.push_back(frac);
            else
                t.weights[0] = 256;
            t.total = 256;
        }
    }
    return taps;
}

}  // namespace

TBgrBitmap::TBgrBitmap(int w, int h, std::uint8_t fill)
    : width(std::max(w, 0)),
      height(std::max(h, 0)),
      pixels(std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0)) * 3, fill) {}

void stretchArea(const TBgrBitmap& src, int srcTop, int srcHeight, TBgrBitmap& dst, int dstLeft, int dstTop,
                 int dstWidth, int dstHeight) {
    const int sw = src.width;
    if (sw <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
    if (srcTop < 0 || srcTop + srcHeight > src.height) return;
    if (dstLeft < 0 || dstTop < 0 || dstLeft + dstWidth > dst.width || dstTop + dstHeight > dst.height) return;

    const std::vector<Tap> cols = tapsFor(sw, dstWidth);
    const std::vector<Tap> rows = tapsFor(srcHeight, dstHeight);
    // Horizontal pass into values times 256, one source row at a time. Only
    // the rows the current output row needs are kept, so memory stays at a
    // few rows however tall the source is.
    const std::size_t midWidth = std::size_t(dstWidth) * 3;
    auto scaleRow = [&](int y, std::vector<std::uint32_t>& out) {
        out.resize(midWidth);
        const std::uint8_t* in = src.row(srcTop + y);
        for (int x = 0; x < dstWidth; ++x) {
            const Tap& t = cols[std::size_t(x)];
            for (int c = 0; c < 3; ++c) {
                std::uint64_t sum = 0;
                for (std::size_t k = 0; k < t.weights.size(); ++k)
                    sum += std::uint64_t(t.weights[k]) * in[(std::size_t(t.first) + k) * 3 + std::size_t(c)];
                out[std::size_t(x) * 3 + std::size_t(c)] = std::uint32_t((sum * 256 + t.total / 2) / t.total);
            }
        }
    };
    std::deque<std::vector<std::uint32_t>> window;  // scaled rows windowFirst, windowFirst+1, ...
    int windowFirst = 0;
    for (int y = 0; y < dstHeight; ++y) {
        const Tap& t = rows[std::size_t(y)];
        const int last = t.first + int(t.weights.size()) - 1;
        while (!window.empty() && windowFirst < t.first) {
            window.pop_front();
            ++windowFirst;
        }
        if (window.empty()) windowFirst = t.first;
        while (windowFirst + int(window.size()) <= last) {
            window.emplace_back();
            scaleRow(windowFirst + int(window.size()) - 1, window.back());
        }
        std::uint8_t* out = dst.row(dstTop + y) + std::size_t(dstLeft) * 3;
        for (std::size_t x = 0; x < midWidth; ++x) {
            std::uint64_t sum = 0;
            for (std::size_t k = 0; k < t.weights.size(); ++k)
                sum += std::uint64_t(t.weights[k]) * window[std::size_t(t.first - windowFirst) + k][x];
            const std::uint64_t div = t.total * 256;
            out[x] = std::uint8_t(std::min<std::uint64_t>(255, (sum + div / 2) / div));
        }
    }
}

}  // namespace mosaro
