/*
 * Serves the stored TOC texts and the JSON folder tree, the latter cut down to what a logged-in
 * account may list. A single TOC is answered from one snapshot of the store with 304, 404 or the
 * text. For folders, mayList puts each question to the decision cache, whose callback works out
 * the answer from the account's ids, the mode bits and the ACLs, since the process does not run as
 * that account. The tree for requests without a user is kept between requests and made again once
 * the folder list, the store or the tree time has changed.
 */
#include "tocServers.h"

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "accessCheck.h"
#include "escaping.h"
#include "exceptions.h"
#include "filePaths.h"
#include "httpConnection.h"
#include "httpRequestInfo.h"
#include "httpResponseInfo.h"
#include "jqFormat.h"
#include "serverLog.h"
#include "textUtils.h"

namespace mosaro {
namespace {

UtcUnixSecs ifModifiedSince(const TIdHTTPRequestInfo& request) {
    return parseHttpDate(request.headerLines().value("If-Modified-Since"));
}

// The stored text as a body, read in place: no copy of a large TOC per reply.
class TSharedTextStream : public TJQBaseStream {
public:
    // The stream keeps its own pointer to the text, because the reply is sent after the snapshot
    // in serve has gone out of scope.
    explicit TSharedTextStream(TTocTextPtr text) : text_(std::move(text)) {}
    std::int64_t read(void* buffer, std::int64_t count) override {
        // Limits the read to what is left: with 10 bytes of text and the position at 8, a request
        // for 5 gets 2, and the next one gets 0. The count must not be negative.
        const std::int64_t n = std::clamp<std::int64_t>(size() - pos_, 0, count);
        std::memcpy(buffer, text_->data() + pos_, std::size_t(n));
        pos_ += n;
        return n;
    }
    std::int64_t write(const void*, std::int64_t) override { return 0; }
    std::int64_t size() override { return std::int64_t(text_->size()); }
    std::int64_t seek(SeekOrigin origin, std::int64_t offset) override {
        // Any origin other than Start and Current counts from the end. The result is held inside
        // the text: with 10 bytes, -3 from the end gives 7 and -20 gives 0.
        const std::int64_t base = origin == SeekOrigin::Start ? 0 : origin == SeekOrigin::Current ? pos_ : size();
        pos_ = std::clamp<std::int64_t>(base + offset, 0, size());
        return pos_;
    }

private:
    TTocTextPtr text_;
    std::int64_t pos_ = 0;
};

UtcUnixSecs expiresSoon() { return UtcUnixSecs(toSeconds(nowUtcUnixMillis()).value + kTocExpiresSeconds); }

struct Account {
    bool known = false;
    // The default 0 is also root's id, so uid may be relied on only when known is true; the checks
    // below test known first.
    uid_t uid = 0;
    std::vector<gid_t> groups;
};

Account accountOf(const std::string& userName) {
    Account a;
    std::string name = userName.substr(userName.find('\\') == std::string::npos ? 0 : userName.find('\\') + 1);
    std::vector<char> buf(16384);
    passwd pw{}, *found = nullptr;
    // A lookup error and a missing user end alike, with an account that is not known and so gets
    // only the rights of others.
    if (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return a;
    a.known = true;
    a.uid = pw.pw_uid;
    int n = 64;
    a.groups.resize(std::size_t(n));
    // A negative result means the array was too small, and n then holds the number needed: an
    // account in 100 groups fails with 64 and succeeds on the second call with 100. The list
    // includes the primary group.
    if (getgrouplist(name.c_str(), pw.pw_gid, a.groups.data(), &n) < 0) {
        a.groups.resize(std::size_t(n));
        getgrouplist(name.c_str(), pw.pw_gid, a.groups.data(), &n);
    }
    a.groups.resize(std::size_t(std::max(n, 0)));
    return a;
}

// The POSIX.1e access check of one file for an account: owner, named
// users (masked), groups (masked), others. want: bits of 4 (r), 1 (x).
bool accountMay(const Account& a, const std::string& path, unsigned want) {
    struct stat st {};
    // A path that cannot be examined, for instance because it does not exist, counts as refused.
    if (::stat(path.c_str(), &st) != 0) return false;
    // All wanted bits must be there: for want 5 (r and x), bits of 4 are not enough.
    auto has = [want](unsigned bits) { return (bits & want) == want; };
    if (a.known && a.uid == 0) return true;
    // The owner's bits decide alone. With mode 0077 the owner is refused even though group and
    // others have full rights.
    if (a.known && a.uid == st.st_uid) return has((st.st_mode >> 6) & 7);
    const bool inGroup = [&] {
        return a.known && std::find(a.groups.begin(), a.groups.end(), st.st_gid) != a.groups.end();
    }();
    acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    // acl_equiv_mode gives 0 when the ACL says no more than the mode bits do. Then, or when no ACL
    // can be read, the mode decides, and a group member is judged by the group bits alone.
    if (!acl || acl_equiv_mode(acl, nullptr) == 0) {
        if (acl) acl_free(acl);
        return has(inGroup ? (st.st_mode >> 3) & 7 : st.st_mode & 7);
    }
    // Without a mask entry the 7 leaves the other bits as they are. The loop only collects,
    // because the mask applies to named users and groups alike and may come after them.
    unsigned mask = 7, other = 0;
    bool named = false, groupMatched = false;
    unsigned namedBits = 0, groupBits = 0;
    acl_entry_t entry;
    for (int id = ACL_FIRST_ENTRY; acl_get_entry(acl, id, &entry) == 1; id = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t perms;
        acl_get_tag_type(entry, &tag);
        acl_get_permset(entry, &perms);
        unsigned bits = (acl_get_perm(perms, ACL_READ) == 1 ? 4 : 0) | (acl_get_perm(perms, ACL_WRITE) == 1 ? 2 : 0) |
                        (acl_get_perm(perms, ACL_EXECUTE) == 1 ? 1 : 0);
        if (tag == ACL_MASK)
            mask = bits;
        else if (tag == ACL_OTHER)
            other = bits;
        else if (tag == ACL_USER && a.known) {
            auto* q = static_cast<uid_t*>(acl_get_qualifier(entry));
            // acl_get_qualifier returns allocated memory, which has to be released whether or not
            // the id matched.
            if (q && *q == a.uid) named = true, namedBits = bits;
            if (q) acl_free(q);
        } else if (tag == ACL_GROUP_OBJ && inGroup) {
            groupMatched = true;
            groupBits |= bits;
        } else if (tag == ACL_GROUP && a.known) {
            auto* q = static_cast<gid_t*>(acl_get_qualifier(entry));
            if (q && std::find(a.groups.begin(), a.groups.end(), *q) != a.groups.end()) {
                groupMatched = true;
                groupBits |= bits;
            }
            if (q) acl_free(q);
        }
    }
    acl_free(acl);
    // A matching named user entry settles the matter before groups are considered, even when it
    // refuses. The mask cuts it: entry bits 7 with mask 4 leave 4, so a request for 5 fails.
    if (named) return has(namedBits & mask);
    // Once a group has matched, a refusal is final and does not fall back to the rights of others.
    if (groupMatched) return has(groupBits & mask);
    return has(other);
}

}  // namespace

namespace {

// r and x on the folder, x on every folder above it.
bool accountMayList(const Account& a, const std::string& folder) {
    if (!accountMay(a, folder, 4 | 1)) return false;
    // The trailing slash has to go first, since the parent of /a/b/ would be /a/b itself and not
    // /a. For /a/b/c the loop then checks /a/b and /a and stops at the root.
    std::filesystem::path p = std::filesystem::path(withoutTrailingSlash(folder)).parent_path();
    for (; !p.empty() && p != p.root_path(); p = p.parent_path())
        if (!accountMay(a, p.string(), 1)) return false;
    return true;
}

// Who asks, as the decision cache knows them: the account with the set of its groups.
std::string askerKey(const std::string& userName, const Account& a) {
    // Without a user name the process's own rights decide, so those decisions need a key apart
    // from any account. Accounts that are not known all get the rights of others and can share one
    // key.
    if (userName.empty()) return "service";
    if (!a.known) return "others";
    std::vector<gid_t> groups = a.groups;
    // Sorting and removing duplicates makes the key depend on the set only: groups 20, 4, 20 and
    // groups 4, 20 both end in "groups 4 20".
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    std::string key = "uid " + std::to_string(a.uid) + " groups";
    for (gid_t g : groups) key += " " + std::to_string(g);
    return key;
}

}  // namespace

bool userMayListFolder(const std::string& userName, const std::string& folder) {
    // access asks the system about the process's real user, and the system checks the folders
    // above as part of resolving the path.
    if (userName.empty()) return ::access(folder.c_str(), R_OK | X_OK) == 0;
    return accountMayList(accountOf(userName), folder);
}

// The asker's account, looked up once per request: a changed group shows at once.
struct TToc4Server::Asker {
    Asker(const std::string& name)
        : user(name), account(name.empty() ? Account() : accountOf(name)), key(askerKey(name, account)) {}
    // Members are initialised in the order they are declared, and key is computed from account, so
    // account has to stay above key.
    std::string user;
    Account account;
    std::string key;
    TAccessDecisionCache::Lookups lookups;
};

bool TToc4Server::mayList(Asker& asker, const std::string& folder) const {
    // A decision is filed under the key and the folder, so the callback must not depend on
    // anything about the asker that the key leaves out.
    return accessCache_.decide(asker.lookups, asker.key, folder, [&] {
        if (asker.user.empty()) return ::access(folder.c_str(), R_OK | X_OK) == 0;
        return accountMayList(asker.account, folder);
    });
}

// ---- one TOC -----------------------------------------------------------------

// Requests for the news TOC are not logged.
TTocServer::TTocServer(std::string path, TTocType tocType, const TXmlStore& store)
    : tvirtualserver(std::move(path), tocType != tocNews), type_(tocType), store_(store) {}

bool TTocServer::serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                       TIdCustomHTTPServer&, const std::string& documentPath) {
    if (documentPath != prefix()) return false;
    const UtcUnixSecs since = ifModifiedSince(request);
    // Time and text come from one snapshot, so the date sent belongs to the text sent even if the
    // store changes meanwhile.
    const TTocSnapshot toc = store_.getToc(type_);
    // A since value of 0 means no condition was given. The comparison is in seconds because HTTP
    // dates carry nothing finer; a client that returns the Last-Modified it was sent gets 304.
    if (since.value != 0 && toSeconds(toc.changeTime).value <= since.value) {
        setErrorPage(response, 304);
        return true;
    }
    if (toc.text->empty()) {
        setErrorPage(response, 404);
        return true;
    }
    response.setResponseCode(200);
    response.lastModified = toSeconds(toc.changeTime);
    response.expires = expiresSoon();
    // The admin TOC is for the administrator only: no shared cache may keep it.
    response.cacheControl = type_ == tocV3Admin ? "private, must-revalidate" : "public, must-revalidate";
    response.contentType = type_ == tocPodJson ? "text/javascript" : "text/xml";
    response.setBodyStream(std::make_unique<TSharedTextStream>(toc.text));
    return true;
}

// ---- the folder tree ---------------------------------------------------------

TToc4Server::TToc4Server(std::string path, const TXmlStore& store, std::function<UtcUnixMillis()> folderTreeTime,
                         TToc4Settings settings)
    : tvirtualserver(std::move(path), true),
      store_(store),
      folderTreeTime_(std::move(folderTreeTime)),
      settings_(std::move(settings)) {
    // Folder names are appended to this path directly, so the slash must be there.
    settings_.contentFolder = withTrailingSlash(settings_.contentFolder);
}

bool TToc4Server::serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                        TIdCustomHTTPServer&, const std::string& documentPath) {
    if (documentPath != prefix()) return false;
    const std::string& user = thread.windowsUserName;
    // Looks for the parameter itself and not its value: a bare "f=" is still a folder request, for
    // the empty name, and does not return the tree.
    const bool hasFolder = std::any_of(request.paramList.begin(), request.paramList.end(),
                                       [](const std::string& p) { return startsWith(p, "f="); });
    response.setResponseCode(200);
    response.expires = expiresSoon();
    response.contentType = "text/json";
    if (hasFolder) {
        const std::string folder = request.paramValue("f");
        // Stays empty both when the folder is refused and when the store does not know it, so both
        // cases answer with an empty array.
        std::string text;
        UtcUnixMillis time;
        // A logged-in user gets only folders that user may list.
        Asker asker(user);
        const bool allowed = user.empty() || mayList(asker, fullPathName(settings_.contentFolder + folder));
        if (allowed) {
            try {
                const TTocSnapshot s = store_.getFolderText(folder);
                text = *s.text;
                time = s.changeTime;
            } catch (const CollectionElementMissingException&) {
            }
        }
        if (!user.empty()) response.cacheControl = "private, must-revalidate";
        response.lastModified = toSeconds(time);
        // An unknown folder is dated 1970, which the typed field cannot carry.
        if (time.value == 0) response.customHeaders.add("Last-Modified", httpDate(UtcUnixSecs(0)));
        response.bodyText = "[" + text + "]";
        return true;
    }
    const UtcUnixSecs since = ifModifiedSince(request);
    // Read before the tree is made, so a change during the making carries a later time than the
    // one sent and the client's next conditional request gets a new tree.
    const UtcUnixMillis treeTime = folderTreeTime_();
    if (since.value != 0 && toSeconds(treeTime).value <= since.value) {
        setErrorPage(response, 304);
        return true;
    }
    response.bodyText = user.empty() ? anonymousTree(treeTime) : folderTree(user);
    response.lastModified = toSeconds(treeTime);
    // The tree is what the asking user may see.
    response.cacheControl = "private, must-revalidate";
    return true;
}

