/*
 * Carries calls from other threads to the one registered as main, through a single first-in,
 * first-out queue guarded by lock_. Each procedure travels in a shared entry: post appends it and
 * fires the wake handler, and processQueue pops it, runs it, marks it done and signals completed_.
 * synchronize sleeps until its entry is done, while queue returns straight away. A separate map
 * under mapLock_ ties kernel thread ids to managed threads.
 */
#include "threadSynchronizer.h"

#include <unistd.h>

#include <chrono>

#include "exceptions.h"

namespace mosaro {

TThreadSynchronizer& threadSynchronizer() {
    static TThreadSynchronizer* instance = new TThreadSynchronizer();
    return *instance;
}

void TThreadSynchronizer::registerMainThread() {
    std::lock_guard g(lock_);
    mainThread_ = std::this_thread::get_id();
}

void TThreadSynchronizer::unregisterMainThread() {
    {
        std::lock_guard g(lock_);
        if (mainThread_ == std::this_thread::get_id()) mainThread_.reset();
    }
    completed_.notify_all();  // waiting callers find nobody serving and give up
}

bool TThreadSynchronizer::hasMainThread() const {
    std::lock_guard g(lock_);
    return mainThread_.has_value();
}

bool TThreadSynchronizer::isMainThread() const {
    std::lock_guard g(lock_);
    return mainThread_ == std::this_thread::get_id();
}

void TThreadSynchronizer::setWakeHandler(std::function<void()> handler) {
    std::lock_guard g(lock_);
    wakeHandler_ = std::move(handler);
}

void TThreadSynchronizer::setPendingEventsHandler(std::function<void()> handler) {
    std::lock_guard g(lock_);
    pendingEventsHandler_ = std::move(handler);
}

void TThreadSynchronizer::handlePendingEvents() {
    std::function<void()> handler;
    {
        std::lock_guard g(lock_);
        // Copied out so that the handler runs without lock_, which is not recursive; the handler
        // may then call queue or setWakeHandler itself.
        handler = pendingEventsHandler_;
    }
    if (!handler) return;
    try {
        handler();
    } catch (...) {
    }
}

void TThreadSynchronizer::post(std::shared_ptr<TThreadSyncQueueEntry> entry) {
    std::function<void()> wake;
    {
        std::lock_guard g(lock_);
        queue_.push_back(std::move(entry));
        wake = wakeHandler_;
    }
    if (wake) {
        try {
            wake();
        } catch (...) {
        }
    }
}

void TThreadSynchronizer::synchronize(TBaseManagedThread* thread, std::function<void()> procedure) {
    // The main thread runs the procedure in place, since waiting for an entry it is itself
    // expected to serve would never end. An exception reaches the caller on this path, whereas
    // processQueue swallows it.
    if (isMainThread()) {
        procedure();
        return;
    }
    if (!hasMainThread()) throw Exception("No thread serves the main-thread call queue");
    auto entry = std::make_shared<TThreadSyncQueueEntry>();
    entry->procedure = std::move(procedure);
    entry->thread = thread;
    post(entry);
    std::unique_lock g(lock_);
    for (;;) {
        // Tested before mainThread_, so a call that finished just before the main thread
        // unregistered still counts as done.
        if (entry->done) return;
        if (!mainThread_) {
            // Nobody will run it: take it back unless it is running right now.
            for (auto it = queue_.begin(); it != queue_.end(); ++it) {
                // When the entry is not found, processQueue has already popped it, and the wait
                // goes on until done is set.
                if (*it == entry) {
                    queue_.erase(it);
                    throw Exception("No thread serves the main-thread call queue");
                }
            }
        }
        // The two seconds are no deadline: the loop merely checks both conditions again.
        completed_.wait_for(g, std::chrono::milliseconds(2000));
    }
}

void TThreadSynchronizer::queue(TBaseManagedThread* thread, std::function<void()> procedure) {
    auto entry = std::make_shared<TThreadSyncQueueEntry>();
    entry->procedure = std::move(procedure);
    entry->thread = thread;
    entry->freeAfterRun = true;
    post(std::move(entry));
}

bool TThreadSynchronizer::processQueue() {
    std::shared_ptr<TThreadSyncQueueEntry> entry;
    bool done;
    {
        std::lock_guard g(lock_);
        if (!queue_.empty()) {
            entry = std::move(queue_.front());
            queue_.pop_front();
        }
        // Taken before the procedure runs, so calls that it queues itself do not show in the
        // result.
        done = queue_.empty();
    }
    if (!entry) return done;
    try {
        entry->procedure();
    } catch (...) {
    }
    {
        std::lock_guard g(lock_);
        // Set under lock_, so a caller in synchronize cannot read the old value and then sleep
        // through the notification.
        entry->done = true;
        entry->procedure = nullptr;  // captured state goes now, on the main thread
    }
    completed_.notify_all();
    return done;
}

void TThreadSynchronizer::registerThread(pid_t tid, TBaseManagedThread* thread) {
    std::lock_guard g(mapLock_);
    threads_[tid] = thread;
}

void TThreadSynchronizer::unregisterThread(pid_t tid) {
    std::lock_guard g(mapLock_);
    threads_.erase(tid);
}

TBaseManagedThread* TThreadSynchronizer::currentThread() const {
    std::lock_guard g(mapLock_);
    // The key is the kernel's thread id, so registerThread must be given the value of gettid on
    // that thread.
    auto it = threads_.find(gettid());
    return it == threads_.end() ? nullptr : it->second;
}

}  // namespace mosaro
