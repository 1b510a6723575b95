/*
 * Turns raw inotify events into change records keyed by package key. Watches are made per
 * directory, and two maps tie each watch number to its key, since an event carries only the number
 * and a bare name. A collect drains the queue into a batch, pairs the two halves of a move by
 * their cookie, keeps the maps in step with folders that come, go or are renamed, and then hands
 * the records over in order. After an overflow the watches are rebuilt from nothing and the caller
 * has to rescan.
 */
#include "directoryChanges.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "filePaths.h"
#include "findFiles.h"
#include "logHandler.h"
#include "textUtils.h"
#include "win32Error.h"

namespace mosaro {

namespace {

// IN_ONLYDIR makes adding a watch fail if the name is no longer a directory, and IN_EXCL_UNLINK
// silences files that were unlinked but are still held open.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// The root's key is empty, so its entries get no leading backslash: "" and "a" give "a", "a" and
// "b" give "a\b".
std::string joinKey(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "\\" + name; }

bool isExcludedDirName(const std::string& name) { return endsWith(name, ".files") || endsWith(name, ".PART"); }

void warn(const std::string& text) {
    if (hasLog()) getLog().warning(text);
}

}  // namespace

const char* changeKindName(std::int32_t kind) {
    switch (kind) {
        case ckAdded:
            return "Added";
        case ckRemoved:
            return "Removed";
        case ckModified:
            return "Modified";
        case ckRenamedOld:
            return "Renamed: old name";
        case ckRenamedNew:
            return "Renamed: new name";
        default:
            return "";
    }
}

bool isPackageKey(const std::string& key) {
    return endsWith(key, ".xml") && !containsText(key, ".files\\") && !containsText(key, ".PART\\");
}

// Unlike isPackageKey this takes keys of any ending, and it also rejects the excluded folder
// itself: "clip.files" fails here as "clip.files\x.xml" does.
bool isRelevantKey(const std::string& key) {
    return !endsWith(key, ".files") && !endsWith(key, ".PART") && !containsText(key, ".files\\") &&
           !containsText(key, ".PART\\");
}

// The added backslash keeps siblings apart: "a\b" lies below "a", "ab" does not.
bool isKeyAtOrBelow(const std::string& key, const std::string& folderKey) {
    return key == folderKey || startsWith(key, folderKey + "\\");
}

TDirectoryChanges::TDirectoryChanges(std::string root) : root_(withTrailingSlash(root)) {
    fd_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_.valid()) throw Win32Exception(errno);
    // The root is watched here first because addWatch passes over failures, while a missing root
    // has to raise. watchTree then adds it again, gets the same number from the kernel and enters
    // it in the maps.
    if (inotify_add_watch(fd_.get(), root_.c_str(), kWatchMask) < 0) throw Win32Exception(errno);
    watchTree("");
}

TDirectoryChanges::~TDirectoryChanges() = default;

void TDirectoryChanges::addWatch(const std::string& key) {
    const std::string path = root_ + packageKeyToPath(key);
    const int wd = inotify_add_watch(fd_.get(), path.c_str(), kWatchMask);
    if (wd < 0) {
        if (errno == ENOSPC && !warnedNoSpace_) {
            warnedNoSpace_ = true;
            warn("Cannot watch " + path + " for changes: the limit fs.inotify.max_user_watches is reached");
        }
        return;  // a folder removed meanwhile needs no watch
    }
    // The kernel returns the existing number when a directory is already watched, so the key it
    // had before must leave wds_ or two keys would share one watch.
    if (auto old = paths_.find(wd); old != paths_.end()) wds_.erase(old->second);
    paths_[wd] = key;
    wds_[key] = wd;
}

void TDirectoryChanges::watchTree(const std::string& key) {
    // Watched before it is listed, so nothing made meanwhile goes unseen.
    addWatch(key);
    try {
        auto folders = TFindFiles::CreateFiltered(
            root_ + packageKeyToPath(key), true, true,
            [](const std::string& name, bool isFolder) { return isFolder && !isExcludedDirName(name); });
        for (const auto& e : folders->files()) addWatch(joinKey(key, e.key));
    } catch (const Win32Exception&) {
        // A folder that cannot be listed, or is gone already, needs no more watches.
    }
}

void TDirectoryChanges::forgetTree(const std::string& key) {
    // Collected first, because erasing from paths_ inside the loop over it would invalidate the
    // iterator.
    std::vector<int> gone;
    for (const auto& [wd, path] : paths_)
        if (isKeyAtOrBelow(path, key)) gone.push_back(wd);
    for (int wd : gone) {
        // The kernel answers with IN_IGNORED, which translate ignores because the number is gone
        // from the maps by then.
        inotify_rm_watch(fd_.get(), wd);
        wds_.erase(paths_[wd]);
        paths_.erase(wd);
    }
}

// A watch follows the directory itself and not its name, so only the keys change: with "a" renamed
// to "b", "a\x" becomes "b" plus "\x".
void TDirectoryChanges::renameTree(const std::string& oldKey, const std::string& newKey) {
    for (auto& [wd, path] : paths_) {
        if (isKeyAtOrBelow(path, oldKey)) {
            wds_.erase(path);
            path = newKey + path.substr(oldKey.size());
            wds_[path] = wd;
        }
    }
}

