/*
 * Writes log lines to files through a queue that one writer thread empties, and turns errors and
 * crashes into log entries. Callers format a line and queue it; the writer takes it through
 * takeLine and writeLine, which number it, watch disk space, line count and file size, and move on
 * to a new file when needed. TLogHandler adds levels, error prompts and process exit, and its
 * first instance becomes the process log that getLog returns. start opens the first file before
 * the thread runs; a stop drains the queue before the thread ends.
 */
#include "logHandler.h"

#include <cerrno>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <typeinfo>

#include "appInfo.h"
#include "callStack.h"
#include "environment.h"
#include "fileMove.h"
#include "filePaths.h"
#include "fileStream.h"
#include "textUtils.h"
#include "unicodeText.h"
#include "utf8Text.h"

namespace mosaro {

namespace {

// Indexed by the numeric value of TLogLevel, so the order here must follow the enum. logLevelName
// and parseLogLevel both accept 0 to 8.
const char* const kLevelNames[] = {"ALL", "FINEST", "FINER", "FINE", "STATUS", "WARNING", "SEVERE", "FATAL", "NONE"};
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

std::atomic<TLogHandler*> processLog{nullptr};
// The current file of the process log, opened a second time for crash notes.
std::atomic<int> crashFd{-1};
// Set while an exception is being reported on this thread, so a failure in
// the report is not reported again.
thread_local int reportingDepth = 0;

// A depth rather than a flag, because scopes nest: logException calls logSupportInfo, and the end
// of the inner scope must not clear the outer one.
struct ReportingScope {
    ReportingScope() { ++reportingDepth; }
    ~ReportingScope() { --reportingDepth; }
};

// The fields of a local time (counted as UTC).
std::tm fieldsOf(LocalUnixMillis t) {
    // The value is already shifted to local time, so gmtime_r only splits it into fields;
    // localtime_r would shift it a second time.
    time_t secs = static_cast<time_t>(toSeconds(t).value);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return tm;
}

int monthOf(LocalUnixMillis t) { return fieldsOf(t).tm_mon + 1; }

// "yyyy-mm-dd_hh.mm.ss"
std::string fileStamp(LocalUnixMillis t) {
    std::tm f = fieldsOf(t);
    return jqFormat("%.4d-%.2d-%.2d_%.2d.%.2d.%.2d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min,
                    f.tm_sec);
}

// Turns a failed query into -1, which writeLine reads as "no answer" and lets pass.
std::int64_t freeBytes(const std::string& folder) {
    try {
        return freeDiskSpaceBytes(folder);
    } catch (const std::exception&) {
        return -1;
    }
}

std::string exceptionMessage(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e)) return std::string(own->what());
    return e.what();
}

