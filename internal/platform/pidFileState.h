#pragma once
// The state file through which a service run by the pid-file controller
// publishes its status: one line "state pid starttime checkpoint waithint",
// replaced atomically. starttime is the process start time from
// /proc/<pid>/stat, so a reused pid is never taken for the service.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "serviceState.h"

namespace mosaro {

struct PidFileState {
    ServiceStatus status;
    pid_t pid = 0;
    uint64_t startTime = 0;
};

std::optional<PidFileState> readPidFileState(const std::string& path);
// Throws IOException when the file cannot be written.
void writePidFileState(const std::string& path, const PidFileState& state);

// The start time of a live process (not a zombie), in clock ticks since boot.
std::optional<uint64_t> processStartTime(pid_t pid);
// True when pid is alive and is still the process that started at startTime.
bool isSameLiveProcess(pid_t pid, uint64_t startTime);

}  // namespace mosaro
