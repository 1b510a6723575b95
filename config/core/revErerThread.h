#pragma once
// One FTP synchronisation run: the tool once per profile, in list order,
// each watched every 150 ms until it ends or the run is told to stop.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "managedThread.h"
#include "syncRunSettings.h"

namespace mosaro {

class TSyncToolProcess;

class TREVErerThread : public TManagedThread {
public:
    // onEnd runs on the sync thread when the run is over; it must only hand
    // the news on (the controller queues it for the main thread).
    TREVErerThread(TSyncRunSettings run, bool debug, bool quiet, std::function<void(TREVErerThread*)> onEnd);
    ~TREVErerThread() override;
    const char* className() const noexcept override { return "TREVErerThread"; }

    // Any thread: terminates the tool under way, stops the run before its
    // next profile and wakes it. The thread ends the tool's process group
    // (a grace of kToolGraceMs, then SIGKILL) and reaps it.
    void endRun();

    static constexpr int kPollMs = 150;
    static constexpr int kToolGraceMs = 2000;

protected:
    void execute() override;

private:
    void runProfiles();
    void runSyncTool(const std::vector<std::string>& argv);
    std::string outputPath() const;

    TSyncRunSettings run_;
    bool debug_;
    bool quiet_;
    std::function<void(TREVErerThread*)> onEnd_;
    std::mutex processLock_;
    std::shared_ptr<TSyncToolProcess> process_;
};

}  // namespace mosaro
