/*
 * Reads memory and descriptor figures of one process from /proc and restarts its service when a
 * stored figure is above its ceiling. TMainServiceWatchdog::measure asks the inspector for the pid
 * afresh, so a service that came back under a new pid is found again, and stores both figures.
 * check only compares what is stored and takes no reading itself, so it has to follow a measure to
 * have any effect. Ceilings of 0 or below switch their comparison off.
 */
#include "mainServiceWatchdog.h"

#include <dirent.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "logHandler.h"
#include "serviceManager.h"
#include "win32Error.h"

namespace mosaro {

int TProcInspector::mainPid(const std::string& serviceName) {
    if (!manager_) throw Win32Exception(ENOSYS, "No service manager can be reached");
    return manager_->mainPid(serviceName);
}

std::int64_t TProcInspector::privateBytes(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in) {
        // A process can end between the pid query and this open, so a vanished entry is a normal
        // result, while other errors are raised.
        if (errno == ENOENT || errno == ESRCH) return 0;
        throw Win32Exception(errno);
    }
    std::int64_t kb = 0;
    bool found = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key;
        std::int64_t value = 0;
        fields >> key >> value;
        // The two values are in kB and are added up: RssAnon 2048 and VmSwap 512 give 2560,
        // returned as 2621440 bytes.
        if (key == "RssAnon:" || key == "VmSwap:") {
            kb += value;
            found = true;
        }
    }
    // A status file can lack both lines; found tells that case from a genuine sum of 0.
    if (!found) throw Win32Exception(EIO, "No memory figures for process " + std::to_string(pid));
    return kb * 1024;
}

std::int64_t TProcInspector::handleCount(int pid) {
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir) return 0;
    std::int64_t count = 0;
    while (dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

TMainServiceWatchdog::TMainServiceWatchdog(IProcessInspector& inspector, Restarter restart, StoppingQuery stopping)
    : inspector_(inspector), restart_(std::move(restart)), stopping_(std::move(stopping)) {}

void TMainServiceWatchdog::setCeilings(std::int64_t memoryBytes, std::int64_t handles) {
    memoryCeiling_ = memoryBytes;
    handleCeiling_ = handles;
}

std::int64_t TMainServiceWatchdog::memoryCeilingOf(int maxMemoryUsageMB) {
    // Widened before multiplying, because 2048 MB would already overflow an int; 512 gives
    // 536870912. A value of 0 or below passes through and means no ceiling in check.
    return maxMemoryUsageMB > 0 ? std::int64_t{maxMemoryUsageMB} * 1048576 : maxMemoryUsageMB;
}

void TMainServiceWatchdog::measure(const std::string& serviceName) {
    int pid = 0;
    try {
        pid = inspector_.mainPid(serviceName);
    } catch (const std::exception& e) {
        getLog().status(std::string("Error getting process stats: ") + e.what());
    }
    // Cleared before reading, so that when the pid query fails or privateBytes raises, check sees
    // 0 and not figures from an earlier measurement.
    usedMemory_ = 0;
    usedHandles_ = 0;
    if (pid > 0) {
        pid_ = pid;
        usedMemory_ = inspector_.privateBytes(pid);
        usedHandles_ = usedMemory_ > 0 ? inspector_.handleCount(pid) : 0;
    }
    if (usedMemory_ == 0) {
        getLog().finest("Service stopped/inaccessible: stats unavailable.");
        return;
    }
    if (memoryCeiling_ > 0)
        getLog().finestFmt("Cache usage currently %d bytes (%d bytes remain before ceiling)", usedMemory_,
                           memoryCeiling_ - usedMemory_);
    else
        getLog().finestFmt("Cache usage currently %d bytes", usedMemory_);
    if (handleCeiling_ <= 0)
        getLog().finestFmt("Handles usage currently %d", usedHandles_);
    else
        getLog().finestFmt("Handle usage currently %d (%d remain before ceiling)", usedHandles_,
                           handleCeiling_ - usedHandles_);
}

bool TMainServiceWatchdog::isStopping(const std::string& serviceName) {
    try {
        return stopping_ && stopping_(serviceName);
    } catch (const std::exception&) {
        return false;
    }
}

void TMainServiceWatchdog::check(const std::string& serviceName) {
    // Both comparisons are strict, so a figure equal to its ceiling is still allowed. The else
    // keeps one check to one restart when both ceilings are passed.
    if (memoryCeiling_ > 0 && usedMemory_ > memoryCeiling_) {
        getLog().fineFmt("Restart due to MaxMemBytes. Max: %u: Used: %u", memoryCeiling_, usedMemory_);
        restart(serviceName);
    } else if (handleCeiling_ > 0 && usedHandles_ > handleCeiling_) {
        getLog().fineFmt("Restart due to Maxhandles. Max: %u: Used: %u", handleCeiling_, usedHandles_);
        restart(serviceName);
    }
}

void TMainServiceWatchdog::restart(const std::string& serviceName) {
    try {
        if (restart_) restart_(serviceName);
    } catch (const std::exception& e) {
        getLog().warning(std::string("Error restarting service: ") + e.what());
    }
    // Cleared after a failed restart too, so the next attempt waits for a fresh measurement
    // instead of repeating on the old figures.
    usedMemory_ = 0;
    usedHandles_ = 0;
}

}  // namespace mosaro
