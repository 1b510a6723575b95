#pragma once
// Change notifications for a whole folder tree on inotify, in the action
// codes the content watcher works with: 1 added, 2 removed, 3 modified,
// 4 renamed (old name), 5 renamed (new name). Names are package keys
// (relative paths with "\"). One watch per directory; directories whose
// names end in ".files" or ".PART" are not watched.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

struct inotify_event;

#include "fileHandle.h"

namespace mosaro {

struct TChangeNotification {
    std::string name;
    std::int32_t kind = 0;
    // The writer is done with the file: it was closed after writing or moved in.
    bool settled = false;
};

enum TChangeKind : std::int32_t {
    ckAdded = 1,
    ckRemoved = 2,
    ckModified = 3,
    ckRenamedOld = 4,
    ckRenamedNew = 5,
};

// "Added", "Removed", ... ("" for an unknown kind).
const char* changeKindName(std::int32_t kind);

class TDirectoryChanges {
public:
    // Watches root (a directory path ending in "/") and every directory below
    // it. Win32Exception with the system's text when root cannot be watched.
    explicit TDirectoryChanges(std::string root);
    ~TDirectoryChanges();
    TDirectoryChanges(const TDirectoryChanges&) = delete;
    TDirectoryChanges& operator=(const TDirectoryChanges&) = delete;

    // Readable while records wait.
    int fd() const { return fd_.get(); }
    // Appends the records that wait, without blocking. Returns false when the
    // kernel dropped records (queue overflow): the watches are then set up
    // anew and the caller must rescan the whole tree.
    bool collect(std::deque<TChangeNotification>& out);
    // Watches the directory of a key ("" for root) and everything below it.
    void watchTree(const std::string& key);
    int watchCount() const { return static_cast<int>(paths_.size()); }

    // Tests: the next collect behaves as after a queue overflow.
    void injectOverflow() { injectedOverflow_ = true; }

private:
    void addWatch(const std::string& key);
    void forgetTree(const std::string& key);
    void renameTree(const std::string& oldKey, const std::string& newKey);
    void resetWatches();
    std::string keyFor(int wd, const char* name, bool& valid) const;

    struct PendingMove {
        std::string key;
        bool isDir;
        std::size_t index;  // of its placeholder in the records
    };
    // What one collect has read, before the moves are paired up.
    struct Batch {
        std::vector<TChangeNotification> records;
        std::unordered_map<std::uint32_t, PendingMove> moves;
        bool overflow = false;
    };
    void translate(const inotify_event& ev, Batch& batch);
    void translateEntry(const inotify_event& ev, const std::string& key, Batch& batch);

    std::string root_;
    FileHandle fd_;
    std::unordered_map<int, std::string> paths_;  // wd -> directory key
    std::unordered_map<std::string, int> wds_;    // directory key -> wd
    bool injectedOverflow_ = false;
    bool warnedNoSpace_ = false;
};

// Relevance tests on keys, exact case.
bool isPackageKey(const std::string& key);
bool isRelevantKey(const std::string& key);
// The key is folderKey itself or lies below it.
bool isKeyAtOrBelow(const std::string& key, const std::string& folderKey);

}  // namespace mosaro
