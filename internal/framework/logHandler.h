#pragma once
// The process log. Any thread queues lines without waiting for the disk; a
// low-priority writer thread writes them into dated, rotating UTF-8 files
// (CR LF line ends), numbers them, stops at a monthly line limit or when the
// disk runs short, and keeps the recent lines for status pages. SEVERE and
// FATAL lines also reach a person through showError; FATAL ends the process.
//
// Every program creates its process log first (the first TLogHandler created
// becomes it), before it reads settings, and starts it once it knows where the
// files go. The process log is never freed: stopAndFree on it stops the
// writer (draining the queue) and leaves the object in place, so late callers
// on other threads still find it; their lines are queued and not written.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "exceptions.h"
#include "jqFormat.h"
#include "managedThread.h"
#include "ringBuffer.h"
#include "timeUtils.h"

namespace mosaro {

class TAppInfo;
class TJQFileStream;

enum class TLogLevel { ALL = 0, FINEST, FINER, FINE, STATUS, WARNING, SEVERE, FATAL, NONE };

MOSARO_EXCEPTION_CLASS(ELogLevelError, Exception);

// "ALL" ... "NONE"
const char* logLevelName(TLogLevel level);
// Trimmed and upper-cased; unknown names raise ELogLevelError "Unknown loglevel: %s".
TLogLevel parseLogLevel(const std::string& name);

// Bytes free for this user on the file system of the folder; negative when
// unknown.
using TFreeSpaceQuery = std::function<std::int64_t(const std::string& folder)>;

class TBaseLogHandler : public TManagedThread {
public:
    static constexpr int kQueueCapacity = 500;

    TBaseLogHandler();
    ~TBaseLogHandler() override;
    const char* className() const noexcept override { return "TBaseLogHandler"; }

    // Opens the first file in directory (created when missing) and starts the
    // writer. maxFileSize in bytes (<= 0: no limit), maxLines per month
    // (<= 0: no limit), minFreeMB in units of 1,000,000 bytes. Any failure
    // raises InitialisationException with the failure's message.
    void start(const std::string& directory, std::int64_t maxFileSize, std::int64_t maxLines, bool numbering,
               const std::string& prefix, std::int64_t minFreeMB);
    // Queues a line as it is (CR and LF become blanks); never waits for the writer.
    virtual void queueLine(const std::string& text);
    // Queues "## " + text.
    virtual void statusLine(const std::string& text);
    // The newest lines first, each followed by CR LF; with a filter only lines
    // holding it (ignoring case), up to count lines.
    std::string getRecentLines(int count, const std::optional<std::string>& filter = std::nullopt) const;

    // Injections for tests; set them before start. The clock must outlive the log.
    void setClock(Clock& clock) { clock_ = &clock; }
    void setFreeSpaceQuery(TFreeSpaceQuery query) { freeSpace_ = std::move(query); }

    // The folder of the files, with a trailing "/".
    std::string getLogDirectory() const;
    std::string currentFilePath() const;
    bool isStopped() const { return stopped_.load(); }
    // Lines the writer has finished with (written or dropped), so callers can
    // tell when a line has gone through.
    std::int64_t handledLineCount() const { return handledLines_.load(); }
    // True while the writer thread is the caller.
    bool onWriterThread() const;

protected:
    void execute() override;
    // The writer's loop until a stop is requested, then drainQueue.
    void runWriterLoop();
    // Writes every line still queued, without waiting.
    void drainQueue();
    // Writer thread only.
    virtual void writeLine(const std::string& text, bool checkDisk);
    virtual void openLogFile(int instance);
    virtual void openNextFile();
    LocalUnixMillis now() const { return clock_->nowLocalUnixMillis(); }
    // Stops the writer (it drains the queue) and waits up to timeoutMs,
    // keeping the object. Never waits when called on the writer itself.
    void stopWriter(int timeoutMs);
    void setStopped() { stopped_ = true; }
    // Runs in start once the first file is open, just before the writer starts.
    virtual void beforeWriterStarts() {}

    // Once per log: why it stopped writing, to stderr and syslog, as the
    // file cannot take it.
    virtual void reportStop(const std::string& text);

private:
    void takeLine(const std::string& line);
    // A failed write leaves the file at its last whole line and stops the log.
    void writeText(const std::string& text);
    // Once the queue has drained: a status line with the lines it dropped.
    void reportDroppedLines();
    void closeFile();

    TStringCircularBuffer queue_{kQueueCapacity};
    std::atomic<int> historyCount_{0};
    std::atomic<bool> stopped_{false};
    Clock* clock_ = &systemClock();
    TFreeSpaceQuery freeSpace_;
    mutable std::mutex pathLock_;  // directory and current path, read by other threads
    std::string directory_;
    std::string currentPath_;
    // writer state
    std::string prefix_;
    std::string stamp_;
    std::unique_ptr<TJQFileStream> file_;
    int filesOpened_ = 0;
    std::int64_t maxFileSize_ = 0;
    std::int64_t sizeCounter_ = 0;
    std::int64_t maxLines_ = 0;
    std::int64_t lineCounter_ = 0;
    int rememberedMonth_;
    std::int64_t minFreeMB_ = 0;
    bool numbering_ = false;
    std::int64_t lineNumber_ = 0;
    std::atomic<std::int64_t> handledLines_{0};
    bool stoppedByLineLimit_ = false;
    bool stopReported_ = false;        // writer thread only
    std::uint64_t reportedDrops_ = 0;  // writer thread only
};

// How SEVERE and FATAL lines reach a person. Returns true to go on (Retry),
// false to quit (Cancel); the answer to a box without continue is ignored.
// GUI programs show a box (from a worker thread they must not block on the
// GUI thread); without a prompter the text goes to stderr and the program goes on.
using TErrorPrompter = std::function<bool(const std::string& title, const std::string& text, bool continueAllowed)>;

class TLogHandler : public TBaseLogHandler {
public:
    TLogHandler();
    ~TLogHandler() override;
    const char* className() const noexcept override { return "TLogHandler"; }

