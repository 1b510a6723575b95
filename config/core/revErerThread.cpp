/*
 * Runs the sync tool for the configured profiles on a worker thread and reports the end through
 * onEnd_. execute() wraps runProfiles, which builds a command per existing profile and hands it to
 * runSyncTool to start and watch. The running process is published in process_ under processLock_,
 * so endRun can reach it from another thread.
 */
#include "revErerThread.h"

#include <filesystem>
#include <system_error>

#include "exceptions.h"
#include "logHandler.h"
#include "syncToolProcess.h"

namespace mosaro {

TREVErerThread::TREVErerThread(TSyncRunSettings run, bool debug, bool quiet, std::function<void(TREVErerThread*)> onEnd)
    : run_(std::move(run)), debug_(debug), quiet_(quiet), onEnd_(std::move(onEnd)) {
    getLog().finest("Created a new FTP Sync thread");
    // Comes last, since the new thread may at once read the members set above.
    start();
}

TREVErerThread::~TREVErerThread() { getLog().finest("About to destroy FTP Sync thread"); }

void TREVErerThread::endRun() {
    std::shared_ptr<TSyncToolProcess> process;
    {
        std::lock_guard g(processLock_);
        // The copy keeps the process object alive even if the sync thread drops process_
        // meanwhile.
        process = process_;
    }
    if (process && process->terminate()) getLog().finest("Terminated syncer process");
    getLog().finest("Leaving FTP sync thread");
    // Also covers a tool started but not yet published in process_: the watch loop sees the
    // request and ends it.
    requestStop();
    wakeUp();
}

void TREVErerThread::execute() {
    try {
        runProfiles();
    } catch (...) {
        if (onEnd_) onEnd_(this);
        throw;
    }
    // Outside the try block, so an exception from onEnd_ itself does not cause a second notice.
    if (onEnd_) onEnd_(this);
}

void TREVErerThread::runProfiles() {
    getLog().finest("Entered FTP Sync thread execute");
    if (run_.files.empty()) return;
    getLog().finestFmt("There are %u defined profile files", run_.files.size());
    for (const std::string& name : run_.files) {
        std::string profile = run_.profilePath(name);
        std::error_code ec;
        if (std::filesystem::is_regular_file(profile, ec)) {
            std::vector<std::string> argv = syncToolCommand(run_, quiet_, debug_, name);
            getLog().finestFmt("About to execute sync command \"%s\"", commandLineText(argv));
            runSyncTool(argv);
        } else {
            getLog().statusFmt("Skipping FTP sync as \"%s\" missing. Please run the configuration program", profile);
        }
        if (terminated()) break;
    }
}

std::string TREVErerThread::outputPath() const {
    std::string folder = run_.configDir + "logs/sync";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Without a folder the empty path sends the output to /dev/null and the sync still runs.
    if (!std::filesystem::is_directory(folder, ec)) return "";
    return folder + "/ftpsync-output.txt";
}

void TREVErerThread::runSyncTool(const std::vector<std::string>& argv) {
    std::shared_ptr<TSyncToolProcess> process;
    try {
        process = std::make_shared<TSyncToolProcess>(argv, outputPath());
    } catch (const std::exception& e) {
        getLog().warningFmt("The FTP sync tool could not be started: %s", e.what());
        // Only this profile is given up; the loop in runProfiles goes on to the next.
        return;
    }
    {
        std::lock_guard g(processLock_);
        process_ = process;
    }
    while (!process->waitExit(0)) {
        if (terminated()) break;
        try {
            sleep(kPollMs);
        } catch (const InterruptedException&) {
            getLog().finest("Sync thread was interrupted");
            break;
        }
    }
    if (!process->exited()) {
        // Reached when the loop was left early; it returns once the tool is reaped, so no child
        // outlives its run.
        process->end(kToolGraceMs);
    } else if (process->waitStatus() != 0 && !terminated()) {
        getLog().warningFmt("The FTP sync tool ended with %s", describeWaitStatus(process->waitStatus()));
    }
    std::lock_guard g(processLock_);
    process_.reset();
}

}  // namespace mosaro