// Keeps one queue entry to one line of the file. Each character is replaced singly, so "a\r\nb"
// becomes "a", two spaces, "b".
std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Async-signal-safe: no allocation, no locks.
void writeRaw(int fd, const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    // write may take only part of the text, so the rest is sent again; an error or a zero result
    // gives up.
    while (n > 0) {
        ssize_t w = ::write(fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

// Runs inside a signal, so it formats the number by hand and writes straight to descriptors. The
// digits fill the buffer from its end: for signal 11 pos goes from 15 to 13, and number + 13 reads
// "11".
void crashSignalHandler(int sig) {
    char number[16];
    int pos = sizeof number - 1;
    number[pos] = 0;
    int v = sig;
    do {
        number[--pos] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 && pos > 0);
    void* frames[64];
    int count = backtrace(frames, 64);
    // The note goes to the log file and to stderr; a crashFd of -1 means there is no log file to
    // write to.
    for (int fd : {crashFd.load(), 2}) {
        if (fd < 0) continue;
        writeRaw(fd, "## Fatal signal ");
        writeRaw(fd, number + pos);
        writeRaw(fd, ". Call stack follows.\r\n");
        backtrace_symbols_fd(frames, count, fd);
    }
    _exit(1);
}

void reportThreadException(std::exception_ptr error, const char* threadClassName) {
    if (hasLog()) getLog().handleUnhandledException(error);
}

void terminateHandler() {
    if (hasLog()) {
        // current_exception is null when terminate was called with no exception in flight; then
        // there is nothing to report, only the queue to flush.
        if (auto error = std::current_exception()) getLog().handleUnhandledException(error);
        getLog().terminateApplication();
    }
    _exit(1);
}

}  // namespace

const char* logLevelName(TLogLevel level) {
    int i = static_cast<int>(level);
    return i >= 0 && i <= 8 ? kLevelNames[i] : "";
}

// Ignores case and surrounding blanks or control characters: " warning " becomes "WARNING", index
// 5. An unknown or empty name throws.
TLogLevel parseLogLevel(const std::string& name) {
    size_t b = 0, e = name.size();
    while (b < e && static_cast<unsigned char>(name[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(name[e - 1]) <= ' ') --e;
    std::string key = upperCase(name.substr(b, e - b));
    for (int i = 0; i <= 8; ++i)
        if (key == kLevelNames[i]) return static_cast<TLogLevel>(i);
    throw ELogLevelError("Unknown loglevel: %s", key);
}

std::string exceptionClassName(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e)) return own->className();
    int status = 0;
    // __cxa_demangle returns malloc'ed memory, hence the free below, which also accepts null. If
    // demangling fails, the raw type name is used.
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : typeid(e).name();
    std::free(name);
    return result;
}

void writeSystemLogError(const std::string& ident, const std::string& message) {
    static std::mutex lock;
    static std::string openIdent;  // openlog keeps the pointer
    {
        // The lock covers the syslog call too, so another thread cannot switch the identity
        // between openlog and the message.
        std::lock_guard g(lock);
        if (openIdent != ident) {
            openIdent = ident;
            openlog(openIdent.c_str(), LOG_PID, LOG_DAEMON);
        }
        syslog(LOG_ERR, "%s", message.c_str());
    }
    std::fprintf(stderr, "%s: %s\n", ident.c_str(), message.c_str());
    std::fflush(stderr);
}

// ---------------------------------------------------------------- TBaseLogHandler

TBaseLogHandler::TBaseLogHandler() : rememberedMonth_(monthOf(nowLocalUnixMillis())) { setPriority(0); }

TBaseLogHandler::~TBaseLogHandler() = default;

void TBaseLogHandler::start(const std::string& directory, std::int64_t maxFileSize, std::int64_t maxLines,
                            bool numbering, const std::string& prefix, std::int64_t minFreeMB) {
    // All std::exception failures leave as InitialisationException, so a caller has one type to
    // catch.
    try {
        std::string dir = withTrailingSlash(directory);
        {
            std::lock_guard g(pathLock_);
            directory_ = dir;
        }
        maxFileSize_ = maxFileSize;
        maxLines_ = maxLines;
        numbering_ = numbering;
        prefix_ = prefix;
        minFreeMB_ = minFreeMB;
        // Taken again here, so a month that passed between construction and start does not open a
        // second file at the first line.
        rememberedMonth_ = monthOf(now());
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec))
            statusLine(jqFormat("Log directory %s doesn't exist: will create.", dir));
        // Opened on the caller's thread, before the writer exists, so that a file that cannot be
        // created fails start itself.
        openNextFile();
        beforeWriterStarts();
        TManagedThread::start();
    } catch (const Exception& e) {
        throw InitialisationException(e.what());
    } catch (const std::exception& e) {
        throw InitialisationException(e.what());
    }
}

void TBaseLogHandler::queueLine(const std::string& text) {
    queue_.put(oneLine(text));
    // historyCount_ bounds how far getRecentLines looks back. A failed exchange reloads count and
    // the cap is tested again, so threads queueing at once cannot push it past kQueueCapacity.
    int count = historyCount_.load();
    while (count < kQueueCapacity && !historyCount_.compare_exchange_weak(count, count + 1)) {
    }
}

void TBaseLogHandler::statusLine(const std::string& text) { queueLine("## " + text); }

std::string TBaseLogHandler::getRecentLines(int count, const std::optional<std::string>& filter) const {
    std::string out;
    int found = 0;
    const int available = historyCount_.load();
    // Only matching lines count towards the request, so with a filter the search may go through
    // the whole available history.
    for (int i = 0; i < available && found < count; ++i) {
        std::string line = queue_.history(i);
        if (filter && !containsText(line, *filter, true)) continue;
        out += line;
        out += "\r\n";
        ++found;
    }
    return out;
}

