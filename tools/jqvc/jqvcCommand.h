#pragma once
// What the transcoder wrapper makes of the command lines the service gives
// it: which kind of run it is, the ffmpeg arguments that carry it out, and
// the rotation line the service reads from a probe.
#include <optional>
#include <string>
#include <vector>

namespace mosaro::jqvc {

enum class RunKind {
    Probe,      // -i FILE: describe the file
    Transcode,  // ... -metadata:s:v rotate=0 ... OUTPUT: the picture turned by our filter alone
    Other,      // anything else (preview pictures): passed on as it stands
};

RunKind runKindOf(const std::vector<std::string>& args);
// The ffmpeg argument vector (program first) for the service's arguments.
std::vector<std::string> ffmpegArguments(const std::vector<std::string>& args, RunKind kind);
// The old-style "    rotate          : N" line from ffmpeg's display-matrix
// line ("displaymatrix: rotation of X degrees"): N = (-X) mod 360, the
// clockwise turn a player applies. None when the text holds no rotation.
std::optional<std::string> rotateLine(const std::string& ffmpegErrorText);
// The nonzero rotation ffprobe reports in "rotation=X" lines, if any.
bool reportsRotation(const std::string& ffprobeText);
// Beside the output, same extension, so ffmpeg picks the same format.
std::string remuxPathFor(const std::string& output);

}  // namespace mosaro::jqvc
