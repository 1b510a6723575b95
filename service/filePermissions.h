#pragma once
// Who owns a package description file and which accounts may read or write
// it, from its owner and POSIX ACL: every entry allows (POSIX ACLs have no
// deny), the mask is applied to the entries it limits, and the others entry
// is the group "Everyone".
#include <optional>
#include <string>
#include <vector>

namespace mosaro {

struct TAccessRecord {
    std::string permission;  // "", "R", "W" or "RW"
    std::string username;
    std::string domain;
    std::string objectType;  // "user", "group" or "unknown"
};

struct TFilePermissions {
    std::string owner;
    std::string ownerDomain;
    std::vector<TAccessRecord> records;
};

// The file relativePath + ".xml" below contentFolder. Nothing when it is
// missing, unreadable, names a ".." step, or lies outside the folder once
// resolved (a symbolic link leading out counts as outside). Local accounts
// get the computer name as their domain.
std::optional<TFilePermissions> readFilePermissions(const std::string& contentFolder, const std::string& relativePath,
                                                    const std::string& computerName);

}  // namespace mosaro
