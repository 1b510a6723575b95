#pragma once
// Account names as the name service gives them: domain accounts come
// qualified ("DOMAIN\name" from winbind, "name@domain" from sssd), local
// ones bare. Look-ups of the names behind user and group ids.
#include <sys/types.h>

#include <optional>
#include <string>

namespace mosaro {

struct TAccountName {
    std::string name;
    std::string domain;  // "" for a bare (local) name
};

TAccountName splitAccountName(const std::string& nssName);
inline bool isDomainAccount(const std::string& nssName) { return !splitAccountName(nssName).domain.empty(); }

std::optional<std::string> userNameOfId(uid_t uid);
std::optional<std::string> groupNameOfId(gid_t gid);

}  // namespace mosaro
