#pragma once
// The single-instance guard. Slot i of an application is a record lock on
// "JQ_<name>.<i>.lock" in the runtime folder, held for the life of the
// process (a lock dies with its process, so a crashed instance leaves nothing
// behind). The holder of a slot serves a local socket "JQ_<name>.<i>.sock"
// beside it, through which a later start asks it to come forward.
#include <functional>
#include <memory>
#include <string>

#include "managedThread.h"

namespace mosaro {

struct TInstanceHooks {
    // In the running instance, on the guard's own thread: "activate" (restore
    // and raise the main window) or "close". GUI programs hand it to their thread.
    std::function<void(const std::string& request)> onRequest;
    // Asks whether to end a running instance that does not answer; true = OK.
    // Without it nothing is ended and the start gives up.
    std::function<bool(const std::string& question)> askToTerminate;
};

class TSingleInstanceGuard {
public:
    static constexpr int kAnswerTimeoutMs = 2000;

    TSingleInstanceGuard(const std::string& applicationName, const std::string& folder);
    ~TSingleInstanceGuard();
    TSingleInstanceGuard(const TSingleInstanceGuard&) = delete;
    TSingleInstanceGuard& operator=(const TSingleInstanceGuard&) = delete;

    // True when this process may go on: it holds one of the first maxInstances
    // slots, or it ended a hung holder of the last slot after the question (OK).
    // False when the holder of the last slot answered (sent "close" with the
    // post flag, else "activate"). Cancel ends this process with exit code 0.
    // maxInstances above 100 raises "Maxinstances cannot exceed 100".
    bool claim(const TInstanceHooks& hooks, int maxInstances, bool postFlag);
    // The slot held, -1 when none.
    int slot() const { return slot_; }

private:
    class Server;
    std::string slotPath(int slot, const char* suffix) const;
    bool tryLock(int slot);
    void serve(int slot, const TInstanceHooks& hooks);
    bool askHolder(int slot, const std::string& request) const;
    int holderPid(int slot) const;

    std::string base_;  // folder + "JQ_" + name
    int lockFd_ = -1;
    int slot_ = -1;
    TManagedThreadPtr<Server> server_;
};

}  // namespace mosaro
