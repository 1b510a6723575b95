#pragma once
// At most one FTP synchronisation run at a time. Runs on the program's main
// thread (the one serving the call queue); isRunning may be asked from any
// thread. The controller owns every run it started: a stopped run is told to
// end and is joined later, at the latest when the controller is destroyed.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "managedThread.h"

namespace mosaro {

class TREVErerThread;

class TREVErerController {
public:
    // listener is told, on the main thread, when a run has ended; it must
    // outlive the controller. programFolder ends in "/".
    TREVErerController(IThreadNotifiable* listener, std::string programFolder);
    // Ends a run under way (its tool included) and joins every run.
    ~TREVErerController();
    TREVErerController(const TREVErerController&) = delete;
    TREVErerController& operator=(const TREVErerController&) = delete;

    // VRXRoot + "tmp", with missing parents; raises Win32Exception on failure.
    void prepareTempFolder();
    // True when this call started a new run; false when one is referenced.
    bool startSync(bool quiet, bool debug);
    void stopSync();
    bool isRunning() const;
    // The end notice of run number id, queued by the run for the main thread.
    void threadFinished(std::uint64_t id);

private:
    struct Run {
        TREVErerThread* thread = nullptr;
        std::uint64_t id = 0;
        bool noticed = false;  // its end notice has been handled: it may be joined
    };
    void joinEndedRuns();

    IThreadNotifiable* listener_;
    std::string programFolder_;
    mutable std::mutex lock_;   // current_ and retired_, for isRunning on other threads
    Run current_;               // thread == nullptr: none referenced
    std::vector<Run> retired_;  // told to end or ended, not yet joined
    std::uint64_t lastId_ = 0;
    // Queued end notices hold it weakly, so a notice never reaches a destroyed controller.
    std::shared_ptr<TREVErerController*> self_;
};

}  // namespace mosaro
