#pragma once
// The base of every worker thread: created unstarted and started explicitly,
// interruptible sleeps and waits, a stop request with a bounded wait, the end
// reported to an owner on the main thread, and calls handed to the main thread.
//
// Ownership: a thread object is created with new and given up through
// stopAndFree, which frees it at once or lets it free itself when its body
// ends (never destroying a running std::thread). An auto-free thread frees
// itself when its body ends: after start() its creator may only call
// stopAndFree(false, ...) while it knows the body is still running.
#include <sys/types.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "exceptions.h"
#include "threadEvent.h"

namespace mosaro {

class TBaseManagedThread;

struct TThreadResult {
    bool success = true;
    std::string message;
    std::string detail;
    void setFailed(std::string msg, std::string det) {
        message = std::move(msg);
        detail = std::move(det);
        success = false;
    }
};

class IThreadNotifiable {
public:
    // Called once after the thread body has ended, on the main thread when one
    // serves the call queue (else on the ending thread itself).
    virtual void threadFinished(TBaseManagedThread* thread, const TThreadResult& result) = 0;

protected:
    ~IThreadNotifiable() = default;
};

class TBaseManagedThread {
public:
    explicit TBaseManagedThread(IThreadNotifiable* notifiable = nullptr);
    virtual ~TBaseManagedThread();
    TBaseManagedThread(const TBaseManagedThread&) = delete;
    TBaseManagedThread& operator=(const TBaseManagedThread&) = delete;

    virtual const char* className() const noexcept { return "TBaseManagedThread"; }

    // Starts the body; a second start raises Win32Exception.
    virtual void start();
    virtual bool terminated() const { return stopRequested_.load(); }
    virtual void wakeUp();
    // ms < 0: false at once. Otherwise waits up to ms for a wake-up: false on
    // time-out, true when woken, InterruptedException "sleep interrupted"
    // when woken with a stop requested.
    virtual bool sleep(int ms);
    // Waits for the event or a wake-up, up to ms (-1: no limit), then resets
    // the event. Raises InterruptedException (empty message) unless the event
    // was signalled.
    virtual void waitForEvent(TEvent& event, int ms);
    // Index 0 (lowest) to 6 (highest), relative to the process's nice value and
    // never above it. False when the system refuses a raise (not an error).
    virtual bool setPriority(int index);
    virtual int getPriority() const;
    virtual void synchronize(std::function<void()> procedure);
    virtual void queue(std::function<void()> procedure);
    virtual void notifyFinished();

    // Waits for the body to end, up to timeoutMs (0: no limit). On the main
    // thread it serves the call queue every 20 ms. A signalled extraEvent
    // raises InterruptedException; a time-out raises TimeoutException
    // "Timed out waiting for thread %d (%s) to finish".
    void waitFor(int timeoutMs, TEvent* extraEvent = nullptr);
    TThreadResult& getResult() { return result_; }
    bool isRunning() const { return started_.load() && !finished_.load(); }
    bool isStarted() const { return started_.load(); }
    bool isFinished() const { return finished_.load(); }
    // Kernel thread id once the body runs, else 0.
    pid_t threadId() const { return tid_.load(); }
    // Requested when a stop is requested: for waits outside this class.
    std::stop_token stopToken() const { return stopSource_.get_token(); }

protected:
    // The thread body. An InterruptedException leaving it is the normal end of
    // a stopped thread; anything else goes to the unhandled-exception hook.
    virtual void execute() = 0;
    void requestStop();
    bool isAutoFree() const { return autoFree_.load(); }
    void setAutoFree() { autoFree_.store(true); }
    // Gives up the object: frees it now when its body has ended (or never
    // started), else lets the body free it when it ends.
    void release();
    // True for the first caller only: stopAndFree gives the object up once.
    bool claimRelease() { return !released_.exchange(true); }

    std::recursive_mutex lock_;  // for descendants' own state

private:
    void threadProc();
    void applyPriority(pid_t tid, int index);

    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> autoFree_{false};
    std::atomic<bool> released_{false};
    std::atomic<pid_t> tid_{0};
    std::atomic<int> priority_{3};
    std::stop_source stopSource_;
    IThreadNotifiable* notifiable_;
    TThreadResult result_;
    TEvent wakeEvent_{TEvent::Reset::Auto};
    TEvent stopEvent_{TEvent::Reset::Manual};  // a stop ends every later wait too
    TEvent endEvent_{TEvent::Reset::Manual};
    // Decides who frees the object when body end and release() meet;
    // guards bodyEnded_ and freeOnEnd_.
    std::mutex freeMutex_;
    bool bodyEnded_ = false;
    bool freeOnEnd_ = false;
};

class TManagedThread : public TBaseManagedThread {
public:
    using TBaseManagedThread::TBaseManagedThread;
    const char* className() const noexcept override { return "TManagedThread"; }

    // Requests a stop and wakes the thread; with wait, waits up to timeoutMs
    // (0: no limit) and frees the object. Without wait, or for an auto-free
    // thread, the object frees itself when its body ends. Does nothing when a
    // stop was already requested. A TimeoutException reaches the caller; the
    // object then frees itself when its body ends. Never touch the object after.
    virtual void stopAndFree(bool wait, int timeoutMs);
};

class TAutoFreeThread : public TManagedThread {
public:
    explicit TAutoFreeThread(IThreadNotifiable* notifiable = nullptr);
    const char* className() const noexcept override { return "TAutoFreeThread"; }
};

// Holds a managed thread: the deleter stops it and gives it up, waiting up to
// timeoutMs. A failed stop in the deleter goes to the unhandled-exception
// hook; owners that report it themselves call stopAndFree(ptr) first.
struct TThreadStopper {
    int timeoutMs = 3000;
    void operator()(TManagedThread* thread) const noexcept;
};
template <class T>
using TManagedThreadPtr = std::unique_ptr<T, TThreadStopper>;

template <class T>
TManagedThreadPtr<T> makeManagedThread(int stopTimeoutMs, T* thread) {
    return TManagedThreadPtr<T>(thread, TThreadStopper{stopTimeoutMs});
}

// Stops the held thread now and empties the holder; a time-out reaches the
// caller (the object then frees itself when its body ends).
template <class T>
void stopAndFree(TManagedThreadPtr<T>& holder) {
    if (T* thread = holder.release()) thread->stopAndFree(true, holder.get_deleter().timeoutMs);
}

// Receives exceptions other than InterruptedException that leave a thread
// body (after the end was reported). The log installs one; without it a line
// goes to stderr.
using UnhandledThreadExceptionHandler = void (*)(std::exception_ptr error, const char* threadClassName);
void setUnhandledThreadExceptionHandler(UnhandledThreadExceptionHandler handler);

// The nice value of the process, against which thread priorities are set.
int processNiceValue();

}  // namespace mosaro
