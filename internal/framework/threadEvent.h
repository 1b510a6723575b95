#pragma once
// Events that threads wait on: an eventfd each, so a wait can cover several
// events and any other descriptor (sockets, inotify) in one poll.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace mosaro {

class TEvent {
public:
    enum class Reset { Auto, Manual };

    // Auto: a successful wait consumes the signal, so one set() releases one
    // waiter. Manual: stays signalled until reset().
    explicit TEvent(Reset mode, bool signalled = false);
    ~TEvent();
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void set();
    void reset();
    // Waits up to timeoutMs (negative: no limit); true when signalled.
    bool wait(int timeoutMs);
    bool isSignalled() const;
    Reset mode() const { return mode_; }
    // Readable while signalled; for callers that poll it with their own descriptors.
    int fd() const { return fd_; }

    // Waits for the first of the events to be signalled, up to timeoutMs
    // (negative: no limit). Returns its index, or -1 on time-out. Only the
    // event returned is consumed.
    static int waitAny(std::initializer_list<TEvent*> events, int timeoutMs);

private:
    bool consume();  // takes the signal of an auto event; false when another waiter got it

    Reset mode_;
    int fd_;
    // Orders memory between set() and a wait that saw it, which the kernel
    // does too, but in a form the thread sanitizer can see.
    std::atomic<std::uint64_t> sets_{0};
};

}  // namespace mosaro
