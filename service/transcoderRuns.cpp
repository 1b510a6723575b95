/*
 * Drives an external transcoder program over one uploaded file and reads the results out of its
 * error text. probeMedia, rotateTranscode and makePreviews each build an argument vector and hand
 * it to run, which blocks until the program ends. The parsers turn that text into upload fields,
 * picture sizes and progress fractions. stopping_ is polled through the output callbacks, and
 * progress goes to the shared progress server under the upload's key.
 */
#include "transcoderRuns.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "escaping.h"
#include "jqFormat.h"
#include "logHandler.h"
#include "outputPatterns.h"
#include "transcodeProgressServer.h"

namespace mosaro {

namespace fs = std::filesystem;

namespace {

constexpr int kProbeTimeoutMs = 720000;
constexpr int kPreviewTimeoutMs = 300000;
constexpr std::int64_t kMinimumOutputBytes = 32000;

// Parses the leading number without regard to the locale, so "." is the decimal point everywhere.
// Text that doesn't start with a number gives 0, as from_chars then leaves v alone.
double number(const std::string& text) {
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// Gives the shortest text that reads back as the same double, so 62.5 becomes "62.5"; 64
// characters are enough for that form.
std::string decimalText(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Groups 1 to 3 must be hours, minutes and seconds and must have matched: "00", "01", "02.50"
// gives 62.5.
double hms(const TOutputPattern::Match& m) {
    return number(*m.groups[1]) * 3600 + number(*m.groups[2]) * 60 + number(*m.groups[3]);
}

// -1 stands for a missing path and for anything but a regular file, which keeps it apart from an
// empty file's 0.
std::int64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

// A missing file is no error, and a failed removal is swallowed, so cleaning up never throws.
void removeLogged(const std::string& path) {
    if (fileSize(path) < 0) return;
    getLog().finestFmt("Deleting %s", path);
    std::error_code ec;
    fs::remove(path, ec);
}

// A failed copy or move is the system's error.
void copyOver(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void append(std::vector<std::string>& argv, std::string_view text) {
    for (std::string& a : splitCommandArgs(text)) argv.push_back(std::move(a));
}

}  // namespace

// The order of the list decides when several names occur: "-acodec wmav2 -f asf" gives "wma",
// because that is tried before "asf".
std::string outputExtensionFor(std::string_view in) {
    for (const char* ext : {"wmv", "wma", "asf"})
        if (in.find(ext) != std::string_view::npos) return ext;
    return "mp4";
}

// The lookup is exact and case-sensitive, so "MP4" is "unknown".
std::string contentTypeFor(std::string_view ext) {
    static const std::map<std::string_view, const char*> table = {
        {"mp4", "mp4"}, {"mov", "mp4"},       {"m4v", "mp4"},       {"wmv", "asf"},    {"asf", "asf"},
        {"wma", "asf"}, {"mpegts", "mpegts"}, {"jqcast", "mpegts"}, {"mp2", "mpegts"}, {"mpg", "mpegts"}};
    auto it = table.find(ext);
    return it == table.end() ? "unknown" : it->second;
}

std::string extensionOf(std::string_view path) {
    auto dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

// Aims at about 16 pictures, at least 2 seconds apart. Once that spacing would pass 30 seconds, it
// aims at 60 pictures, at least 30 seconds apart. A length of 100 gives interval 6 and count 16;
// 600 gives 30 and 20; 3600 gives 60 and 60; 1 gives count 0.
PreviewPlan previewPlan(std::int64_t wholeLength) {
    auto round = [](double v) { return std::int64_t(std::nearbyint(v)); };
    std::int64_t interval = std::max<std::int64_t>(2, round(double(wholeLength) / 16));
    if (interval > 30) interval = std::max<std::int64_t>(30, round(double(wholeLength) / 60));
    return {int(interval), int(wholeLength / interval)};
}

// Numbers start at 1, so a count of 0 or 1 still yields 1; 16 yields 8.
int defaultPreviewNumber(int count) { return std::max(1, count / 2); }

std::vector<std::string> splitCommandArgs(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    bool inArg = false, quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            std::size_t n = 0;
            while (i < text.size() && text[i] == '\\') ++n, ++i;
            // Before a quote, each pair of backslashes becomes one, and an odd one left over makes
            // the quote literal: two backslashes and a quote give one backslash and toggle
            // quoting, three give a backslash and a quote character.
            if (i < text.size() && text[i] == '"') {
                current.append(n / 2, '\\');
                if (n % 2)
                    current += '"';
                else
                    quoted = !quoted;
            } else {
                current.append(n, '\\');
                // The inner loop already stands on the character after the backslashes; stepping
                // back lets the outer loop handle it instead of skipping it.
                --i;
            }
            inArg = true;
        } else if (c == '"') {
            quoted = !quoted;
            // Set even though nothing was added to current, so that a bare "" yields an empty
            // argument.
            inArg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArg) args.push_back(std::move(current));
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(std::move(current));
    return args;
}

// Each finding is independent: a pattern that doesn't match leaves its fields as they were and the
// others are still tried.
void parseProbeOutput(const std::string& err, UploadFields& fields) {
    static const TOutputPattern duration(R"(Duration: (\d+):(\d+):(\d[\d.]*).*bitrate: (\d+))", true);
    // Two digits are required on each side, which keeps hexadecimal tags such as 0x31 from being
    // taken for a picture size.
    static const TOutputPattern size(R"(Stream.* (\d\d+)x(\d\d+))", true);
    static const TOutputPattern rotate(R"(rotate\s+: (\d+))", true);
    if (auto m = duration.find(err)) {
        fields["Length"] = decimalText(hms(*m));
        fields["Bitrate"] = *m->groups[4];
    } else {
        getLog().warning("Failed to get uploaded video duration");
    }
    if (auto m = size.find(err)) {
        fields["VideoWidth"] = *m->groups[1];
        fields["VideoHeight"] = *m->groups[2];
    } else {
        getLog().warning("Failed to get uploaded video dimensions");
    }
    if (auto m = rotate.find(err)) fields["Rotate"] = *m->groups[1];
}

double parseTranscodeOutput(std::string& err, TTLSObj& task) {
    static const TOutputPattern size(R"(\s+Stream #[^\n]*: Video:[^\n]*, (\d+)x(\d+)(,|[^\n]* \[SAR (\d+):(\d+) DAR))");
    static const TOutputPattern time(R"(time=(\d+):(\d+):(\d[\d.]*))");
    for (const auto& m : size.findAll(err)) {
        // The last matching stream line wins. With a sample aspect ratio the width is converted to
        // square pixels: 720x576 with SAR 16:15 becomes 768 wide. Groups 4 and 5 are set only in
        // that form, and a zero divisor leaves the width as it is.
        int width = int(number(*m.groups[1]));
        if (m.groups[4] && number(*m.groups[5]) != 0)
            width = int(std::nearbyint(number(*m.groups[4]) * width / number(*m.groups[5])));
        task.width = width;
        task.height = int(number(*m.groups[2]));
    }
    auto stamps = time.findAll(err);
    // The text stays uncut here, so a stamp that has arrived only in part can be completed by
    // later output.
    if (stamps.empty()) return -1;
    const double elapsed = hms(stamps.back());
    // Cutting through the last stamp means the next call sees only newer ones. The size line may
    // go with it, which is why the size is kept in task. 30 seconds of 60 returns 0.45; an unknown
    // length returns 0.
    err.erase(0, stamps.back().end);
    return task.length > 0 ? elapsed / task.length * 0.9 : 0;
}

TTranscoderRuns::TTranscoderRuns(TranscoderOptions options, TTranscodeProgressServer& progress,
                                 const std::atomic<bool>& stopping)
    : options_(std::move(options)), progress_(progress), stopping_(stopping) {}

TThreadResult TTranscoderRuns::run(std::vector<std::string> argv, int timeoutMs,
                                   TRunAndWaitThread::OutputCallback output) {
    auto* thread = new TRunAndWaitThread(std::move(argv), timeoutMs);
    thread->setCallbacks(nullptr, std::move(output));
    thread->start();
    thread->waitFor(0);  // the run's own time-out bounds it
    // The result is copied out before stopAndFree, after which the thread pointer is no longer
    // used.
    TThreadResult result = thread->getResult();
    thread->stopAndFree(true, 0);
    return result;
}

// The callback returns false once stopping_ is set. It captures this, which holds because run
// doesn't return before the program has ended.
TRunAndWaitThread::OutputCallback TTranscoderRuns::runCallback() const {
    return [this](std::string&, std::string&, std::string&, double&) { return !stopping_.load(); };
}

void TTranscoderRuns::probeMedia(const std::string& file, UploadFields& fields) {
    TThreadResult r = run({options_.program, "-i", file}, kProbeTimeoutMs, runCallback());
    if (!r.success) {
        getLog().warning("Failed to probe video");
        return;
    }
    parseProbeOutput(r.detail, fields);
}

TTLSObj TTranscoderRuns::rotateTranscode(const std::string& file, int rotation, const std::string& key, double length,
                                         std::string params) {
    TTLSObj task;
    task.key = key;
    task.length = length;
    // For mp4-type files an empty params still leads to a run: "a.mov" with rotation 0 gets its
    // streams copied into a new file. Other types with rotation 0 and no params return early with
    // empty arguments and an untouched file.
    if (params.empty() && contentTypeFor(extensionOf(file)) == "mp4") params = "-acodec copy -movflags faststart";
    std::string filter;
    if (rotation == 90) {
        filter = "-vf transpose=1";
        getLog().statusFmt("Rotating mp4 %s by 90 degrees ccw", file);
    } else if (rotation == 270) {
        filter = "-vf transpose=2";
        getLog().statusFmt("Rotating mp4 %s by 90 degrees cw", file);
    } else if (rotation == 180) {
        filter = "-vf hflip,vflip";
        getLog().statusFmt("Rotating mp4 %s by 180 degrees cw", file);
    } else if (rotation == 0) {
        if (params.empty()) return task;
        filter = "-vcodec copy";
    } else {
        getLog().warningFmt("Nyi: rotation by -%d degrees: %s", rotation, file);
        return task;
    }
    const std::string output = file + "-rot." + outputExtensionFor(params);
    // This text is only a record of the command; the program gets argv, where the file names are
    // single elements and need no quoting.
    task.arguments = " -y -i " + quoteCommandArg(file) +
                     jqFormat(" %s -metadata:s:v rotate=0 %s %s", filter, params, quoteCommandArg(output));
    std::vector<std::string> argv{options_.program, "-y", "-i", file};
    append(argv, filter);
    argv.insert(argv.end(), {"-metadata:s:v", "rotate=0"});
    append(argv, params);
    argv.push_back(output);
    getLog().statusFmt("Transcode command: %s", quoteCommandArg(options_.program) + task.arguments);

    double previous = 0;
    // The lambda changes task and previous by reference, which works because run blocks until the
    // program is done. A negative fraction means no new stamp, and progress is published only when
    // the fraction reaches another whole hundredth.
    TThreadResult r = run(
        argv, options_.transcodeTimeoutMs, [&](std::string&, std::string& err, std::string& message, double& fraction) {
            if (stopping_) return false;
            double f = parseTranscodeOutput(err, task);
            if (f < 0) return true;
            message = "Transcoding";
            if (std::trunc(f * 100) != std::trunc(previous * 100))
                progress_.update(key, "Transcoding", std::int64_t(std::nearbyint(length)), int(std::trunc(f * 90)));
            previous = fraction = f;
            return true;
        });
    // Success alone isn't enough: an output of 32000 bytes or less is handled as a failure.
    if (r.success && fileSize(output) > kMinimumOutputBytes) {
        if (options_.leaveTempFiles) {
            // The source must be saved before the next line overwrites it; the output file also
            // stays in this mode.
            copyOver(file, file + "-pre-rot");
            copyOver(output, file);
        } else {
            removeLogged(file);
            fs::rename(output, file);
        }
        getLog().statusFmt("Rotate/transcode of %s successful", file);
    } else {
        keepOrDropFailed(file, output, r);
    }
    return task;
}

// Either keeps both files and writes the messages to a ".log" beside the source, or deletes both.
// In the second case the uploaded file no longer exists after rotateTranscode returns.
void TTranscoderRuns::keepOrDropFailed(const std::string& file, const std::string& output, const TThreadResult& r) {
    getLog().warningFmt("Failed to rotate/transcode %s: %s", file, r.message);
    if (options_.leaveFailedTranscodes) {
        std::ofstream(file + ".log", std::ios::binary) << r.message << "\r\n" << r.detail;
        return;
    }
    removeLogged(output);
    removeLogged(file);
}

int TTranscoderRuns::makePreviews(const std::string& file, const std::string& key, double length,
                                  std::int64_t wholeLength) {
    const PreviewPlan plan = previewPlan(wholeLength);
    getLog().statusFmt("Creating %d previews (at %ds intervals) for uploaded file: %s", plan.count, plan.interval,
                       file);
    const std::string folder = file + ".files/previews/";
    fs::create_directories(folder);
    for (int i = 0; i < plan.count; ++i) {
        // The run's result is ignored, so one failed picture doesn't end the loop. Times start at
        // 0 while file names start at 1: with interval 6, preview-3.jpg is taken at 12 seconds.
        run({options_.program, "-ss", std::to_string(plan.interval * i), "-i", file, "-frames", "1",
             folder + "preview-" + std::to_string(i + 1) + ".jpg"},
            kPreviewTimeoutMs, runCallback());
        if (stopping_) return i;
        // Previews fill the range from 90: picture index 8 of 16 gives 95, and the last one gives
        // 99.
        progress_.update(key, "Creating thumbnails", std::int64_t(std::nearbyint(length)),
                         int(std::trunc(double(i) / plan.count * 10)) + 90);
    }
    std::error_code ec;
    // The error code keeps a missing picture, as with a count of 0, from throwing; it ends in a
    // warning.
    fs::copy_file(folder + "preview-" + std::to_string(defaultPreviewNumber(plan.count)) + ".jpg",
                  file + ".files/preview.jpg", fs::copy_options::overwrite_existing, ec);
    if (ec) getLog().warning("Cannot find default preview image");
    getLog().statusFmt("Finished creating previews for uploaded file: %s", file);
    return plan.count;
}

}  // namespace mosaro
