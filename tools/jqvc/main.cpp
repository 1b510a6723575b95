// jqvc: the transcoder the service starts for uploads. It takes the
// service's ffmpeg-style command lines, runs ffmpeg on them, and adds what
// the service expects of its transcoder: a "rotate : N" line in a probe's
// output, and a transcoded file that carries no rotation of its own.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "jqvcCommand.h"
#include "runAndWait.h"

using namespace mosaro;
using namespace mosaro::jqvc;

namespace {

void writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

// Runs a tool in our own process group (so the service's stop reaches it),
// passing its output on as it comes unless captured. The tool's exit code,
// 127 when it could not start.
int runTool(std::vector<std::string> argv, std::string* errorCopy = nullptr, std::string* outputCopy = nullptr) {
    auto* run = new TRunAndWaitThread(std::move(argv), 0);
    run->setOwnProcessGroup(false);
    run->setCallbacks(nullptr, [&](std::string& out, std::string& err, std::string&, double&) {
        if (outputCopy)
            *outputCopy += out;
        else
            writeAll(1, out);
        if (errorCopy) *errorCopy += err;
        writeAll(2, err);
        out.clear();
        err.clear();
        return true;
    });
    run->start();
    run->waitFor(0);
    int code = run->exitCode();
    if (!run->getResult().success) writeAll(2, "jqvc: " + run->getResult().message + "\n");
    run->stopAndFree(true, 0);
    return code < 0 ? 127 : code;
}

bool isMp4Kind(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    return ext == ".mp4" || ext == ".mov" || ext == ".m4v";
}

// A re-encoded stream keeps the input's display matrix even with rotate=0;
// a stream copy with rotate=0 drops it.
int clearRotation(const std::string& output) {
    std::string report;
    std::string quiet;
    runTool({"ffprobe", "-v", "error", "-show_entries", "stream_side_data=rotation", "-of", "compact=p=0", output},
            &quiet, &report);
    if (!reportsRotation(report)) return 0;
    const std::string temp = remuxPathFor(output);
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-hide_banner",  "-loglevel", "error",
                                  "-y",     "-i",       output,          "-map",      "0",
                                  "-c",     "copy",     "-metadata:s:v", "rotate=0"};
    if (isMp4Kind(output)) argv.insert(argv.end(), {"-movflags", "faststart"});
    argv.push_back(temp);
    int code = runTool(argv);
    if (code == 0 && std::rename(temp.c_str(), output.c_str()) != 0) code = 1;
    if (code != 0) {
        std::remove(temp.c_str());
        writeAll(2, "jqvc: could not clear the rotation of " + output + "\n");
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        writeAll(2, "usage: jqvc -i FILE | jqvc [ffmpeg options] -i FILE [ffmpeg options] OUTPUT\n");
        return 2;
    }
    const RunKind kind = runKindOf(args);
    std::string errors;
    int code = runTool(ffmpegArguments(args, kind), kind == RunKind::Probe ? &errors : nullptr);
    if (kind == RunKind::Probe) {
        if (auto line = rotateLine(errors)) writeAll(2, *line + "\n");
    } else if (kind == RunKind::Transcode && code == 0) {
        code = clearRotation(args.back());
    }
    return code;
}
