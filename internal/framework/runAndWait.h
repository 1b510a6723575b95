#pragma once
// Runs one external program from an argument vector (never a shell) with its
// standard streams on pipes, hands what it writes to an output callback that
// may parse it or abort the run, and ends it on a time-out or a stop. The
// child gets its own process group, no descriptors beyond 0 to 2 and a reset
// signal mask; whatever ends the run, the whole group is ended and reaped.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "managedThread.h"
#include "timeUtils.h"

namespace mosaro {

class TRunAndWaitThread : public TManagedThread {
public:
    // Called after every read of the pipes with both texts collected so far
    // (it may shorten them), the message and the progress fraction (it may
    // change both). False aborts the run.
    using OutputCallback =
        std::function<bool(std::string& out, std::string& err, std::string& message, double& fraction)>;
    // The message and Trunc(fraction * 100), whenever the fraction changed.
    using ProgressCallback = std::function<void(const std::string& message, int percent)>;

    // timeoutMs 0 or less: none. The notifiable learns the result before a
    // stopped thread frees itself.
    TRunAndWaitThread(std::vector<std::string> argv, int timeoutMs, Clock& clock = systemClock(),
                      IThreadNotifiable* notifiable = nullptr);
    const char* className() const noexcept override { return "TRunAndWaitThread"; }

    // Before start().
    void setCallbacks(ProgressCallback progress, OutputCallback output);
    // Before start(): false keeps the child in this process's group, so a
    // wrapper's child ends with the wrapper when the wrapper's group is ended.
    void setOwnProcessGroup(bool own) { ownGroup_ = own; }

    // The argument vector as one text, for log lines.
    const std::string& commandLine() const { return commandLine_; }
    // The child's exit status once it ended on its own, else -1.
    int exitCode() const { return exitCode_; }
    std::string message() const;

    // Each collected text keeps at most its last this many bytes.
    static constexpr std::size_t kMaxOutputBytes = 16 * 1024 * 1024;
    // Between SIGTERM to the child's group and SIGKILL.
    static constexpr int kTerminateGraceMs = 2000;

protected:
    void execute() override;

private:
    void run();
    void spawn();
    void reportProgress(double fraction);
    void endChild(bool terminate);

    std::vector<std::string> argv_;
    std::string commandLine_;
    int timeoutMs_;
    Clock& clock_;
    bool ownGroup_ = true;
    ProgressCallback progress_;
    OutputCallback output_;
    mutable std::mutex messageLock_;
    std::string message_;
    pid_t pid_ = -1;
    int exitCode_ = -1;
    int outFd_ = -1, errFd_ = -1;
    std::string out_, err_;
};

// Program and arguments joined by blanks, those holding blanks or quotes quoted.
std::string joinCommandLine(const std::vector<std::string>& argv);

}  // namespace mosaro