std::string TBaseLogHandler::getLogDirectory() const {
    std::lock_guard g(pathLock_);
    return directory_;
}

std::string TBaseLogHandler::currentFilePath() const {
    std::lock_guard g(pathLock_);
    return currentPath_;
}

// Tells the writer apart from other threads: stopWriter must not wait for itself, and
// terminateApplication drains the queue directly when the writer calls it.
bool TBaseLogHandler::onWriterThread() const { return threadId() != 0 && threadId() == gettid(); }

// The loop ends once a stop is requested, possibly with lines still queued; drainQueue writes
// those.
void TBaseLogHandler::execute() {
    runWriterLoop();
    drainQueue();
}

void TBaseLogHandler::runWriterLoop() {
    while (!terminated()) {
        try {
            std::string line = queue_.take(stopToken());
            // An empty result carries no line, so the loop pauses briefly and looks at the stop
            // flag again.
            if (line.empty()) {
                sleep(10);
                continue;
            }
            takeLine(line);
            reportDroppedLines();
        } catch (const InterruptedException&) {
        } catch (...) {
            stopped_ = true;  // later lines are taken and dropped
        }
    }
}

void TBaseLogHandler::drainQueue() {
    while (!queue_.isEmpty()) {
        std::string line = queue_.tryTake();
        // Empty entries are skipped here as in the loop, without using up a line number.
        if (line.empty()) continue;
        try {
            takeLine(line);
            reportDroppedLines();
        } catch (...) {
            stopped_ = true;
        }
    }
}

// Gives the line its number and decides when the disk is checked. With numbering that is each
// hundredth line (100, 200 and so on), without it every line.
void TBaseLogHandler::takeLine(const std::string& line) {
    // Counts in its destructor, so a line is counted as handled even when writeLine throws or
    // drops it.
    struct Handled {
        std::atomic<std::int64_t>& count;
        ~Handled() { ++count; }
    } handled{handledLines_};
    ++lineNumber_;
    if (numbering_)
        writeLine(jqFormat("#%d\t%s", lineNumber_, line), lineNumber_ % 100 == 0);
    else
        writeLine(line, true);
}

void TBaseLogHandler::writeText(const std::string& text) {
    if (!file_) throw IOException("Log file is not open");
    // Remembered as the length to cut back to if the write fails part way.
    const std::int64_t before = file_->seek(SeekOrigin::Current, 0);
    try {
        file_->write(text.data(), static_cast<std::int64_t>(text.size()));
    } catch (const Exception& e) {
        // Part of the line may be in the file: cut it back to the last whole
        // line, so a reader never sees a torn one.
        const std::string path = currentFilePath();
        // Closed before the cut, so the stream has no more to write afterwards. file_ is then
        // empty and a further writeText throws.
        closeFile();
        if (::truncate(path.c_str(), before) != 0) {
            // Nothing more can be done about it here.
        }
        stopped_ = true;
        reportStop(jqFormat("Log %s stopped: %s", path, e.what()));
        throw;
    }
}

// Tells the system log, since the log file can no longer carry the news. The flag limits this to
// the first stop.
void TBaseLogHandler::reportStop(const std::string& text) {
    if (stopReported_) return;
    stopReported_ = true;
    writeSystemLogError(program_invocation_short_name, text);
}

void TBaseLogHandler::reportDroppedLines() {
    const std::uint64_t dropped = queue_.droppedCount();
    // Waits until the queue is empty, so the note follows the backlog that was kept. The queue's
    // count is a running total: with 12 dropped and 5 already reported, the note says 7.
    if (dropped == reportedDrops_ || !queue_.isEmpty() || stopped_) return;
    const std::uint64_t count = dropped - reportedDrops_;
    // Set before the write, so a note that fails is not tried again.
    reportedDrops_ = dropped;
    writeLine(jqFormat("## %d lines were dropped: the log queue was full.", count), false);
}

void TBaseLogHandler::closeFile() {
    if (file_ && !file_->isClosed()) file_->close();
    file_.reset();
}

