#pragma once
// A first-in, first-out hand-over from many producers to one worker thread,
// capped so that a stalled worker cannot take the process's memory: when
// full, the oldest item is dropped and counted.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "managedThread.h"
#include "threadEvent.h"

namespace mosaro {

template <typename T>
class TObjQueue {
public:
    explicit TObjQueue(std::size_t capacity) : capacity_(capacity) {}

    void push(std::unique_ptr<T> item) {
        {
            std::lock_guard lock(mutex_);
            if (items_.size() >= capacity_) {
                items_.pop_front();
                ++dropped_;
            }
            items_.push_back(std::move(item));
        }
        event_.set();
    }
    // Waits through the thread's interruptible wait while empty: a stop
    // request raises InterruptedException.
    std::unique_ptr<T> take(TBaseManagedThread& waiter) {
        for (;;) {
            if (auto item = tryTake()) return item;
            waiter.waitForEvent(event_, -1);
        }
    }
    std::unique_ptr<T> tryTake() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return nullptr;
        auto item = std::move(items_.front());
        items_.pop_front();
        return item;
    }
    // Items dropped since the last call.
    std::size_t takeDropped() {
        std::lock_guard lock(mutex_);
        return std::exchange(dropped_, 0);
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<T>> items_;
    std::size_t capacity_;
    std::size_t dropped_ = 0;
    TEvent event_{TEvent::Reset::Auto};
};

}  // namespace mosaro