    // Starts the numbered log with the level of levelName (FINEST until then).
    // A failure does not raise: it shows "Logging cannot start. Please ensure
    // the application has permissions to write to its logs folder." and the
    // log stays without files. appInfo may be null (no banner details, no slot).
    void start(const std::string& directory, std::int64_t maxFileSize, std::int64_t maxLines,
               const std::string& levelName, const std::string& prefix, const TAppInfo* appInfo,
               std::int64_t minFreeMB);

    void statusLine(const std::string& text) override;
    void log(const std::string& message, TLogLevel level);
    template <typename... A>
    void logFmt(TLogLevel level, JqFormatString fmt, const A&... args) {
        log(jqFormat(fmt, args...), level);
    }
    void logException(const std::exception& e, const std::string& message, TLogLevel level);
    void logSupportInfo(const std::exception& e, TLogLevel level);
    // The person-facing report; subclasses replace it (syslog in services).
    virtual void showError(const std::string& text, bool continueAllowed);
    void setErrorPrompter(TErrorPrompter prompter);

    // A run from a terminal: WARNING and STATUS-above lines below SEVERE are
    // also written to stderr as "WARNING: <message>" (SEVERE and FATAL reach
    // the person through showError). The log file keeps its format.
    void setTerminalCopy(bool on) { terminalCopy_.store(on); }

    // Raises ELogLevelError for an unknown name.
    void setLevel(const std::string& name);
    std::string levelName() const { return logLevelName(level()); }
    TLogLevel level() const { return static_cast<TLogLevel>(threshold_.load()); }

    // Stops the writer and keeps the object when this is the process log;
    // any other log is freed as a managed thread is.
    void stopAndFree(bool wait, int timeoutMs) override;

    // Reports exceptions that leave thread bodies or main, and fatal signals,
    // into this log. Once per process; later calls do nothing.
    void hookUnhandledExceptions();
    // Stops the writer (up to 3000 ms, never waiting on itself) and ends the
    // process with exit code 1.
    [[noreturn]] void terminateApplication();

    void finest(const std::string& m) { log(m, TLogLevel::FINEST); }
    void finer(const std::string& m) { log(m, TLogLevel::FINER); }
    void fine(const std::string& m) { log(m, TLogLevel::FINE); }
    void status(const std::string& m) { log(m, TLogLevel::STATUS); }
    void warning(const std::string& m) { log(m, TLogLevel::WARNING); }
    void severe(const std::string& m) { log(m, TLogLevel::SEVERE); }
    void fatal(const std::string& m) { log(m, TLogLevel::FATAL); }
    template <typename... A>
    void finestFmt(JqFormatString f, const A&... a) {
        logFmt(TLogLevel::FINEST, f, a...);
    }
    template <typename... A>
    void finerFmt(JqFormatString f, const A&... a) {
        logFmt(TLogLevel::FINER, f, a...);
    }
    template <typename... A>
    void fineFmt(JqFormatString f, const A&... a) {
        logFmt(TLogLevel::FINE, f, a...);
    }
    template <typename... A>
    void statusFmt(JqFormatString f, const A&... a) {
        logFmt(TLogLevel::STATUS, f, a...);
    }
    template <typename... A>
    void warningFmt(JqFormatString f, const A&... a) {
        logFmt(TLogLevel::WARNING, f, a...);
    }
    template <typename... A>
    void severeFmt(JqFormatString f, const A&... a) {
        logFmt(TLogLevel::SEVERE, f, a...);
    }
    void statusException(const std::exception& e, const std::string& m) { logException(e, m, TLogLevel::STATUS); }
    void warningException(const std::exception& e, const std::string& m) { logException(e, m, TLogLevel::WARNING); }
    void severeException(const std::exception& e, const std::string& m) { logException(e, m, TLogLevel::SEVERE); }
    void fatalException(const std::exception& e, const std::string& m) { logException(e, m, TLogLevel::FATAL); }
    void warningSupportInfo(const std::exception& e) { logSupportInfo(e, TLogLevel::WARNING); }
    void severeSupportInfo(const std::exception& e) { logSupportInfo(e, TLogLevel::SEVERE); }

    // Called for an exception that nothing handled (a thread body's, main's).
    void handleUnhandledException(std::exception_ptr error);

protected:
    void execute() override;
    void openNextFile() override;
    void beforeWriterStarts() override;
    // The application name for reports: the identity's, else the program's.
    std::string applicationName() const;

private:
    std::string bannerText() const;
    bool prompt(const std::string& text, bool continueAllowed);

    std::atomic<int> threshold_{static_cast<int>(TLogLevel::FINEST)};
    const TAppInfo* appInfo_ = nullptr;
    std::string pendingLevel_;
    std::uint64_t version_ = 0;
    mutable std::mutex prompterLock_;  // guards prompter_
    TErrorPrompter prompter_;
    std::atomic<bool> terminalCopy_{false};
};

// A report for a terminal: a support-information line loses its call stack,
// which stays in the log file.
std::string terminalText(const std::string& text);

// The process log; raises "Log not initialised" before one exists.
TLogHandler& getLog();
bool hasLog();

// The class name as log lines print it: the system's name of our exceptions,
// the demangled type of others.
std::string exceptionClassName(const std::exception& e);

// An error entry for the system log (ident = the service name, LOG_DAEMON),
// with a copy on stderr: how services report SEVERE and FATAL lines.
void writeSystemLogError(const std::string& ident, const std::string& message);

}  // namespace mosaro