// Runs the checks in a fixed order: an earlier stop, disk space, the line limit, then size and
// month, which decide the file the line goes to. Its exceptions are caught by the writer loop or
// the drain, which mark the log as stopped.
void TBaseLogHandler::writeLine(const std::string& text, bool checkDisk) {
    const int month = monthOf(now());
    const bool monthChanged = month != rememberedMonth_;
    if (stopped_) {
        // Only the line limit is lifted, by the next month.
        if (!stoppedByLineLimit_ || !monthChanged) return;
        stopped_ = false;
        stoppedByLineLimit_ = false;
    }
    if (checkDisk) {
        // freeSpace_, when set, replaces the real disk query.
        const std::int64_t free = freeSpace_ ? freeSpace_(getLogDirectory()) : freeBytes(getLogDirectory());
        // Less than one megabyte left still counts: only "no answer" skips the check.
        const std::int64_t freeMB = free / 1000000;
        // An answer of 0 is a full drive whatever the minimum; only "no
        // answer" (negative) skips the check.
        if (free == 0 || (free > 0 && freeMB < minFreeMB_)) {
            // The line that met the full drive is still written, followed by the reason, before
            // the file is closed.
            writeText(text + "\r\n");
            writeText(
                jqFormat("## Log drive full (%dM vs %dM). No more logs will be written.\r\n", freeMB, minFreeMB_));
            const std::string path = currentFilePath();
            closeFile();
            stopped_ = true;
            reportStop(jqFormat("Log %s stopped: Log drive full (%dM vs %dM).", path, freeMB, minFreeMB_));
            throw Exception("Log drive full! No more logs will be written.");
        }
    }
    if (monthChanged) lineCounter_ = 0;
    ++lineCounter_;
    // With a limit of 3, the fourth line of the month trips it: the notice is written, then that
    // line, and later ones are refused until the month changes. A limit of 0 or less means none.
    if (maxLines_ > 0 && lineCounter_ > maxLines_) {
        writeText("## Maximum log lines reached. No more logs will be written.\r\n");
        stopped_ = true;
        stoppedByLineLimit_ = true;
    }
    const auto length = static_cast<std::int64_t>(utf16Length(text));
    // The size counts UTF-16 units plus two for each line end, but the test leaves out the line
    // end. With a limit of 1000 and 990 counted, 9 units fit (999) and 10 do not.
    const bool fits = maxFileSize_ <= 0 || sizeCounter_ + length < maxFileSize_;
    if (fits && !monthChanged) {
        writeText(text + "\r\n");
        sizeCounter_ += length + 2;
        return;
    }
    // Reached for a full file or a new month. The old file gets a closing notice, the next one an
    // opening notice, and the waiting line goes there without a second size test, so a line longer
    // than the limit cannot cause endless new files.
    rememberedMonth_ = month;
    if (fits)
        writeText("## New month. Will write new lines to another log.\r\n");
    else
        writeText(
            jqFormat("## File has reached %u byte limit. Will write new lines to another log.\r\n", maxFileSize_));
    try {
        closeFile();
        sizeCounter_ = 0;
        openNextFile();
        writeText("## This file is the continuation of an existing log.\r\n");
    } catch (const Exception& e) {
        throw Exception("Cannot open log file:" + std::string(e.what()));
    }
    writeText(text + "\r\n");
    sizeCounter_ += length + 2;
}

// Files of one run share the stamp taken at the first open: the first ends in ".log", the second
// in "_part2.log". An instance above 0 adds "_inst" and its number; 0 and -1 add nothing.
void TBaseLogHandler::openLogFile(int instance) {
    if (filesOpened_ == 0) stamp_ = fileStamp(now());
    const std::string dir = getLogDirectory();
    const std::string inst = instance > 0 ? jqFormat("_inst%d", instance) : std::string();
    const std::string path = filesOpened_ == 0
                                 ? jqFormat("%s%s%s%s.log", dir, prefix_, stamp_, inst)
                                 : jqFormat("%s%s%s%s_part%d.log", dir, prefix_, stamp_, inst, filesOpened_ + 1);
    try {
        // Appended to: a restart within the same second keeps the earlier run's lines whole.
        auto file = TJQFileStream::CreateForWriting(path, true, 3, 0, true);
        // The file may already hold lines, and writeText relies on the current position when it
        // cuts back a failed write.
        file->seek(SeekOrigin::End, 0);
        file_ = std::move(file);
    } catch (const Exception& e) {
        throw IOException("Cannot create log file %s: %s", path, e.what());
    }
    {
        std::lock_guard g(pathLock_);
        currentPath_ = path;
    }
    // Raised only after a successful open, so a failed attempt does not use up a part number.
    ++filesOpened_;
}

