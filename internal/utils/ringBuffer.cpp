/*
 * Queues strings in a fixed ring where read_ and write_ index the next slot to take and to fill.
 * One mutex guards indexes, slots and drop count; put() signals available_, on which take() waits.
 */
#include "ringBuffer.h"

#include "exceptions.h"

namespace mosaro {

// One slot stays unfilled by waiting items, because read_ == write_ must mean empty. Capacity 3
// gives 5 slots and at most 4 waiting items.
TStringCircularBuffer::TStringCircularBuffer(int capacity)
    : slots_(static_cast<size_t>(capacity < 0 ? 0 : capacity) + 2) {}

bool TStringCircularBuffer::isEmpty() const {
    std::lock_guard g(lock_);
    return read_ == write_;
}

int TStringCircularBuffer::itemCount() const {
    std::lock_guard g(lock_);
    if (read_ < write_) return write_ - read_;
    if (write_ < read_) return static_cast<int>(slots_.size()) + write_ - read_;
    return 0;
}

void TStringCircularBuffer::put(std::string text) {
    {
        std::lock_guard g(lock_);
        slots_[write_] = std::move(text);
        write_ = next(write_);
        if (write_ == read_) {  // full: the oldest goes
            read_ = next(read_);
            ++dropped_;
        }
    }
    available_.notify_one();
}

std::string TStringCircularBuffer::takeLocked() {
    std::string text = slots_[read_];  // the slot keeps it for history
    read_ = next(read_);
    return text;
}

std::string TStringCircularBuffer::take(std::stop_token stop) {
    std::unique_lock g(lock_);
    if (!available_.wait(g, stop, [this] { return read_ != write_; })) throw InterruptedException("");
    return takeLocked();
}

std::string TStringCircularBuffer::tryTake() {
    std::lock_guard g(lock_);
    if (read_ == write_) return "";
    return takeLocked();
}

std::string TStringCircularBuffer::history(int i) const {
    // slots_ keeps its size after construction, so capacity() needs no lock.
    if (i < 0 || i > capacity())
        throw Exception("Circular buffer history index %d out of bounds (max %d)", i, capacity());
    std::lock_guard g(lock_);
    // With 5 slots, write_ 0 and i 1 this gives -2, wrapped to slot 3.
    int index = write_ - i - 1;
    if (index < 0) index += static_cast<int>(slots_.size());
    return slots_[index];
}

std::uint64_t TStringCircularBuffer::droppedCount() const {
    std::lock_guard g(lock_);
    return dropped_;
}

}  // namespace mosaro
