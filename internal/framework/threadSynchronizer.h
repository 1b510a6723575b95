#pragma once
// The process-wide queue of calls that must run on the main thread. The main
// thread is whichever thread registers itself as serving the queue (the Qt
// event loop's thread, the helper's loop); it drains the queue with
// processQueue. A process where nobody serves it (the main service) refuses
// synchronize instead of hanging.
#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace mosaro {

class TBaseManagedThread;

struct TThreadSyncQueueEntry {
    std::function<void()> procedure;
    TBaseManagedThread* thread = nullptr;  // the caller, or none
    bool done = false;
    bool freeAfterRun = false;  // queued calls; synchronize's caller waits on its own entry
};

class TThreadSynchronizer {
public:
    // Runs the procedure on the main thread and returns when it has run; at
    // once when called on the main thread. Raises when no thread serves the
    // queue (or it stops serving while the entry waits).
    void synchronize(TBaseManagedThread* thread, std::function<void()> procedure);
    // Hands the procedure to the main thread and returns at once, even on the
    // main thread (it runs at the next processQueue).
    void queue(TBaseManagedThread* thread, std::function<void()> procedure);
    // Runs at most one queued call, swallowing its exceptions; true when the
    // queue is now empty.
    bool processQueue();

    // The calling thread becomes the one that serves the queue.
    void registerMainThread();
    void unregisterMainThread();
    bool hasMainThread() const;
    bool isMainThread() const;
    // Called, outside any lock, after a call was queued: the GUI posts an
    // event to its loop here. Set it before other threads start.
    void setWakeHandler(std::function<void()> handler);
    // Called by waitFor on the main thread before it serves the queue, to keep
    // the window loop's pending events moving. Set it before other threads start.
    void setPendingEventsHandler(std::function<void()> handler);
    void handlePendingEvents();

    void registerThread(pid_t tid, TBaseManagedThread* thread);
    void unregisterThread(pid_t tid);
    // The managed thread running on the calling thread, or none.
    TBaseManagedThread* currentThread() const;

private:
    friend TThreadSynchronizer& threadSynchronizer();
    TThreadSynchronizer() = default;
    void post(std::shared_ptr<TThreadSyncQueueEntry> entry);

    mutable std::mutex lock_;  // guards queue_, mainThread_ and both handlers
    std::condition_variable completed_;
    std::deque<std::shared_ptr<TThreadSyncQueueEntry>> queue_;
    std::optional<std::thread::id> mainThread_;
    std::function<void()> wakeHandler_;
    std::function<void()> pendingEventsHandler_;
    mutable std::mutex mapLock_;  // guards threads_
    std::map<pid_t, TBaseManagedThread*> threads_;
};

// The process-wide instance; never destroyed, so threads still running at
// exit never meet a destroyed queue.
TThreadSynchronizer& threadSynchronizer();

}  // namespace mosaro