void TBaseLogHandler::openNextFile() { openLogFile(0); }

void TBaseLogHandler::stopWriter(int timeoutMs) {
    if (!isStarted() || onWriterThread()) return;
    // The stop is requested before the wake-up, so the writer finds it set when it returns from
    // waiting. Lines still queued are written within timeoutMs or left to the writer.
    requestStop();
    wakeUp();
    waitFor(timeoutMs);
}

// ---------------------------------------------------------------- TLogHandler

TLogHandler::TLogHandler() {
    TLogHandler* none = nullptr;
    // Only the first handler takes the slot; later ones work as separate logs and leave getLog
    // unchanged.
    processLog.compare_exchange_strong(none, this);
}

TLogHandler::~TLogHandler() {
    TLogHandler* self = this;
    // Only the handler that owns the slot clears it. The crash descriptor is taken out before it
    // is closed, so a later crash does not write to a closed one.
    if (processLog.compare_exchange_strong(self, nullptr)) {
        int fd = crashFd.exchange(-1);
        if (fd >= 0) ::close(fd);
    }
}

TLogHandler& getLog() {
    TLogHandler* log = processLog.load();
    // Every program creates its log before anything can log.
    if (!log) throw Exception("Log not initialised");
    return *log;
}

bool hasLog() { return processLog.load() != nullptr; }

void TLogHandler::start(const std::string& directory, std::int64_t maxFileSize, std::int64_t maxLines,
                        const std::string& levelName, const std::string& prefix, const TAppInfo* appInfo,
                        std::int64_t minFreeMB) {
    // The pointer is kept and read again for file names, the banner and error texts, so the object
    // must outlive this handler. Null is allowed and gives version 0.
    appInfo_ = appInfo;
    version_ = appInfo ? appInfo->version() : 0;
    try {
        parseLogLevel(levelName);  // an unknown level stops the start before any file is made
        pendingLevel_ = levelName;
        TBaseLogHandler::start(directory, maxFileSize, maxLines, true, prefix, minFreeMB);
    } catch (const std::exception& e) {
        // The system's text, with the cause beside it.
        setStopped();
        // The program may go on without a log: the prompt offers to continue, and the exception is
        // not passed on.
        showError(jqFormat("Logging cannot start. Please ensure the application has permissions to write to its "
                           "logs folder. (%s)",
                           exceptionMessage(e)),
                  true);
    } catch (...) {
        setStopped();
        showError("Logging cannot start. Please ensure the application has permissions to write to its logs folder.",
                  true);
    }
}

void TLogHandler::beforeWriterStarts() {
    // The level line goes before the writer's banner.
    setLevel(pendingLevel_);
}

