#pragma once
// The tray's named "mutexes": lock files that show, to whoever looks, that a
// program of this name runs. One per user in the runtime folder, and a
// machine-wide twin in /run/lock that every user's instance holds. Both are
// held (shared flock) for the life of the process.
#include <string>

namespace mosaro {

// Creates and holds <runtime folder>/<name>.mutex and, best effort,
// /run/lock/<name>.mutex. Returns false when the per-user file could
// not be had (a bad name, no runtime folder, a file of another user).
bool createInstanceMutexes(const std::string& name);

}  // namespace mosaro
