/*
 * Holds the published TOC texts, the folder texts with their change times, and the folder list,
 * all behind one shared lock. Writers build a new text or map and swap in a shared pointer; a
 * reader copies the pointer and keeps its version however often the store changes afterwards.
 * Folder texts are renewed in a pass: beginFolderPass, setFolderText for each wanted folder, then
 * endFolderPass, which drops what was not set. Text changes stamp changeTime_; changes to the
 * folder list do not.
 */
#include "xmlStore.h"

#include <mutex>
#include <vector>

#include "exceptions.h"
#include "logHandler.h"

namespace mosaro {

namespace {

const TTocTextPtr& emptyText() {
    static const TTocTextPtr empty = std::make_shared<const std::string>();
    return empty;
}

// Called with no lock held: the log may be slow, readers must not wait for it.
void logFolderChange(std::int64_t time, const std::string& folder) {
    if (hasLog()) getLog().fineFmt("Folder changed at %d: %s", time, folder);
}

}  // namespace

// Every slot gets a non-null text, since setToc dereferences the stored pointer to compare.
TXmlStore::TXmlStore(Clock& clock) : clock_(clock), folders_(std::make_shared<const TFolderList>()) {
    tocs_.fill(emptyText());
}

void TXmlStore::setToc(TTocType type, std::string text) {
    checkCollectionIndex(type, tocs_.size());
    {
        std::shared_lock read(lock_);
        if (*tocs_[type] == text) return;
    }
    // The string is allocated before the write lock is taken, so readers wait just for the pointer
    // swap and the stamp.
    auto published = std::make_shared<const std::string>(std::move(text));
    std::unique_lock write(lock_);
    tocs_[type] = std::move(published);
    changeTime_ = clock_.nowUtcUnixMillis().value;
}

TTocSnapshot TXmlStore::getToc(TTocType type) const {
    checkCollectionIndex(type, tocs_.size());
    std::shared_lock read(lock_);
    return {tocs_[type], UtcUnixMillis(changeTime_)};
}

UtcUnixMillis TXmlStore::getChangeTime() const {
    std::shared_lock read(lock_);
    return UtcUnixMillis(changeTime_);
}

void TXmlStore::beginFolderPass() {
    std::unique_lock write(lock_);
    folderTexts_.clearMarks();
}

// An unchanged text leaves the folder time and the store time alone, but the folder is still
// marked, as endFolderPass would otherwise drop it.
void TXmlStore::setFolderText(const std::string& folder, std::string text) {
    bool same = false;
    {
        std::shared_lock read(lock_);
        const auto* e = folderTexts_.find(folder);
        same = e && *e->value == text;
    }
    TTocTextPtr published = same ? nullptr : std::make_shared<const std::string>(std::move(text));
    std::int64_t now = 0;
    {
        std::unique_lock write(lock_);
        if (published) {
            now = clock_.nowUtcUnixMillis().value;
            folderTexts_.put(folder, std::move(published));
            folderTimes_.put(folder, now);
            changeTime_ = now;
        }
        folderTexts_.markKey(folder);
    }
    if (!same) logFolderChange(now, folder);
}

// A dropped folder loses its text but keeps an entry in folderTimes_, so getFolderTime still tells
// when it went while getFolderText throws.
void TXmlStore::endFolderPass() {
    std::vector<std::string> dropped;
    std::int64_t now = 0;
    {
        std::unique_lock write(lock_);
        now = clock_.nowUtcUnixMillis().value;
        // Stamps before the sweep, because the keys of the unmarked entries are gone after it.
        for (int i = 0; i < folderTexts_.count(); ++i) {
            if (folderTexts_.isMarked(i)) continue;
            folderTimes_.put(folderTexts_.keyAt(i), now);
            changeTime_ = now;
            dropped.push_back(folderTexts_.keyAt(i));
        }
        folderTexts_.sweepUnmarked();
    }
    for (const std::string& folder : dropped) logFolderChange(now, folder);
}

void TXmlStore::dropFolderText(const std::string& folder) {
    std::int64_t now = 0;
    {
        std::unique_lock write(lock_);
        if (!folderTexts_.containsKey(folder)) return;
        now = clock_.nowUtcUnixMillis().value;
        folderTexts_.remove(folder);
        folderTimes_.put(folder, now);
        changeTime_ = now;
    }
    logFolderChange(now, folder);
}

int TXmlStore::folderTextCount() const {
    std::shared_lock read(lock_);
    return folderTexts_.count();
}

TTocSnapshot TXmlStore::getFolderText(const std::string& folder) const {
    std::shared_lock read(lock_);
    const auto* e = folderTexts_.find(folder);
    if (!e) throw CollectionElementMissingException::CreateForKey(folder);
    return {e->value, UtcUnixMillis(folderTimes_.getDefault(folder, 0))};
}

UtcUnixMillis TXmlStore::getFolderTime(const std::string& folder) const {
    std::shared_lock read(lock_);
    return UtcUnixMillis(folderTimes_.get(folder));
}

// Fills a fresh map instead of changing the current one, since lists handed out by folderList must
// not change under their holders.
void TXmlStore::putFolders(const std::vector<std::pair<std::string, std::int64_t>>& folders, bool replaceAll) {
    std::unique_lock write(lock_);
    auto list = replaceAll ? std::make_shared<TFolderList>() : std::make_shared<TFolderList>(*folders_);
    for (const auto& [folder, time] : folders) (*list)[folder] = time;
    folders_ = std::move(list);
}

void TXmlStore::removeFolders(const std::string& folder) {
    std::unique_lock write(lock_);
    // The slash keeps siblings out: removing "a" takes "a/b" but not "ab". Keys are sorted, so
    // everything below the folder is one run starting at lower_bound.
    const std::string below = folder + "/";
    const auto first = folders_->lower_bound(below);
    const bool hasBelow = first != folders_->end() && first->first.starts_with(below);
    if (!hasBelow && !folders_->count(folder)) return;
    auto list = std::make_shared<TFolderList>(*folders_);
    list->erase(folder);
    for (auto b = list->lower_bound(below); b != list->end() && b->first.starts_with(below);) b = list->erase(b);
    folders_ = std::move(list);
}

TFolderListPtr TXmlStore::folderList() const {
    std::shared_lock read(lock_);
    return folders_;
}

}  // namespace mosaro