void TLogHandler::openNextFile() {
    openLogFile(appInfo_ ? appInfo_->instanceSlot() : -1);
    if (processLog.load() == this) {
        // O_APPEND puts crash notes at the end of the file wherever the writer's own position is.
        // The new descriptor is swapped in before the old one is closed; if the open fails, -1
        // turns the file note off.
        int fd = ::open(currentFilePath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        int old = crashFd.exchange(fd);
        if (old >= 0) ::close(old);
    }
}

// Does not look at the threshold, so status lines are queued at any level, even NONE.
void TLogHandler::statusLine(const std::string& text) {
    queueLine(jqFormat("%s\t%s:  %s", localTimestampMillis(now()), logLevelName(TLogLevel::STATUS), text));
}

// Cuts the support details off for the terminal: "Bad file. Support information: ..." becomes "Bad
// file. The call stack is in the log file." The marker must match the text that logSupportInfo
// builds.
std::string terminalText(const std::string& text) {
    static const std::string kSupport = ". Support information: ";
    std::size_t at = text.find(kSupport);
    return at == std::string::npos ? text : text.substr(0, at) + ". The call stack is in the log file.";
}

void TLogHandler::log(const std::string& message, TLogLevel level) {
    if (static_cast<int>(level) >= threshold_.load())
        queueLine(jqFormat("%s\t%s:  %s", localTimestampMillis(now()), logLevelName(level), message));
    // Of the levels from WARNING up, only WARNING is copied here; SEVERE and FATAL reach the user
    // through showError, whatever the threshold.
    if (terminalCopy_.load() && level >= TLogLevel::WARNING && level < TLogLevel::SEVERE) {
        std::string line = jqFormat("%s: %s\n", logLevelName(level), terminalText(message));
        (void)!::write(STDERR_FILENO, line.data(), line.size());
    }
    if (level == TLogLevel::SEVERE) showError(message, true);
    if (level == TLogLevel::FATAL) {
        showError(message, false);
        terminateApplication();  // whatever a subclass's showError did
    }
}

// Names the class unless it is plain Exception: message "Load" with text "no disk" gives "Load: no
// disk", and with a class EDisk "Load: EDisk: no disk". From SEVERE up, the support details are
// logged first.
void TLogHandler::logException(const std::exception& e, const std::string& message, TLogLevel level) {
    ReportingScope scope;
    if (level >= TLogLevel::SEVERE) logSupportInfo(e, level);
    const std::string className = exceptionClassName(e);
    if (className == "Exception")
        log(jqFormat("%s: %s", message, exceptionMessage(e)), level);
    else
        log(jqFormat("%s: %s: %s", message, className, exceptionMessage(e)), level);
}

void TLogHandler::logSupportInfo(const std::exception& e, TLogLevel level) {
    ReportingScope scope;
    auto* own = dynamic_cast<const Exception*>(&e);
    // Exceptions from outside the Exception family carry no stack of their own, so the last
    // recorded one is used.
    const CallStack& stack = own ? own->callStack() : lastExceptionStack();
    std::string stackText;
    try {
        stackText = callStackText(stack);
    } catch (...) {
        _exit(1);
    }
    const std::string message = exceptionMessage(e);
    static const std::string kAccessViolation = "Access violation at address";
    std::string shown, fault;
    if (message.rfind(kAccessViolation, 0) == 0) {
        // Takes the nine characters after the prefix: for "Access violation at address 0040A1B2 in
        // x" that is the blank and "0040A1B2". For other messages fault stays empty and its place
        // between the colons is blank.
        fault = message.substr(kAccessViolation.size(), 9);
        shown = "Unexpected error";
    } else {
        shown = exceptionClassName(e) + ": " + message;
    }
    // No raise address exists for a C++ exception: its first recorded frame stands for it.
    log(jqFormat("%s. Support information: %s:%x:%s:%s", shown, jqFormat("%.16X", version_), stack.frames[0], fault,
                 stackText),
        level);
}

void TLogHandler::setErrorPrompter(TErrorPrompter prompter) {
    std::lock_guard g(prompterLock_);
    prompter_ = std::move(prompter);
}

bool TLogHandler::prompt(const std::string& text, bool continueAllowed) {
    TErrorPrompter prompter;
    {
        // The prompter is copied under the lock and called outside it, so one that waits for the
        // user does not block setErrorPrompter.
        std::lock_guard g(prompterLock_);
        prompter = prompter_;
    }
    if (prompter) return prompter("Application Error", text, continueAllowed);
    std::fprintf(stderr, "Application Error: %s\n", terminalText(text).c_str());
    std::fflush(stderr);
    // With no prompter nobody can answer, so the result means continue.
    return true;
}

std::string TLogHandler::applicationName() const {
    if (appInfo_) return appInfo_->applicationName();
    if (hasAppInfo()) return getAppInfo().applicationName();
    return "The application";
}

void TLogHandler::showError(const std::string& text, bool continueAllowed) {
    static std::atomic<bool> showing{false};
    // One prompt at a time in the whole process: a second error, from another thread or from
    // within the prompt, returns at once without being shown.
    if (showing.exchange(true)) return;
    struct Reset {
        ~Reset() { showing = false; }
    } reset;
    try {
        if (text.find("OutOfResources") != std::string::npos) return;
        std::string body;
        // These texts get a general message that points to the log. "[unexpected]" is the marker
        // handleUnhandledException passes in.
        if (text.find("Access Violation") != std::string::npos || text.find("[unexpected]") != std::string::npos)
            body =
                jqFormat("%s recovered from an error, details of which have been written to the program log.\r\n\r\n",
                         applicationName());
        else
            body = jqFormat("%s recovered from the following error:\r\n\r\n%s\r\n\r\n", applicationName(), text);
        if (continueAllowed) {
            if (!prompt(body + "Click Cancel to quit the application, or Retry to continue.", true))
                terminateApplication();
        } else {
            prompt(body + "The application will now close.", false);
            terminateApplication();
        }
    } catch (...) {
    }
}

void TLogHandler::setLevel(const std::string& name) {
    // Parsed first, so an unknown name throws and leaves the old threshold in force.
    TLogLevel level = parseLogLevel(name);
    threshold_ = static_cast<int>(level);
    statusLine(std::string("Logging level set to: ") + logLevelName(level));
}

void TLogHandler::stopAndFree(bool wait, int timeoutMs) {
    // The process log is only stopped here, not passed to the base class, because getLog may still
    // hand out references to it. Other handlers take the base class's route.
    if (processLog.load() != this) {
        TManagedThread::stopAndFree(wait, timeoutMs);
        return;
    }
    if (wait) {
        stopWriter(timeoutMs);
    } else if (isStarted()) {
        requestStop();
        wakeUp();
    }
}

// Does not return. The writer thread drains the queue itself; any other thread gives the writer up
// to three seconds to do so.
void TLogHandler::terminateApplication() {
    try {
        if (onWriterThread())
            drainQueue();
        else
            stopWriter(3000);
    } catch (...) {
    }
    // _exit skips destructors and the flushing of stdio buffers, so both streams are flushed by
    // hand.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
}

void TLogHandler::hookUnhandledExceptions() {
    static std::atomic<bool> hooked{false};
    // The hooks are process-wide, so only the first call installs them.
    if (hooked.exchange(true)) return;
    setUnhandledThreadExceptionHandler(reportThreadException);
    std::set_terminate(terminateHandler);
    initCallStackCapture();
    static char altStack[64 * 1024];  // the stack overflow case
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_handler = crashSignalHandler;
    // SA_ONSTACK uses the stack set above, needed when the normal one is exhausted; sigaltstack
    // sets it for the calling thread. SA_RESETHAND restores the default action on entry, so a
    // repeated fault does not start the handler again.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &sa, nullptr);
}

void TLogHandler::handleUnhandledException(std::exception_ptr error) {
    // A failure raised while this thread is already reporting is dropped, which prevents endless
    // recursion.
    if (reportingDepth > 0 || !error) return;
    ReportingScope scope;
    try {
        try {
            // Rethrown only to learn its type; the catch blocks below choose the report.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            warningSupportInfo(e);
        } catch (...) {
            // A thrown value that is no std::exception carries no stack, so the one at this point
            // is recorded instead.
            CallStack stack;
            captureCallStack(stack);
            log(jqFormat("Exception at %d: %s", static_cast<std::uint64_t>(stack.frames[0]), callStackText(stack)),
                TLogLevel::WARNING);
        }
        showError("[unexpected]", true);
    } catch (...) {
        _exit(1);
    }
}

void TLogHandler::execute() {
    try {
        // Queued like other lines, so the banner comes after the level line that start queued
        // earlier. A failure here must not keep the writer from running.
        statusLine(bannerText());
    } catch (...) {
    }
    try {
        runWriterLoop();
    } catch (const InterruptedException&) {
    } catch (const std::exception& e) {
        fatalException(e, "Logging stopped due to error");
    }
    try {
        // Queued before the drain, which then writes it after the lines still waiting.
        statusLine("Logging stopped");
    } catch (...) {
    }
    drainQueue();
}

// Without appInfo_ the name, version and date stay empty, and only the user and system parts are
// filled in.
std::string TLogHandler::bannerText() const {
    std::string date;
    std::string name = "";
    std::string version;
    if (appInfo_) {
        name = appInfo_->applicationName();
        version = appInfo_->versionText();
        std::tm tm = fieldsOf(toMillis(appInfo_->programFileTime()));
        date = jqFormat("%d %s %d", tm.tm_mday, kMonthNames[tm.tm_mon], tm.tm_year + 1900);
    }
    TEnvironment& env = getEnvironment();
    return name + " v" + version + " of " + date + " run by " + env.userDomain() + "\\" + env.userName() + " on " +
           getOsVersion().name;
}

}  // namespace mosaro
