#pragma once
// The three kinds of transcoder run an upload goes through: the probe, at
// most one rotate or transcode, and the preview pictures; with the parsing of
// the transcoder's error output and the extension and content-type tables.
// Programs get argument vectors; the text forms are for logs and the XML.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runAndWait.h"

namespace mosaro {

class TTranscodeProgressServer;

// The form fields of one upload, and what the probe adds to them.
using UploadFields = std::map<std::string, std::string>;

// The state of one rotate or transcode run.
struct TTLSObj {
    double length = 0;      // probed duration, seconds
    std::string key;        // the progress key
    std::string arguments;  // the argument text after the program (empty when nothing ran)
    int width = 0, height = 0;
};

struct TranscoderOptions {
    std::string program;  // absolute path of the transcoder
    int transcodeTimeoutMs = 14400000;
    bool leaveTempFiles = false;
    bool leaveFailedTranscodes = false;
};

class TTranscoderRuns {
public:
    TTranscoderRuns(TranscoderOptions options, TTranscodeProgressServer& progress, const std::atomic<bool>& stopping);

    // Fills "Length", "Bitrate", "VideoWidth", "VideoHeight" and "Rotate"
    // as far as the output tells them.
    void probeMedia(const std::string& file, UploadFields& fields);
    // On success the file holds the result; see the failure rules inside.
    TTLSObj rotateTranscode(const std::string& file, int rotation, const std::string& key, double length,
                            std::string params);
    // The number of previews made, for the package's media file.
    int makePreviews(const std::string& file, const std::string& key, double length, std::int64_t wholeLength);

private:
    TThreadResult run(std::vector<std::string> argv, int timeoutMs, TRunAndWaitThread::OutputCallback output);
    TRunAndWaitThread::OutputCallback runCallback() const;
    void keepOrDropFailed(const std::string& file, const std::string& output, const TThreadResult& result);

    TranscoderOptions options_;
    TTranscodeProgressServer& progress_;
    const std::atomic<bool>& stopping_;
};

// Case-sensitive containment, first hit: "wmv", "wma", "asf", else "mp4".
std::string outputExtensionFor(std::string_view paramsOrExtension);
// "mp4", "asf", "mpegts" or "unknown" for an extension.
std::string contentTypeFor(std::string_view extension);
// The text after the last ".", "" without one.
std::string extensionOf(std::string_view path);

struct PreviewPlan {
    int interval = 0;
    int count = 0;
};
PreviewPlan previewPlan(std::int64_t wholeLength);
// The preview that becomes preview.jpg.
int defaultPreviewNumber(int count);

// The probe's findings, as upload field texts.
void parseProbeOutput(const std::string& errorText, UploadFields& fields);
// Reads the picture size and the last time stamp of a transcode's
// accumulated error text, cutting the text after that stamp. The new
// fraction (elapsed / length * 0.9), or a negative value without a stamp.
double parseTranscodeOutput(std::string& errorText, TTLSObj& task);
// Splits parameter text by the C runtime's rules (blanks separate, double
// quotes group, backslashes escape only before a quote).
std::vector<std::string> splitCommandArgs(std::string_view text);

}  // namespace mosaro
