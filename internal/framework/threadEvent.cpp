/*
 * Implements a waitable event on a Linux eventfd, whose counter is above zero while the event is
 * signalled. set() adds one, and reading the counter brings it back to zero. All waiting goes
 * through waitAny, which polls the descriptors and, unless an event's mode is Manual, takes the
 * signal by reading it, so a single waiter gets it.
 */
#include "threadEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "exceptions.h"

namespace mosaro {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll(); -1 without a deadline.
int remainingMs(bool limited, Clock::time_point deadline) {
    if (!limited) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    // round up so a wait never ends a fraction of a millisecond early
    return static_cast<int>(left) + 1;
}

}  // namespace

// EFD_NONBLOCK matters to reset() and consume(): reading a zero counter then fails at once and
// does not hang.
TEvent::TEvent(Reset mode, bool signalled) : mode_(mode), fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw Exception(std::string("Cannot create event: ") + std::strerror(errno));
    if (signalled) set();
}

TEvent::~TEvent() { ::close(fd_); }

void TEvent::set() {
    // Counted before the write, so that a woken thread's acquire load in waitAny sees this
    // increment and with it all that was written before set().
    sets_.fetch_add(1, std::memory_order_release);
    std::uint64_t one = 1;
    // A full counter (2^64-2 sets without a reset) is still signalled.
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TEvent::reset() {
    std::uint64_t value;
    while (::read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

bool TEvent::consume() {
    std::uint64_t value;
    for (;;) {
        // One read takes the whole count, so three calls of set() before a wait release one
        // waiter, not three.
        if (::read(fd_, &value, sizeof value) == sizeof value) return true;
        if (errno != EINTR) return false;
    }
}

bool TEvent::isSignalled() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool TEvent::wait(int timeoutMs) { return waitAny({this}, timeoutMs) == 0; }

// Gives the position of the first signalled event in list order, so earlier events win, or -1 on
// timeout. A negative timeout waits without limit; 0 checks once.
int TEvent::waitAny(std::initializer_list<TEvent*> events, int timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(events.size());
    for (TEvent* e : events) fds.push_back(pollfd{e->fd_, POLLIN, 0});
    const bool limited = timeoutMs >= 0;
    // Fixed once, so that signals of the system or lost races do not lengthen the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    for (;;) {
        for (auto& p : fds) p.revents = 0;
        int n = ::poll(fds.data(), fds.size(), remainingMs(limited, deadline));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Exception(std::string("Wait failed: ") + std::strerror(errno));
        }
        if (n > 0) {
            int index = 0;
            for (TEvent* e : events) {
                if (fds[index].revents & POLLIN) {
                    if (e->mode_ == Reset::Manual || e->consume()) {
                        // The value is not needed; the load pairs with the release in set().
                        e->sets_.load(std::memory_order_acquire);
                        return index;
                    }
                }
                ++index;
            }
            // every signal seen was taken by another waiter: wait on
        }
        if (limited && Clock::now() >= deadline) return -1;
    }
}

}  // namespace mosaro
