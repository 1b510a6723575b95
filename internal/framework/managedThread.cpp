/*
 * Runs a worker body on its own std::thread and settles which side frees the thread object. The
 * body passes through threadProc, which registers the thread, applies its priority, runs execute,
 * reports the end to the owner and only then marks the body as ended. Stop requests and wake-ups
 * travel through events that sleep and waitForEvent wait on, while waitFor watches the end event.
 * The body's end and release meet under freeMutex_, so exactly one of them deletes the object. An
 * exception left over from the body is reported last, from local variables alone.
 */
#include "managedThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "threadSynchronizer.h"
#include "win32Error.h"

namespace mosaro {

namespace {

// Nice offsets of the priority indices 0..6 against the process's nice value.
constexpr int kNiceOffsets[7] = {19, 10, 5, 0, -5, -10, -20};

// Atomic because ending threads read it while another thread may be installing a handler.
std::atomic<UnhandledThreadExceptionHandler> unhandledHandler{nullptr};

void reportToStderr(std::exception_ptr error, const char* threadClassName) {
    std::string text = "unknown exception";
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        text = std::string(e.className()) + ": " + e.what();
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "Unhandled exception in thread %s: %s\n", threadClassName, text.c_str());
}

// With a process nice value of 5, index 1 gives 15 and index 0 gives 24, cut to 19. Negative
// offsets are cut back to the base, so indices 3 to 6 all give 5.
int niceForIndex(int index) {
    int base = processNiceValue();
    return std::clamp(base + kNiceOffsets[index], base, 19);
}

}  // namespace

int processNiceValue() {
    // -1 is a valid nice value as well as the error return, so only errno tells them apart.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    return errno == 0 ? nice : 0;
}

void setUnhandledThreadExceptionHandler(UnhandledThreadExceptionHandler handler) { unhandledHandler = handler; }

TBaseManagedThread::TBaseManagedThread(IThreadNotifiable* notifiable) : notifiable_(notifiable) {
    threadSynchronizer();  // created by the first thread, before any can race for it
}

TBaseManagedThread::~TBaseManagedThread() {
    if (!thread_.joinable()) return;
    // A thread cannot join itself, and destroying a joinable std::thread would end the process.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return;
    }
    requestStop();
    wakeUp();
    thread_.join();
}

void TBaseManagedThread::start() {
    if (started_.exchange(true)) throw Win32Exception(EINVAL, "Thread already started");
    // Held until thread_ is assigned: a very short body needs this mutex before it can detach
    // thread_ or delete the object.
    std::lock_guard g(freeMutex_);
    try {
        thread_ = std::thread([this] { threadProc(); });
    } catch (const std::system_error& e) {
        // Rolled back so that start can be tried again and waitFor does not wait for a body that
        // never runs.
        started_ = false;
        throw Win32Exception(e.code().value(), "Cannot create thread: " + win32ErrorText(e.code().value()));
    }
}

void TBaseManagedThread::threadProc() {
    const pid_t tid = gettid();
    // Published before priority_ is read, while setPriority stores priority_ before it reads tid_.
    // Whichever way the two interleave, at least one side applies the new index.
    tid_ = tid;
    threadSynchronizer().registerThread(tid, this);
    applyPriority(tid, priority_);
    std::exception_ptr error;
    try {
        execute();
    } catch (const InterruptedException&) {
    } catch (...) {
        error = std::current_exception();
    }
    if (notifiable_) {
        bool notified = false;
        if (threadSynchronizer().hasMainThread()) {
            try {
                synchronize([this] { notifyFinished(); });
                notified = true;
            } catch (...) {
            }
        }
        if (!notified) notifyFinished();
    }
    threadSynchronizer().unregisterThread(tid);
    // Fetched now because the object may be gone by the time the handler gets the name.
    const char* name = className();
    finished_ = true;
    bool freeSelf;
    {
        std::lock_guard g(freeMutex_);
        bodyEnded_ = true;
        freeSelf = autoFree_ || freeOnEnd_;
    }
    // From here an owner may free the object; its destructor joins this
    // thread, so only base members are touched below.
    endEvent_.set();
    if (freeSelf) {
        // Leaves thread_ unjoinable, so the destructor running on this same thread returns at its
        // first check.
        thread_.detach();
        delete this;
    }
    if (error) {
        auto handler = unhandledHandler.load();
        (handler ? handler : reportToStderr)(error, name);
    }
}

void TBaseManagedThread::release() {
    {
        std::lock_guard g(freeMutex_);
        if (started_ && !bodyEnded_) {
            freeOnEnd_ = true;
            return;
        }
    }
    delete this;
}

