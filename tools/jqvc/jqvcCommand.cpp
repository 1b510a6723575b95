/*
 * Works purely on text: it sorts an argument list into a RunKind, builds the ffmpeg arguments for
 * that kind, and finds rotations in the output of ffmpeg and ffprobe. Both rotation searches rest
 * on numberAfter, which moves a position through the text.
 */
#include "jqvcCommand.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace mosaro::jqvc {

namespace {

const std::vector<std::string> kQuiet = {"-nostdin", "-hide_banner"};

// The number after the text, or none.
std::optional<double> numberAfter(const std::string& text, const std::string& lead, std::size_t& at) {
    at = text.find(lead, at);
    if (at == std::string::npos) return std::nullopt;
    const char* start = text.c_str() + at + lead.size();
    char* end = nullptr;
    double v = std::strtod(start, &end);
    // Moves past the lead even when no number follows, so a caller that loops gets on to the next
    // match.
    at += lead.size();
    if (end == start) return std::nullopt;
    return v;
}

}  // namespace

RunKind runKindOf(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == "-i") return RunKind::Probe;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-metadata:s:v" && args[i + 1] == "rotate=0") return RunKind::Transcode;
    return RunKind::Other;
}

// -noautorotate is an input option, so it has to stand before the -i it applies to.
std::vector<std::string> ffmpegArguments(const std::vector<std::string>& args, RunKind kind) {
    std::vector<std::string> out{"ffmpeg"};
    out.insert(out.end(), kQuiet.begin(), kQuiet.end());
    for (const std::string& a : args) {
        // The service turns the picture with its own filter: ffmpeg must not
        // turn it as well.
        if (kind == RunKind::Transcode && a == "-i") out.push_back("-noautorotate");
        out.push_back(a);
    }
    return out;
}

std::optional<std::string> rotateLine(const std::string& text) {
    std::size_t at = 0;
    std::optional<double> degrees = numberAfter(text, "displaymatrix: rotation of ", at);
    if (!degrees) return std::nullopt;
    // A reported -90.00 gives 90; 90 gives -90, which the next line lifts to 270.
    long turn = std::lround(-*degrees) % 360;
    if (turn < 0) turn += 360;
    return "    rotate          : " + std::to_string(turn);
}

bool reportsRotation(const std::string& text) {
    for (std::size_t at = 0;;) {
        std::optional<double> v = numberAfter(text, "rotation=", at);
        if (at == std::string::npos) return false;
        // A full turn such as 360 counts as none.
        if (v && std::lround(*v) % 360 != 0) return true;
    }
}

std::string remuxPathFor(const std::string& output) {
    std::filesystem::path p(output);
    // "/a/b.mp4" becomes "/a/.b-remux.mp4"; in the same folder a plain rename can replace the
    // output.
    return (p.parent_path() / ("." + p.stem().string() + "-remux" + p.extension().string())).string();
}

}  // namespace mosaro::jqvc
