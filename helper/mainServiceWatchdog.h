#pragma once
// The main service's watchdog: measures its main process (private memory
// and open descriptors) and restarts the service through the service manager
// when a measurement passes a ceiling. The process is the one the service
// manager runs for the service, never one found by its name.
#include <cstdint>
#include <functional>
#include <string>

namespace mosaro {

class IServiceManager;

class IProcessInspector {
public:
    virtual ~IProcessInspector() = default;
    // 0 when the service has no running process; raises when it cannot be asked.
    virtual int mainPid(const std::string& serviceName) = 0;
    // RssAnon + VmSwap in bytes; 0 when the process has gone; raises
    // Win32Exception when its figures cannot be read.
    virtual std::int64_t privateBytes(int pid) = 0;
    // Entries of /proc/PID/fd; 0 when they cannot be read.
    virtual std::int64_t handleCount(int pid) = 0;
};

// The real inspector: the process from the service manager, figures from
// /proc. Without a manager no process can be found (mainPid raises).
class TProcInspector : public IProcessInspector {
public:
    explicit TProcInspector(IServiceManager* manager) : manager_(manager) {}
    int mainPid(const std::string& serviceName) override;
    std::int64_t privateBytes(int pid) override;
    std::int64_t handleCount(int pid) override;

private:
    IServiceManager* manager_;
};

class TMainServiceWatchdog {
public:
    using Restarter = std::function<void(const std::string& serviceName)>;
    using StoppingQuery = std::function<bool(const std::string& serviceName)>;

    TMainServiceWatchdog(IProcessInspector& inspector, Restarter restart, StoppingQuery stopping);

    // Fixed when the main loop starts: MaxMemoryUsageMB * 1048576 when above
    // 0 (else the raw setting), and MaxHandles.
    void setCeilings(std::int64_t memoryBytes, std::int64_t handles);
    static std::int64_t memoryCeilingOf(int maxMemoryUsageMB);

    void measure(const std::string& serviceName);
    // Any failure of the query counts as not stopping.
    bool isStopping(const std::string& serviceName);
    // Restarts when a ceiling is passed; the figures then read 0 until the
    // next measurement.
    void check(const std::string& serviceName);

    std::int64_t usedMemory() const { return usedMemory_; }
    std::int64_t usedHandles() const { return usedHandles_; }
    int servicePid() const { return pid_; }

private:
    void restart(const std::string& serviceName);

    IProcessInspector& inspector_;
    Restarter restart_;
    StoppingQuery stopping_;
    std::int64_t memoryCeiling_ = 0;
    std::int64_t handleCeiling_ = 0;
    std::int64_t usedMemory_ = 0;
    std::int64_t usedHandles_ = 0;
    int pid_ = 0;
};

}  // namespace mosaro
