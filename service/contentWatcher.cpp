/*
 * Keeps the maker's package map in step with the content folder. One loop collects change records,
 * turns them into removals or read jobs, reads the due files in parallel, commits the result and
 * then waits for a change, a due job or a wake-up. Each start of the loop and each lost record
 * queues a rescan of the whole folder, which makes up for whatever was missed. Jobs live in a list
 * with an index of iterators by key; the two must change together.
 */
#include "contentWatcher.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "exceptions.h"
#include "filePaths.h"
#include "findFiles.h"
#include "logHandler.h"
#include "textUtils.h"
#include "tocDialects.h"
#include "win32Error.h"
#include "xmlMaker.h"

namespace mosaro {

namespace {

// Checked between chunks only, so a pass may run longer by the chunk in hand.
constexpr std::int64_t kPassBudgetMs = 2000;
constexpr std::int64_t kLockedGiveUpMs = 120000;
// A file that fails to parse this soon after its last change is taken as
// still being written.
constexpr std::int64_t kStillWritingMs = 2000;
constexpr int kPendingWaitMs = 1000;
constexpr int kCollectEvery = 64;  // scan entries between collects
// A closed file waits this long, so a burst of changes is read in one pass.
constexpr int kCoalesceMs = 5;
// Files read in parallel between two looks at the pass budget.
constexpr std::size_t kReadChunk = 2048;

TLogHandler* log() { return hasLog() ? &getLog() : nullptr; }

// Keys use backslashes and the content folder itself is the empty key: "a" and "b.xml" give
// "a\b.xml", "" and "b.xml" give "b.xml".
std::string childKey(const std::string& folder, const std::string& rel) {
    return folder.empty() ? rel : folder + "\\" + rel;
}

// A folder key as the folder list names it.
std::string folderListName(std::string key) {
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

}  // namespace

TLocalFileWatcher::TLocalFileWatcher(TXmlMaker& maker, Clock& clock)
    : maker_(maker), clock_(clock), contentFolder_(maker.settings().contentFolder) {
    std::error_code ec;
    // A path that exists but is no folder leaves ec clear, so ENOENT is put in its place.
    if (!std::filesystem::is_directory(contentFolder_, ec)) throw Win32Exception(ec ? ec.value() : ENOENT);
    TContentSettingsPtr settings = maker.settingsPtr();
    // The reader function holds its own share of the settings, so it needs neither the watcher nor
    // the maker while it runs on other threads.
    factory_ = [settings](const std::string& key) { return readPackage(key, settings); };
    setPriority(2);
}

TLocalFileWatcher::~TLocalFileWatcher() = default;

void TLocalFileWatcher::wakeUp() {
    if (auto* l = log()) l->status("Localfilewatcher interrupted");
    // Ends a poll in waitForChanges(), which watches this event beside the change records.
    wakeEvent_.set();
    TManagedThread::wakeUp();
}

void TLocalFileWatcher::execute() {
    // Failures never end the watcher: it sets its watches up again and
    // rescans, so the map cannot go stale until a restart.
    while (!terminated()) {
        try {
            runLoop();
        } catch (const InterruptedException&) {
            if (terminated()) return;
        } catch (const std::exception& e) {
            if (auto* l = log()) l->warningFmt("Error while watching for changes to files: %s", std::string(e.what()));
        }
        // The old watches go before the pause; runLoop() opens new ones and rescans, so changes in
        // between are still found.
        changes_.reset();
        try {
            sleep(1000);
        } catch (const InterruptedException&) {
            return;
        }
    }
}

void TLocalFileWatcher::runLoop() {
    try {
        changes_ = std::make_unique<TDirectoryChanges>(contentFolder_);
    } catch (const std::exception& e) {
        if (auto* l = log())
            l->warningFmt("Cannot open %s to look for changes to files: %s", contentFolder_, std::string(e.what()));
        // Already logged above, so this type is used to reach the pause in execute() without a
        // second warning. The folder is tried again after a second.
        throw InterruptedException("");
    }
    // Records left from a broken run are dropped, as the full scan queued next covers them.
    notifications_.clear();
    notifications_.push_back({std::string(), ckRenamedNew});  // scan everything
    while (!terminated()) {
        collect();
        while (!notifications_.empty() && !terminated()) {
            // Taken off the queue before it is handled: a scan inside handle() calls collect(),
            // which appends to the same queue.
            TChangeNotification n = std::move(notifications_.front());
            notifications_.pop_front();
            handle(n);
        }
        refreshFolders();
        readPass();
        // One commit for the whole pass, after folders and packages are both up to date.
        maker_.commit();
        waitForChanges();
    }
}

void TLocalFileWatcher::collect() {
    bool ok = false;
    // The exchange clears the request as it is read, so each request causes one overflow.
    if (overflowRequested_.exchange(false)) changes_->injectOverflow();
    try {
        ok = changes_->collect(notifications_);
    } catch (const std::exception& e) {
        if (auto* l = log()) l->warningFmt("Error reading directory changes: %s", std::string(e.what()));
    }
    if (ok) return;
    if (auto* l = log()) l->status("Attempting to reset and rescan after event overflow");
    sleep(1000);
    // A failed or overflowed read may have lost records, so a rescan of everything is queued. It
    // is not run here, since collect() may itself be called from within a scan.
    notifications_.push_back({std::string(), ckRenamedNew});
}

void TLocalFileWatcher::waitForChanges() {
    if (terminated()) return;
    // Waits without limit when no job is pending.
    int timeout = -1;
    if (!readJobs_.empty()) {
        std::int64_t earliest = INT64_MAX;
        for (const TXmlReadJob& job : readJobs_) earliest = std::min(earliest, job.dueTime);
        // A job due in 5 ms waits 5, an overdue one 1, and one due in 30 seconds 1000, after which
        // the loop looks again.
        timeout = static_cast<int>(std::clamp<std::int64_t>(earliest - nowMs(), 1, kPendingWaitMs));
    }
    pollfd fds[2] = {{changes_->fd(), POLLIN, 0}, {wakeEvent_.fd(), POLLIN, 0}};
    const int r = ::poll(fds, 2, timeout);
    if (r < 0 && errno != EINTR) throw Exception("Error waiting for event");
    if (r > 0 && (fds[1].revents & POLLIN)) wakeEvent_.wait(0);
    // Leaves runLoop() at once; execute() sees that the thread is terminated and returns.
    if (terminated()) throw InterruptedException("");
}

bool TLocalFileWatcher::isDirectory(const std::string& key) const {
    return wideDirectoryExists(contentFolder_ + packageKeyToPath(key));
}

void TLocalFileWatcher::handle(const TChangeNotification& n) {
    // Judged by what is on disk now, not by the record, so a path that has vanished meanwhile
    // counts as a file.
    const bool dir = isDirectory(n.name);
    if (auto* l = log()) l->finestFmt("notification: %s: %s", std::string(changeKindName(n.kind)), n.name);
    switch (n.kind) {
        case ckAdded:
            pendingOldName_.clear();
            dir ? scanFolder(n.name) : considerFile(n.name, n.settled);
            break;
        case ckRemoved:
            pendingOldName_.clear();
            removePath(n.name);
            break;
        case ckModified:
            pendingOldName_.clear();
            if (dir) {
                // Collected in a set, so many changes in one folder cost a single refresh in the
                // pass.
                foldersToRefresh_.insert(n.name);
                maker_.markFolderTreeChanged();
            } else {
                considerFile(n.name, n.settled);
            }
            break;
        case ckRenamedOld:
            // Only remembered here; the old packages go when the ckRenamedNew record follows. An
            // added, removed or modified record in between clears the name.
            pendingOldName_ = n.name;
            break;
        case ckRenamedNew:
            if (!pendingOldName_.empty()) {
                if (dir) {
                    // The old key goes first, with everything below it; the scan then queues the
                    // files under their new keys.
                    removePath(pendingOldName_);
                    scanFolder(n.name);
                } else {
                    dropPackage(pendingOldName_);
                    considerFile(n.name, true);
                }
                pendingOldName_.clear();
            } else {
                // No old name: the item is treated as new. The rescan requests also come this way,
                // with the empty key.
                dir ? scanFolder(n.name) : considerFile(n.name, true);
            }
            break;
        default:
            break;
    }
}

void TLocalFileWatcher::considerFile(const std::string& name, bool settled) {
    if (!isPackageKey(name)) return;
    const std::int64_t now = nowMs();
    // A file still open for writing waits until it is closed or quiet.
    const std::int64_t due = now + (settled ? kCoalesceMs : quietMs_);
    if (auto it = jobIndex_.find(name); it != jobIndex_.end()) {
        // A further change only moves the due time. firstTime stays, so the time limit in
        // applyRead() counts from the first change.
        it->second->dueTime = due;
        return;
    }
    readJobs_.push_back(TXmlReadJob{name, due, now});
    // List iterators stay valid while other jobs are added or erased, which lets the index keep
    // them.
    jobIndex_.emplace(name, std::prev(readJobs_.end()));
    if (auto* l = log()) l->finer("added/modified file: " + name);
}

void TLocalFileWatcher::dropPackage(const std::string& name) {
    const bool deleted = maker_.removePackage(name);
    // The job goes even when the map held no package, or the vanished file would still be read.
    if (auto it = jobIndex_.find(name); it != jobIndex_.end()) {
        readJobs_.erase(it->second);
        jobIndex_.erase(it);
    }
    if (!deleted) return;
    if (auto* l = log()) l->finer("removed file: " + name);
}

void TLocalFileWatcher::removePath(const std::string& name) {
    if (!isRelevantKey(name)) return;
    if (auto* l = log()) l->finest("removed file/folder: " + name);
    const std::vector<std::string> removed = maker_.removePackages(name);
    // The empty key stands for the whole content folder, which has no entry of its own in the
    // folder list.
    if (!name.empty()) maker_.store().removeFolders(folderListName(name));
    for (auto it = readJobs_.begin(); it != readJobs_.end();) {
        if (isKeyAtOrBelow(it->path, name)) {
            // Erased before the job, because the key is read from the job itself.
            jobIndex_.erase(it->path);
            it = readJobs_.erase(it);
        } else {
            ++it;
        }
    }
    if (auto* l = log())
        for (const std::string& key : removed) l->finer("removed file: " + key);
    maker_.markFolderTreeChanged();
}

void TLocalFileWatcher::scanFolder(const std::string& name) {
    if (!isRelevantKey(name)) return;
    auto* l = log();
    if (l) l->finest("Scanning subdir: " + name);
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::int64_t>> folders;
    try {
        // Pending change records are collected during the listing, so a long
        // scan cannot let the kernel queue overflow.
        auto found = TFindFiles::CreateFiltered(
            contentFolder_ + packageKeyToPath(name), true, true,
            [](const std::string& entry, bool isFolder) {
                // Tested before isFolder, so folders with these endings are left out as well as
                // files.
                if (endsWith(entry, ".files") || endsWith(entry, ".PART")) return false;
                return isFolder || endsWith(entry, ".xml");
            },
            "*",
            [this](const std::string&, int count, std::int64_t) {
                if (count % kCollectEvery == 0) collect();
                return !terminated();
            });
        // A listing cut short must not go further: replaceAll() below would drop the packages of
        // files not yet listed.
        if (terminated()) throw InterruptedException("");
        for (const auto& e : found->files()) {
            if (!e.value->isDirectory())
                files.push_back(childKey(name, e.key));
            else
                folders.emplace_back(folderListName(childKey(name, e.key)), e.value->getModifiedTime().value);
        }
    } catch (const Win32Exception& e) {
        if (l) l->warningFmt("Cannot scan %s: %s", name, std::string(e.what()));
        // The map and the folder list stay as they were when the listing fails.
        return;
    }
    if (l) l->finest("Subdir unlocked: " + name);
    maker_.store().putFolders(folders, name.empty());
    // The listing names what lies below the folder, so the folder's own time is brought in by
    // refreshFolders().
    if (!name.empty()) foldersToRefresh_.insert(name);
    if (name.empty()) {
        // A whole rescan (start, overflow, reset) also drops what vanished unseen.
        maker_.replaceAll(std::set<std::string>(files.begin(), files.end()));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        considerFile(files[i], true);
        if (i % kCollectEvery == 0) collect();
    }
    maker_.markFolderTreeChanged();
    ++scans_;
    if (l) l->finest("Finished scanning subdir: " + name);
}

void TLocalFileWatcher::dropJob(std::list<TXmlReadJob>::iterator job) {
    jobIndex_.erase(job->path);
    readJobs_.erase(job);
}

// One new folder list for however many folders a burst of changes touched.
void TLocalFileWatcher::refreshFolders() {
    std::vector<std::pair<std::string, std::int64_t>> folders;
    // The set is emptied first; folders added later wait for the next pass.
    for (const std::string& key : std::exchange(foldersToRefresh_, {})) {
        if (key.empty() || !isRelevantKey(key)) continue;
        // Real folders only, as the scans list them; a vanished one is removed next.
        struct stat st {};
        if (::lstat((contentFolder_ + packageKeyToPath(key)).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // Milliseconds since the epoch: 12 s and 345678901 ns give 12345.
        folders.emplace_back(folderListName(key),
                             std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    }
    // Also after a change of rights only: the folder tree is kept while the list stays.
    if (!folders.empty()) maker_.store().putFolders(folders, false);
}

void TLocalFileWatcher::readPass() {
    const std::int64_t start = nowMs();
    // From the newest job to the oldest, as the map has always been fed.
    std::vector<std::list<TXmlReadJob>::iterator> due;
    for (auto it = readJobs_.end(); it != readJobs_.begin();) {
        --it;
        // Iterators are kept across the pass. This holds because applyRead() erases no job but its
        // own.
        if (it->dueTime <= start) due.push_back(it);
    }
    for (std::size_t at = 0; at < due.size() && !terminated(); at += kReadChunk) {
        // 5000 due jobs are read as 2048, 2048 and 904.
        const std::size_t end = std::min(due.size(), at + kReadChunk);
        std::vector<std::string> keys;
        keys.reserve(end - at);
        for (std::size_t i = at; i < end; ++i) keys.push_back(due[i]->path);
        std::vector<TPackageRead> reads =
            readPackagesInParallel(keys, factory_, readerThreads_, [this] { return terminated(); });
        // The results stand in the order of the keys, so reads[i - at] belongs to due[i].
        for (std::size_t i = at; i < end; ++i) applyRead(due[i], reads[i - at]);
        // The remaining jobs stay overdue. After the commit, waitForChanges() waits 1 ms at most
        // and the next pass goes on with them.
        if (nowMs() - start > kPassBudgetMs) break;
    }
}

void TLocalFileWatcher::applyRead(std::list<TXmlReadJob>::iterator job, TPackageRead& read) {
    if (read.package) {
        maker_.putPackage(job->path, std::move(read.package));
        ++packagesRead_;
        dropJob(job);
        return;
    }
    // The job stays in the list with its due time unchanged.
    if (read.error.empty()) return;  // not read: stopped
    const std::string path = job->path;
    const std::int64_t now = nowMs();
    const std::string& text = read.error;
    bool stillWriting = containsText(text, "being used by another process");
    if (!stillWriting) {
        try {
            // If the status cannot be read, for instance because the file is gone, stillWriting
            // stays false and the job is dropped.
            const FileStatus st = statFile(contentFolder_ + packageKeyToPath(path));
            // A file changed 1.5 s ago is tried again; one changed 2 s ago or earlier counts as
            // faulty.
            stillWriting = clock_.nowUtcUnixMillis().value - st.modifiedUnixMillis() < kStillWritingMs;
        } catch (const std::exception&) {
        }
    }
    auto* l = log();
    if (!stillWriting) {
        if (l) l->warning("Reading xml: " + text);
        // The map keeps what it had for this key; a later change of the file queues a new job.
        dropJob(job);
    } else if (job->firstTime + kLockedGiveUpMs < now) {
        if (l) l->warning("Abandoning attempts to read " + path + ": locked for 2 minutes");
        dropJob(job);
    } else {
        if (l) l->finest(path + " still locked. Will retry in 2s");
        // The job keeps its place and firstTime, so repeated failures end at the limit above.
        job->dueTime = now + kPendingWaitMs;
    }
}

}  // namespace mosaro
