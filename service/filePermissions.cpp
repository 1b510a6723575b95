/*
 * Reads the owner and access entries of one ".xml" file below the content folder. The file is
 * opened once, and its location, type, owner and ACL are all taken from that descriptor, so they
 * describe the same file even if the name is replaced meanwhile. Each ACL entry then becomes a
 * record with a resolved account and its effective rights. A failure on the way to the ACL yields
 * no result.
 */
#include "filePermissions.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>

#include "accountNames.h"
#include "fileHandle.h"
#include "filePaths.h"

namespace mosaro {

namespace {

using AclPtr = std::unique_ptr<std::remove_pointer_t<acl_t>, decltype(&acl_free)>;

// Compares whole path parts, with either slash as separator: "a\..\b" climbs, "a..b" does not.
bool climbs(const std::string& relativePath) {
    std::size_t at = 0;
    while (at <= relativePath.size()) {
        std::size_t end = relativePath.find_first_of("/\\", at);
        if (end == std::string::npos) end = relativePath.size();
        if (relativePath.compare(at, end - at, "..") == 0) return true;
        at = end + 1;
    }
    return false;
}

std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string realPathOf(const std::string& path) {
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(path, ec);
    return ec ? std::string() : real.string();
}

// Read is 4 and write is 2, so both give 6; execute is not reported.
int permsOf(acl_entry_t entry) {
    acl_permset_t set;
    if (acl_get_permset(entry, &set) != 0) return 0;
    return (acl_get_perm(set, ACL_READ) == 1 ? 4 : 0) | (acl_get_perm(set, ACL_WRITE) == 1 ? 2 : 0);
}

std::string permissionText(int perms) { return std::string(perms & 4 ? "R" : "") + (perms & 2 ? "W" : ""); }

// The named account, or its number with type "unknown".
TAccessRecord accountRecord(const std::optional<std::string>& nssName, unsigned id, const char* type,
                            const std::string& computerName) {
    TAccessRecord r;
    if (!nssName) {
        r.username = std::to_string(id);
        r.objectType = "unknown";
        return r;
    }
    TAccountName n = splitAccountName(*nssName);
    r.username = n.name;
    r.domain = n.domain.empty() ? computerName : n.domain;
    r.objectType = type;
    return r;
}

// libacl hands out an allocated copy of the id, which must be freed here. UINT_MAX stands for an
// id that could not be read.
unsigned qualifierOf(acl_entry_t entry) {
    void* q = acl_get_qualifier(entry);
    if (!q) return UINT_MAX;
    unsigned id = *static_cast<unsigned*>(q);
    acl_free(q);
    return id;
}

// Without a mask entry the result is 6, which takes nothing away when combined.
int maskOf(acl_t acl) {
    acl_entry_t entry;
    for (int id = ACL_FIRST_ENTRY; acl_get_entry(acl, id, &entry) == 1; id = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK) return permsOf(entry);
    }
    return 6;
}

std::vector<TAccessRecord> recordsOf(acl_t acl, const struct stat& st, const std::string& computerName) {
    const int mask = maskOf(acl);
    std::vector<TAccessRecord> out;
    acl_entry_t entry;
    for (int id = ACL_FIRST_ENTRY; acl_get_entry(acl, id, &entry) == 1; id = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) != 0) continue;
        int perms = permsOf(entry);
        TAccessRecord r;
        if (tag == ACL_USER_OBJ) {
            r = accountRecord(userNameOfId(st.st_uid), st.st_uid, "user", computerName);
        } else if (tag == ACL_USER) {
            const unsigned uid = qualifierOf(entry);
            r = accountRecord(userNameOfId(uid), uid, "user", computerName);
            // The mask limits named users and groups and the owning group, but not the owner or
            // others: an entry of 6 under a mask of 4 leaves 4, shown as "R".
            perms &= mask;
        } else if (tag == ACL_GROUP_OBJ) {
            r = accountRecord(groupNameOfId(st.st_gid), st.st_gid, "group", computerName);
            perms &= mask;
        } else if (tag == ACL_GROUP) {
            const unsigned gid = qualifierOf(entry);
            r = accountRecord(groupNameOfId(gid), gid, "group", computerName);
            perms &= mask;
        } else if (tag == ACL_OTHER) {
            r.username = "Everyone";
            r.objectType = "group";
        } else {
            continue;  // the mask is applied above, not listed
        }
        r.permission = permissionText(perms);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

std::optional<TFilePermissions> readFilePermissions(const std::string& contentFolder, const std::string& relativePath,
                                                    const std::string& computerName) {
    // A NUL would end the C string passed to open early and cut off the ".xml" suffix.
    if (climbs(relativePath) || relativePath.find('\0') != std::string::npos) return std::nullopt;
    const std::string realFolder = realPathOf(contentFolder);
    if (realFolder.empty()) return std::nullopt;
    std::string relative = packageKeyToPath(relativePath);
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    // O_PATH needs no read permission on the file itself; the descriptor serves only to identify
    // it.
    FileHandle fd(::open((withTrailingSlash(contentFolder) + relative + ".xml").c_str(), O_PATH | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    const std::string opened = realPathOf(fdPath(fd.get()));
    // Symbolic links are resolved by now, so this tests where the file really lies. The slash is
    // part of the comparison: for "/srv/content" the first 13 characters must be "/srv/content/",
    // which "/srv/content2/a.xml" fails.
    if (opened.compare(0, realFolder.size() + 1, withTrailingSlash(realFolder)) != 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Read through the /proc path because an O_PATH descriptor does not allow reading the ACL
    // directly.
    AclPtr acl(acl_get_file(fdPath(fd.get()).c_str(), ACL_TYPE_ACCESS), &acl_free);
    // On a file system without ACL support the plain mode bits supply the owner, group and other
    // entries, so recordsOf needs no second case.
    if (!acl && errno == ENOTSUP) acl.reset(acl_from_mode(st.st_mode));
    if (!acl) return std::nullopt;
    TFilePermissions p;
    TAccessRecord owner = accountRecord(userNameOfId(st.st_uid), st.st_uid, "user", computerName);
    p.owner = owner.username;
    p.ownerDomain = owner.domain;
    p.records = recordsOf(acl.get(), st, computerName);
    return p;
}

}  // namespace mosaro
