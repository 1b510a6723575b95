/*
 * Starts, stops and disposes of FTP sync runs, keeping the current one in current_ and those
 * awaiting their join in retired_. A run that ends queues a notice carrying its number;
 * threadFinished handles it on the main thread, retires the run, tells the listener and then joins
 * what can be joined. Stopping moves a run to retired_ without waiting for it.
 */
#include "revErerController.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "logHandler.h"
#include "revErerThread.h"
#include "threadSynchronizer.h"
#include "vrxSettings.h"
#include "win32Error.h"

namespace mosaro {

TREVErerController::TREVErerController(IThreadNotifiable* listener, std::string programFolder)
    : listener_(listener),
      programFolder_(std::move(programFolder)),
      self_(std::make_shared<TREVErerController*>(this)) {
    getLog().finest("Created FTP controller object");
}

TREVErerController::~TREVErerController() {
    // Goes first: notices still queued hold a weak pointer to self_ and now find it expired.
    self_.reset();
    stopSync();
    std::vector<Run> runs;
    {
        std::lock_guard g(lock_);
        runs.swap(retired_);
    }
    for (Run& run : runs) run.thread->stopAndFree(true, 0);
}

void TREVErerController::prepareTempFolder() {
    std::string folder = getSettings().getVRXRoot() + "tmp";
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw Win32Exception(ec.value(), ec.message() + ": " + folder);
}

bool TREVErerController::startSync(bool quiet, bool debug) {
    joinEndedRuns();
    if (current_.thread) {
        getLog().finest("FTP Sync thread already running at last poll interval, skipping");
        return false;
    }
    getLog().finest("FTP Sync thread starting");
    prepareTempFolder();
    std::weak_ptr<TREVErerController*> self = self_;
    // The notice carries a number because a freed thread's address may be reused by a later run.
    std::uint64_t id = ++lastId_;
    auto onEnd = [self, id](TREVErerThread*) {
        threadSynchronizer().queue(nullptr, [self, id] {
            if (auto controller = self.lock()) (*controller)->threadFinished(id);
        });
    };
    // The thread starts inside its constructor and may end before current_ is set. Its notice
    // still waits for the main thread, which is busy here.
    auto* thread = new TREVErerThread(TSyncRunSettings::from(getSettings(), programFolder_), debug, quiet, onEnd);
    std::lock_guard g(lock_);
    current_ = Run{thread, id, false};
    return true;
}

void TREVErerController::stopSync() {
    std::lock_guard g(lock_);
    if (!current_.thread) return;
    getLog().finest("Stopping FTP sync thread");
    current_.thread->endRun();
    retired_.push_back(current_);
    current_ = Run{};
}

bool TREVErerController::isRunning() const {
    std::lock_guard g(lock_);
    return current_.thread && current_.thread->isRunning();
}

void TREVErerController::threadFinished(std::uint64_t id) {
    TREVErerThread* thread = nullptr;
    {
        std::lock_guard g(lock_);
        // A late notice of a run already stopped leaves the current run alone.
        if (current_.thread && current_.id == id) {
            retired_.push_back(current_);
            current_ = Run{};
        }
        for (Run& run : retired_)
            if (run.id == id) {
                run.noticed = true;
                thread = run.thread;
            }
    }
    // Called after lock_ is released, as a listener asking isRunning would lock it twice, and
    // before the join that frees the thread.
    if (thread && listener_) listener_->threadFinished(thread, thread->getResult());
    joinEndedRuns();
}

void TREVErerController::joinEndedRuns() {
    std::vector<Run> ended;
    {
        std::lock_guard g(lock_);
        // Both conditions are needed: the notice is sent from inside execute(), so the thread may
        // still be finishing when it is handled. Such a run stays in retired_ for a later call.
        auto split = std::stable_partition(retired_.begin(), retired_.end(),
                                           [](const Run& run) { return !(run.noticed && run.thread->isFinished()); });
        ended.assign(split, retired_.end());
        retired_.erase(split, retired_.end());
    }
    for (Run& run : ended) run.thread->stopAndFree(true, 0);
}

}  // namespace mosaro
