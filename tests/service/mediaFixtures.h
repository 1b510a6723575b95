#pragma once
// Small media files made by ffmpeg at test time, and a look at frames.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../utils/commandOutput.h"

namespace mosaro::testing {

inline bool haveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// A 320x240 test picture with a tone, seconds long; extra options go before
// the output (for example "-c copy" cannot apply; "-metadata:s:v rotate=90"
// marks it as turned, as phones do).
inline bool makeClip(const std::string& path, double seconds, const std::string& extra = "") {
    std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=10 -f lavfi -i "
        "sine -t " +
        std::to_string(seconds) + " -pix_fmt yuv420p " + extra + " '" + path + "'";
    return std::system(cmd.c_str()) == 0;
}

// A copy of a clip whose display matrix turns it (the way phones store
// portrait video).
inline bool markRotated(const std::string& from, const std::string& to, int degrees) {
    std::string cmd = "ffmpeg -nostdin -loglevel error -y -i '" + from +
                      "' -c copy -metadata:s:v rotate=" + std::to_string(degrees) + " '" + to + "'";
    return std::system(cmd.c_str()) == 0;
}

// Output of a command made of fixed texts and the test's own paths, without its error output.
inline std::string quietOutput(const std::string& cmd) { return commandOutput(cmd + " 2>/dev/null"); }

// The first video stream's size and any rotation it carries, as ffprobe
// says them: "width=240 height=320", plus " rotation=90" when turned.
inline std::string probeShape(const std::string& path) {
    std::string text = quietOutput(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height:stream_side_data=rotation -of default=nw=1 '" +
        path + "'");
    std::string out;
    for (char c : text) out += (c == '\n' || c == '\r') ? ' ' : c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The frame at 1 s as 16x16 grey bytes: small enough to compare loosely.
inline std::string tinyFrame(const std::string& path, bool autorotate = true) {
    return quietOutput(std::string("ffmpeg -nostdin -loglevel error ") + (autorotate ? "" : "-noautorotate ") +
                       "-ss 1 -i '" + path + "' -frames 1 -vf scale=16:16 -f rawvideo -pix_fmt gray -");
}

// Mean absolute difference of two equal-size grey frames (255 when they differ in size).
inline double frameDistance(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i])));
    return sum / double(a.size());
}

}  // namespace mosaro::testing