std::string TToc4Server::anonymousTree(UtcUnixMillis treeTime) const {
    // Taken before the tree is made: a change meanwhile makes the next request make it again.
    const TFolderListPtr folders = store_.folderList();
    const std::int64_t storeTime = store_.getChangeTime().value;
    {
        std::lock_guard guard(anonymousLock_);
        // The folder lists are compared as pointers and not entry by entry, so a newly made list
        // counts as a change even with equal contents.
        if (anonymous_.folders == folders && anonymous_.storeTime == storeTime && anonymous_.treeTime == treeTime.value)
            return anonymous_.text;
    }
    // The lock is not held while the tree is made, as that can mean a file system check per
    // folder. Two requests may therefore both make it, and the last to finish is kept.
    std::string text = folderTree(std::string(), folders);
    std::lock_guard guard(anonymousLock_);
    anonymous_ = {folders, storeTime, treeTime.value, text};
    return text;
}

std::string TToc4Server::folderTree(const std::string& user) const { return folderTree(user, store_.folderList()); }

std::string TToc4Server::folderTree(const std::string& user, const TFolderListPtr& folders) const {
    std::string out = jqFormat(
        "{\"httpLink\": \"%s\", \"flashLink\": \"%s\", \"mmsLink\": \"%s\", \"serverName\": \"%s\", \"folders\": ",
        jsEscape(settings_.httpLink), jsEscape(settings_.flashLink), jsEscape(settings_.mmsLink),
        jsEscape(settings_.serverName));
    out += "{";
    // The folders the watcher keeps, in byte order like a sorted walk.
    Asker asker(user);
    // The comma is written before each folder except the first one listed, so folders skipped for
    // lack of rights leave no stray comma.
    bool first = true;
    for (const auto& [R, folderModified] : *folders) {
        const std::string path = settings_.contentFolder + R;
        if (!mayList(asker, path)) continue;
        // The folder list's own time stands when the store has none for this folder.
        std::int64_t modified = folderModified;
        try {
            modified = store_.getFolderTime(R).value;
        } catch (const CollectionElementMissingException&) {
        }
        // The level is the number of slashes: "a" is level 0 and a top-level folder, "a/b/c" is
        // level 2. The slash put in front of the name below lets "a" yield "a" just as "a/b"
        // yields "b".
        const std::size_t level = countChar(R, '/');
        if (!first) out += ",\r\n";
        first = false;
        out += jqFormat(
            "\"%s\": {\"level\": %d, \"topLevel\":%s, \"name\":\"%s\", \"lastModified\":\"%d\", \"id\":\"%s\"}",
            jsEscape(R), level, level == 0 ? "true" : "false", jsEscape(textAfterLastChar("/" + R, '/')), modified,
            jsEscape(htmlIdText(R)));
    }
    out += "}}";
    return out;
}

}  // namespace mosaro
