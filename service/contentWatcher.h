#pragma once
// The content-folder watcher: keeps the TOC maker's package map in step with
// the content folder. A file is read once its writer has closed it or moved
// it in (a burst of changes is taken together), or after a bound for writers
// that never close; the files of a pass are read on several threads. Folders
// are scanned when they appear, and each pass ends with a commit to the
// maker, which wakes it when the map has changed.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "directoryChanges.h"
#include "managedThread.h"
#include "orderedMap.h"
#include "packageReaders.h"
#include "threadEvent.h"
#include "timeUtils.h"
#include "vodPackage.h"

namespace mosaro {

class TXmlMaker;

struct TXmlReadJob {
    std::string path;
    std::int64_t dueTime = 0;    // local milliseconds: not read before
    std::int64_t firstTime = 0;  // local milliseconds of the first notification
};

// Its private state belongs to the watcher thread; the members below say
// when they may be called from elsewhere.
class TLocalFileWatcher : public TManagedThread {
public:
    // Raises Win32Exception with the system's text when the content folder
    // (the maker's settings' contentFolder) cannot be opened.
    explicit TLocalFileWatcher(TXmlMaker& maker, Clock& clock = systemClock());
    ~TLocalFileWatcher() override;
    const char* className() const noexcept override { return "TLocalFileWatcher"; }

    // Before start: tests replace how packages are built. The factory is
    // called from several threads at once unless setReaderThreads(1).
    void setPackageFactory(TPackageFactory factory) { factory_ = std::move(factory); }
    // Before start: how long a file that is written but not closed must be
    // quiet before it is read.
    void setQuietPeriodMs(int ms) { quietMs_ = ms; }
    // Before start: how many threads read the files of a pass.
    void setReaderThreads(int threads) { readerThreads_ = std::max(1, threads); }
    // Tests, any thread: the next collect behaves as after a queue overflow.
    void injectOverflow() {
        overflowRequested_ = true;
        wakeEvent_.set();
    }

    // Any thread.
    void wakeUp() override;

    // Counters for tests and benchmarks (read from other threads).
    int packagesRead() const { return packagesRead_.load(); }
    int scansDone() const { return scans_.load(); }

protected:
    void execute() override;

private:
    void runLoop();
    void collect();
    void handle(const TChangeNotification& n);
    void considerFile(const std::string& name, bool settled);
    void dropPackage(const std::string& name);
    void removePath(const std::string& name);
    void scanFolder(const std::string& name);
    // Re-dates the folders changed since the last call in the store's folder list.
    void refreshFolders();
    void readPass();
    void applyRead(std::list<TXmlReadJob>::iterator job, TPackageRead& read);
    void dropJob(std::list<TXmlReadJob>::iterator job);
    void waitForChanges();
    bool isDirectory(const std::string& key) const;
    std::int64_t nowMs() { return clock_.nowLocalUnixMillis().value; }

    TXmlMaker& maker_;  // its package map is changed through its own members only
    Clock& clock_;
    std::string contentFolder_;
    TPackageFactory factory_;
    int quietMs_ = 1200;
    int readerThreads_ = defaultReaderThreads();
    std::unique_ptr<TDirectoryChanges> changes_;
    std::deque<TChangeNotification> notifications_;
    // In the order made; removal anywhere is cheap, as large scans need.
    std::list<TXmlReadJob> readJobs_;
    std::unordered_map<std::string, std::list<TXmlReadJob>::iterator> jobIndex_;
    std::string pendingOldName_;
    std::set<std::string> foldersToRefresh_;
    TEvent wakeEvent_{TEvent::Reset::Auto};       // set from any thread
    std::atomic<bool> overflowRequested_{false};  // set from any thread
    std::atomic<int> packagesRead_{0};
    std::atomic<int> scans_{0};
};

}  // namespace mosaro