void TDirectoryChanges::resetWatches() {
    // Closing the descriptor drops its watches and queued events. The old numbers mean nothing to
    // the new instance, so both maps are emptied as well.
    fd_.reset();
    paths_.clear();
    wds_.clear();
    fd_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_.valid()) throw Win32Exception(errno);
    watchTree("");
}

// An unknown number is normal: events can still be queued for a watch that forgetTree has removed.
std::string TDirectoryChanges::keyFor(int wd, const char* name, bool& valid) const {
    valid = false;
    auto it = paths_.find(wd);
    if (it == paths_.end()) return {};
    const auto part = pathToPackageKey(name);
    if (!part) {
        warn("Skipping a file name that holds \"\\\" or is not valid UTF-8 in " +
             (it->second.empty() ? std::string("the content folder") : it->second));
        return {};
    }
    valid = true;
    return joinKey(it->second, *part);
}

bool TDirectoryChanges::collect(std::deque<TChangeNotification>& out) {
    if (injectedOverflow_) {
        injectedOverflow_ = false;
        resetWatches();
        return false;
    }
    // One batch spans all the reads, so a move whose halves fall into different reads is still
    // paired.
    Batch batch;
    alignas(inotify_event) char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            throw Win32Exception(errno);
        }
        if (n == 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
            // len counts the padding after the name, so this lands exactly on the next event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            translate(*ev, batch);
        }
    }
    // Moves whose new name never came left the tree: their watches go too.
    for (const auto& [cookie, m] : batch.moves)
        if (m.isDir) forgetTree(m.key);
    // Kind 0 marks a removal that a rename pair has replaced.
    for (auto& n : batch.records)
        if (n.kind != 0) out.push_back(std::move(n));
    if (batch.overflow) {
        resetWatches();
        return false;
    }
    return true;
}

void TDirectoryChanges::translate(const inotify_event& ev, Batch& batch) {
    // Tested first, as an overflow event belongs to no watch.
    if (ev.mask & IN_Q_OVERFLOW) {
        batch.overflow = true;
        return;
    }
    if (ev.mask & IN_IGNORED) {
        if (auto it = paths_.find(ev.wd); it != paths_.end()) {
            wds_.erase(it->second);
            paths_.erase(it);
        }
        return;
    }
    if (ev.len == 0) {
        // The watched directory itself: only a change of its rights counts.
        if ((ev.mask & IN_ATTRIB) && (ev.mask & IN_ISDIR))
            if (auto it = paths_.find(ev.wd); it != paths_.end() && !it->second.empty())
                batch.records.push_back({it->second, ckModified});
        return;
    }
    bool valid = false;
    const std::string key = keyFor(ev.wd, ev.name, valid);
    if (valid) translateEntry(ev, key, batch);
}

void TDirectoryChanges::translateEntry(const inotify_event& ev, const std::string& key, Batch& batch) {
    auto& records = batch.records;
    const bool isDir = (ev.mask & IN_ISDIR) != 0;
    // keyFor has just found this number, so the lookup adds no entry.
    const std::string parent = paths_[ev.wd];
    bool entryChange = true;
    if (ev.mask & IN_CREATE) {
        if (isDir && !isExcludedDirName(ev.name)) watchTree(key);
        records.push_back({key, ckAdded});
    } else if (ev.mask & IN_DELETE) {
        records.push_back({key, ckRemoved});
    } else if (ev.mask & IN_MOVED_FROM) {
        batch.moves[ev.cookie] = {key, isDir, records.size()};
        records.push_back({key, ckRemoved});  // stays a removal unless its new name follows
    } else if (ev.mask & IN_MOVED_TO) {
        if (auto m = batch.moves.find(ev.cookie); m != batch.moves.end()) {
            const PendingMove from = m->second;
            batch.moves.erase(m);
            // Blanked and not erased, because other pending moves hold indexes into the records.
            records[from.index].kind = 0;  // replaced by the pair below
            if (from.isDir) renameTree(from.key, key);
            records.push_back({from.key, ckRenamedOld});
            records.push_back({key, ckRenamedNew, true});
        } else {
            // No first half in this batch, so the entry counts as new, and a folder needs watches
            // for its whole tree.
            if (isDir && !isExcludedDirName(ev.name)) watchTree(key);
            records.push_back({key, ckAdded, true});
        }
    } else if (ev.mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
        entryChange = false;
        if (!isDir) records.push_back({key, ckModified, (ev.mask & IN_CLOSE_WRITE) != 0});
    } else if (ev.mask & IN_ATTRIB) {
        entryChange = false;
        if (isDir) records.push_back({key, ckModified});
    } else {
        entryChange = false;
    }
    // A changed entry also changes its folder, so the parent is reported too, except for the root.
    if (entryChange && !parent.empty()) records.push_back({parent, ckModified});
}

}  // namespace mosaro
