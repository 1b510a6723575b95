/*
 * Splits qualified account names and turns user and group ids into names. Both id look-ups go
 * through one template that owns the buffer and the retry, so they differ only in the system call
 * and the entry field they read.
 */
#include "accountNames.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <vector>

namespace mosaro {

namespace {

constexpr std::size_t kMaxEntryBuffer = 1u << 22;

// One reentrant look-up by id, its buffer grown while too small.
template <class Entry, class Call>
std::optional<std::string> lookUpName(Call call, char* Entry::*name) {
    std::vector<char> buf(16384);
    for (;;) {
        Entry entry{};
        Entry* result = nullptr;
        const int rc = call(&entry, buf.data(), buf.size(), &result);
        // The buffer doubles from 16 KB up to 4 MB; ERANGE at that size ends as nullopt below.
        if (rc == ERANGE && buf.size() < kMaxEntryBuffer) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // An unknown id comes back as rc 0 with a null result, so both are tested.
        if (rc != 0 || !result) return std::nullopt;
        // The entry's strings lie in buf, so the name is copied out before buf goes.
        return std::string(entry.*name);
    }
}

}  // namespace

TAccountName splitAccountName(const std::string& nssName) {
    if (auto slash = nssName.find('\\'); slash != std::string::npos)
        return {nssName.substr(slash + 1), nssName.substr(0, slash)};
    // The last "@" splits: "a@b@c" gives name "a@b" and domain "c". A leading "@" leaves the text
    // whole, as a bare name.
    if (auto at = nssName.rfind('@'); at != std::string::npos && at > 0)
        return {nssName.substr(0, at), nssName.substr(at + 1)};
    return {nssName, ""};
}

std::optional<std::string> userNameOfId(uid_t uid) {
    return lookUpName<passwd>(
        [uid](passwd* e, char* b, std::size_t n, passwd** r) { return getpwuid_r(uid, e, b, n, r); }, &passwd::pw_name);
}

std::optional<std::string> groupNameOfId(gid_t gid) {
    return lookUpName<group>([gid](group* e, char* b, std::size_t n, group** r) { return getgrgid_r(gid, e, b, n, r); },
                             &group::gr_name);
}

}  // namespace mosaro
