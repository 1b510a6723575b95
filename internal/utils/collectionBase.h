#pragma once
// What every container shares: the explicit lock callers take around
// compound uses (containers never lock themselves), and the bad-index check.
#include <cstddef>
#include <mutex>

#include "exceptions.h"

namespace mosaro {

// Re-entrant for its owning thread. Copies and moves of a container get a
// lock of their own.
class ContainerLock {
public:
    ContainerLock() = default;
    ContainerLock(const ContainerLock&) {}
    ContainerLock& operator=(const ContainerLock&) { return *this; }

    void lock() const { mutex_.lock(); }
    void unlock() const { mutex_.unlock(); }
    bool try_lock() const { return mutex_.try_lock(); }

private:
    mutable std::recursive_mutex mutex_;
};

// Raises "Element %d missing (max is %d)" / "(list is empty)".
inline void checkCollectionIndex(long long index, std::size_t count) {
    if (index < 0 || static_cast<std::size_t>(index) >= count)
        throw CollectionElementMissingException::CreateForIndex(index, static_cast<long long>(count) - 1);
}

}  // namespace mosaro
