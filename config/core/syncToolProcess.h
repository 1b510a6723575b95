#pragma once
// One run of the FTP synchronisation tool as a child process: started with
// an argument vector in a process group of its own, stdin from /dev/null,
// stdout and stderr into a file (never a pipe nobody reads), watched through
// a pidfd so a reused pid is never signalled. Ending it signals the whole
// group, so the tool's own children (lftp) end with it.
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mosaro {

class TSyncToolProcess {
public:
    // outputPath "" sends the output to /dev/null. Raises Win32Exception with the
    // system's reason when the program cannot be started.
    TSyncToolProcess(const std::vector<std::string>& argv, const std::string& outputPath);
    ~TSyncToolProcess();  // kills and reaps a tool still running
    TSyncToolProcess(const TSyncToolProcess&) = delete;
    TSyncToolProcess& operator=(const TSyncToolProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits up to ms (0: just looks) for the tool to end and reaps it; true once it has ended.
    bool waitExit(int ms);
    bool exited() const;
    // The wait status of the ended tool.
    int waitStatus() const { return status_; }
    // SIGTERM to the group of a tool still running; true when sent. Any thread.
    bool terminate();
    // SIGTERM, up to graceMs for the tool to end, then SIGKILL; reaps it.
    void end(int graceMs);

private:
    void signalGroup(int sig);

    mutable std::mutex lock_;  // between reaping and signalling
    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// "exit code %d" or "signal %d" of a wait status.
std::string describeWaitStatus(int status);

}  // namespace mosaro
