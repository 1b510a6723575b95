/*
 * Works out whether a given identity may access a path, by evaluating the POSIX access ACL of the
 * file inside this process. Separately, TAccessDecisionCache remembers the answers of a callback
 * per asker and path. Each answer is stored with prints, taken from stat, of the path and the
 * folders above it, and is reused only while fresh prints are equal to the stored ones.
 */
#include "accessCheck.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace mosaro {

namespace {

int permsOf(acl_entry_t entry) {
    acl_permset_t set;
    // An entry whose permissions cannot be read grants nothing.
    if (acl_get_permset(entry, &set) != 0) return 0;
    int p = 0;
    if (acl_get_perm(set, ACL_READ) == 1) p |= accessRead;
    if (acl_get_perm(set, ACL_WRITE) == 1) p |= accessWrite;
    if (acl_get_perm(set, ACL_EXECUTE) == 1) p |= accessExecute;
    return p;
}

bool inGroups(const TAccessIdentity& who, gid_t g) {
    return who.gid == g || std::find(who.groups.begin(), who.groups.end(), g) != who.groups.end();
}

}  // namespace

// All bits in mode must be granted. Only path itself is examined, not the search rights on the
// folders above it, and a file or ACL that cannot be read counts as a refusal.
bool accessAllowed(const std::string& path, const TAccessIdentity& who, int mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (!acl) return false;
    // A namedUser of -1 means no matching entry, as distinct from 0, an entry that grants nothing.
    // The mask starts open for ACLs that have no mask entry.
    int owner = -1, namedUser = -1, other = 0, mask = 7;
    bool groupMatched = false, groupGrants = false;
    acl_entry_t entry;
    for (int id = ACL_FIRST_ENTRY; acl_get_entry(acl, id, &entry) == 1; id = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) != 0) continue;
        int p = permsOf(entry);
        switch (tag) {
            case ACL_USER_OBJ:
                owner = p;
                break;
            case ACL_USER: {
                auto* q = static_cast<uid_t*>(acl_get_qualifier(entry));
                if (q && *q == who.uid) namedUser = p;
                if (q) acl_free(q);
                break;
            }
            case ACL_GROUP_OBJ:
                if (inGroups(who, st.st_gid)) {
                    groupMatched = true;
                    // One group entry must grant the whole mode: read from one group and write
                    // from another do not add up to both.
                    if ((p & mode) == mode) groupGrants = true;
                }
                break;
            case ACL_GROUP: {
                auto* q = static_cast<gid_t*>(acl_get_qualifier(entry));
                if (q && inGroups(who, *q)) {
                    groupMatched = true;
                    if ((p & mode) == mode) groupGrants = true;
                }
                if (q) acl_free(q);
                break;
            }
            case ACL_MASK:
                mask = p;
                break;
            case ACL_OTHER:
                other = p;
                break;
            default:
                break;
        }
    }
    acl_free(acl);
    // The first class that matches decides alone: an owner without the write bit is refused even
    // when others may write. The mask limits named users and groups, not the owner or others.
    if (who.uid == st.st_uid) return (owner & mode) == mode;
    if (namedUser >= 0) return (namedUser & mask & mode) == mode;
    if (groupMatched) return groupGrants && (mask & mode) == mode;
    return (other & mode) == mode;
}

namespace {

// Enough for every folder of a large library and its askers; past it the
// cache starts again rather than grow without end.
constexpr std::size_t kMaxDecisions = 200000;

}  // namespace

const TAccessDecisionCache::Lookups::Print& TAccessDecisionCache::Lookups::print(const std::string& path) {
    // Each path is looked up once per Lookups object, so decisions sharing one also share its
    // prints. A failed stat leaves the default print, which is kept as well.
    auto [it, added] = prints_.try_emplace(path);
    if (added) {
        struct stat st {};
        // The change time also moves on chmod, chown and ACL edits, which leave the modification
        // time alone.
        if (::stat(path.c_str(), &st) == 0)
            it->second = {std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, st.st_mode, st.st_uid,
                          st.st_gid};
    }
    return it->second;
}

std::vector<TAccessDecisionCache::Lookups::Print> TAccessDecisionCache::printsOf(Lookups& lookups,
                                                                                 const std::string& path) {
    std::vector<Lookups::Print> prints;
    std::filesystem::path p(path);
    if (p.has_filename() == false && p.has_parent_path()) p = p.parent_path();  // "a/b/" is "a/b"
    for (;;) {
        // "/a/b/c" gives prints for "/a/b/c", "/a/b", "/a" and "/", so a change to a parent folder
        // also makes the stored answer miss.
        prints.push_back(lookups.print(p.string()));
        if (!p.has_parent_path() || p.parent_path() == p) break;
        p = p.parent_path();
    }
    return prints;
}

bool TAccessDecisionCache::decide(Lookups& lookups, const std::string& asker, const std::string& path,
                                  const std::function<bool()>& decide) {
    // Taken before decide runs: if rights change meanwhile, the older prints are stored, and a
    // later call with fresh ones decides again.
    std::vector<Lookups::Print> prints = printsOf(lookups, path);
    std::string key = asker;
    // A path cannot contain NUL, so asker "a" with path "bc" and asker "ab" with path "c" get
    // different keys.
    key += '\0';
    key += path;
    {
        std::lock_guard guard(lock_);
        if (auto it = entries_.find(key); it != entries_.end() && it->second.prints == prints)
            return it->second.allowed;
    }
    // Decided without the lock: a slow file system holds up no other request.
    const bool allowed = decide();
    // Two threads may have decided the same key at once; the later store replaces the earlier one.
    std::lock_guard guard(lock_);
    if (entries_.size() >= kMaxDecisions) entries_.clear();
    entries_[std::move(key)] = Entry{allowed, std::move(prints)};
    return allowed;
}

}  // namespace mosaro