void TBaseManagedThread::requestStop() {
    // Set before the event, because sleep tests this flag once it is woken and must find it set.
    stopRequested_ = true;
    stopEvent_.set();
    stopSource_.request_stop();
}

void TBaseManagedThread::wakeUp() { wakeEvent_.set(); }

bool TBaseManagedThread::sleep(int ms) {
    if (ms < 0) return false;
    int r = TEvent::waitAny({&wakeEvent_, &stopEvent_}, ms);
    if (r < 0) return false;
    // Tests the flag and not the index, since a stop usually comes with a wake-up and either event
    // may be the one reported.
    if (stopRequested_) throw InterruptedException("sleep interrupted");
    return true;
}

void TBaseManagedThread::waitForEvent(TEvent& event, int ms) {
    int r = TEvent::waitAny({&event, &wakeEvent_, &stopEvent_}, ms);
    event.reset();
    if (r != 0) throw InterruptedException("");
}

// Linux keeps a nice value per thread, so PRIO_PROCESS with a thread id changes that thread alone.
void TBaseManagedThread::applyPriority(pid_t tid, int index) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceForIndex(index));
}

bool TBaseManagedThread::setPriority(int index) {
    if (index < 0 || index > 6) throw Exception(jqFormat("Thread priority %d out of range", index));
    priority_ = index;
    pid_t tid = tid_;
    if (tid == 0 || finished_) return true;  // applied when the body starts
    // EPERM/EACCES: a raise the system refuses is not an error.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceForIndex(index)) == 0;
}

int TBaseManagedThread::getPriority() const {
    pid_t tid = tid_;
    int wanted = priority_;
    if (tid == 0 || finished_) return wanted;
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0) return wanted;
    // Indices can share a nice value. With base 0, a thread set to 5 runs at 0, and the search
    // below would answer 3.
    if (nice == niceForIndex(wanted)) return wanted;
    for (int i = 0; i <= 6; ++i)
        if (niceForIndex(i) == nice) return i;
    return 3;
}

void TBaseManagedThread::synchronize(std::function<void()> procedure) {
    threadSynchronizer().synchronize(this, std::move(procedure));
}

void TBaseManagedThread::queue(std::function<void()> procedure) {
    threadSynchronizer().queue(this, std::move(procedure));
}

void TBaseManagedThread::notifyFinished() {
    if (!notifiable_) return;
    try {
        notifiable_->threadFinished(this, result_);
    } catch (...) {
    }
}

// Waits in slices of 20 ms and checks the limit between them, so a time-out can come slightly
// late. On the main thread each slice also serves queued calls; otherwise a body waiting in
// synchronize and this wait would block each other.
void TBaseManagedThread::waitFor(int timeoutMs, TEvent* extraEvent) {
    if (!started_) return;
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    TThreadSynchronizer& sync = threadSynchronizer();
    const bool onMain = sync.isMainThread();
    for (;;) {
        if (timeoutMs > 0 && Clock::now() - begin >= std::chrono::milliseconds(timeoutMs)) break;
        int r = extraEvent ? TEvent::waitAny({&endEvent_, extraEvent}, 20) : TEvent::waitAny({&endEvent_}, 20);
        if (r == 0) return;
        if (r == 1) throw InterruptedException("");
        if (onMain) {
            sync.handlePendingEvents();
            while (!sync.processQueue()) {
            }
        }
    }
    throw TimeoutException("Timed out waiting for thread %d (%s) to finish", static_cast<int>(tid_), className());
}

void TManagedThread::stopAndFree(bool wait, int timeoutMs) {
    if (!claimRelease()) return;
    // A finished auto-free thread enters too, so it returns below and never reaches release, which
    // would free it a second time.
    if (isStarted() && (!isFinished() || isAutoFree())) {
        requestStop();
        wakeUp();
        if (isAutoFree()) return;  // frees itself when its body ends
        if (!wait) {
            release();
            return;
        }
        try {
            waitFor(timeoutMs);
        } catch (...) {
            release();
            throw;
        }
    }
    release();
}

void TThreadStopper::operator()(TManagedThread* thread) const noexcept {
    if (!thread) return;
    // Read first, as the object may no longer exist when stopAndFree throws.
    const char* name = thread->className();
    try {
        thread->stopAndFree(true, timeoutMs);
    } catch (...) {
        auto handler = unhandledHandler.load();
        (handler ? handler : reportToStderr)(std::current_exception(), name);
    }
}

TAutoFreeThread::TAutoFreeThread(IThreadNotifiable* notifiable) : TManagedThread(notifiable) { setAutoFree(); }

}  // namespace mosaro
