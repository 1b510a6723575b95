#pragma once
// A bounded queue of strings that never blocks its producers: when it is full
// a new item pushes out the oldest. Slots keep their text after it was taken,
// until the write position comes round again, so the recent items can be read
// back as history (the log's recent lines).
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace mosaro {

class TStringCircularBuffer {
public:
    // capacity + 2 slots; holds up to capacity + 1 waiting items.
    explicit TStringCircularBuffer(int capacity);

    bool isEmpty() const;
    int itemCount() const;
    int capacity() const { return static_cast<int>(slots_.size()) - 2; }

    void put(std::string text);
    // The oldest waiting item; blocks while empty. A stop requested through
    // the token ends the wait with InterruptedException.
    std::string take(std::stop_token stop);
    // The oldest waiting item, or "" when empty.
    std::string tryTake();
    // The i-th most recent item put (0 = newest), taken or not; i in 0..capacity.
    std::string history(int i) const;
    // Items pushed out unread since creation.
    std::uint64_t droppedCount() const;

private:
    int next(int index) const { return index + 1 == static_cast<int>(slots_.size()) ? 0 : index + 1; }
    std::string takeLocked();

    mutable std::mutex lock_;  // guards the slots and counters below
    std::condition_variable_any available_;
    std::vector<std::string> slots_;
    int write_ = 0;
    int read_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace mosaro
