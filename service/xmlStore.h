#pragma once
// The TOC texts the servers answer from. A rebuild publishes new immutable
// texts; readers take a shared reference under a short read lock, so they
// never copy a TOC and never wait for a rebuild.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "orderedMap.h"
#include "timeUtils.h"
#include "tocDialects.h"

namespace mosaro {

using TTocTextPtr = std::shared_ptr<const std::string>;

struct TTocSnapshot {
    TTocTextPtr text;          // never null; empty for a TOC not built
    UtcUnixMillis changeTime;  // the store's (for a TOC) or the folder's time
};

// The folders of the content tree ("/"-separated, relative to the content
// folder, in byte order) with each folder's modification time (UTC ms).
using TFolderList = std::map<std::string, std::int64_t>;
using TFolderListPtr = std::shared_ptr<const TFolderList>;

// Every member may be called from any thread.
class TXmlStore {
public:
    explicit TXmlStore(Clock& clock = systemClock());

    // Stores the text when it differs from the stored one and stamps the store.
    void setToc(TTocType type, std::string text);
    // The text of a type and the store's change time.
    TTocSnapshot getToc(TTocType type) const;
    UtcUnixMillis getChangeTime() const;

    // One pass over the folder texts: every folder set in the pass stays,
    // the others are dropped, and each change stamps the folder and the store.
    void beginFolderPass();
    void setFolderText(const std::string& folder, std::string text);
    void endFolderPass();
    // Outside a pass: drops the folder's text as a pass without it would.
    void dropFolderText(const std::string& folder);
    int folderTextCount() const;
    // The folder's text and time; CollectionElementMissingException when the
    // folder has no text.
    TTocSnapshot getFolderText(const std::string& folder) const;
    // The folder's last change; CollectionElementMissingException for a
    // folder never seen.
    UtcUnixMillis getFolderTime(const std::string& folder) const;

    // The folder list, kept by the watcher. putFolders adds or re-dates
    // folders (after replacing the whole list when told so); removeFolders
    // drops a folder and every folder below it.
    void putFolders(const std::vector<std::pair<std::string, std::int64_t>>& folders, bool replaceAll);
    void removeFolders(const std::string& folder);
    // The list as it stands; never null.
    TFolderListPtr folderList() const;

private:
    Clock& clock_;
    mutable std::shared_mutex lock_;
    std::array<TTocTextPtr, kTocTypeCount> tocs_;       // guarded by lock_
    OrderedMap<std::string, TTocTextPtr> folderTexts_;  // guarded by lock_
    TStrInt64Map folderTimes_;                          // guarded by lock_
    std::int64_t changeTime_ = 0;                       // guarded by lock_
    TFolderListPtr folders_;                            // guarded by lock_; replaced, never changed
};

}  // namespace mosaro
