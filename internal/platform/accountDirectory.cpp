/*
 * Answers account questions through two look-ups: one finds the passwd entry by name, the other
 * expands that entry into its group ids. The public methods combine them, turning ids into names
 * for the group lists and keeping them numeric for access checks. Failure comes back as a result
 * code or an empty optional, so no account error is thrown here. The two enumerations walk the
 * process-wide passwd and group cursors and share one mutex.
 */
#include "accountDirectory.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <mutex>

namespace mosaro {

namespace {

struct Account {
    std::string name, gecos;
    uid_t uid;
    gid_t gid;
};

// The passwd strings point into buf, so they are copied into Account before it goes. ERANGE
// doubles the buffer from 16 KiB up to 1 MiB. An absent name gives rc 0 with a null result, and it
// ends in nullopt just as an error does.
std::optional<Account> findAccount(const std::string& name) {
    std::vector<char> buf(16384);
    for (;;) {
        passwd pw{}, *result = nullptr;
        int rc = getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &result);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || !result) return std::nullopt;
        return Account{pw.pw_name, pw.pw_gecos ? pw.pw_gecos : "", pw.pw_uid, pw.pw_gid};
    }
}

// getgrouplist reports the needed size in count when the array is too small: with 100 groups the
// first call fails, n becomes 100 and the second fits. Passing a.gid puts the primary group in the
// list.
std::optional<std::vector<gid_t>> groupIdsOf(const Account& a) {
    int n = 64;
    std::vector<gid_t> ids(n);
    for (int tries = 0; tries < 8; ++tries) {
        int count = n;
        if (getgrouplist(a.name.c_str(), a.gid, ids.data(), &count) >= 0) {
            ids.resize(count);
            return ids;
        }
        n = count > n ? count : n * 2;
        ids.resize(n);
    }
    return std::nullopt;
}

std::string groupName(gid_t id) {
    std::vector<char> buf(16384);
    for (;;) {
        group gr{}, *result = nullptr;
        int rc = getgrgid_r(id, &gr, buf.data(), buf.size(), &result);
        if (rc == ERANGE && buf.size() < (1u << 22)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        // A group without a name entry still appears, as its decimal id.
        return rc == 0 && result ? std::string(gr.gr_name) : std::to_string(id);
    }
}

// Appends to out without clearing it; on failure out stays as it was.
int groupsOf(const std::string& account, std::vector<std::string>& out) {
    auto a = findAccount(account);
    if (!a) return kAccountUserNotFound;
    auto ids = groupIdsOf(*a);
    if (!ids) return kAccountMoreData;
    for (gid_t id : *ids) out.push_back(groupName(id));
    return kAccountOk;
}

// getpwent and getgrent keep one cursor per process.
std::mutex& enumerationLock() {
    static std::mutex m;
    return m;
}

}  // namespace

std::string accountErrorName(int code) {
    switch (code) {
        case kAccountAccessDenied:
            return "Access Denied";
        case kAccountMoreData:
            return "More data";
        case kAccountUserNotFound:
            return "User not found";
        case kAccountInvalidComputer:
            return "Invalid Computer";
        default:
            return std::to_string(code);
    }
}

int TNssAccountDirectory::lookupDomainController(const std::string&, std::string&) { return kAccountNoSuchDomain; }

int TNssAccountDirectory::domainGroups(const std::string& domain, const std::string& user,
                                       std::vector<std::string>& groups) {
    return groupsOf(domain + "\\" + user, groups);
}

int TNssAccountDirectory::localGroups(const std::string& user, std::vector<std::string>& groups) {
    return groupsOf(user, groups);
}

std::optional<std::string> TNssAccountDirectory::displayName(const std::string& domain, const std::string& user) {
    auto a = findAccount(user);
    if (!a && !domain.empty()) a = findAccount(domain + "\\" + user);
    if (!a) return std::nullopt;
    // "Print Desk,Room 4" gives "Print Desk"; without a comma find returns npos and the whole
    // field is kept.
    std::string name = a->gecos.substr(0, a->gecos.find(','));
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<TAccessIdentity> TNssAccountDirectory::identity(const std::string& domain, const std::string& user) {
    auto a = findAccount(user);
    if (!a && !domain.empty()) a = findAccount(domain + "\\" + user);
    if (!a) return std::nullopt;
    auto ids = groupIdsOf(*a);
    // No identity at all rather than one with part of its groups.
    if (!ids) return std::nullopt;
    return TAccessIdentity{a->uid, a->gid, *ids};
}

std::vector<std::string> TNssAccountDirectory::allUsers() {
    std::lock_guard<std::mutex> guard(enumerationLock());
    std::vector<std::string> out;
    setpwent();
    while (passwd* p = getpwent()) out.emplace_back(p->pw_name);
    endpwent();
    return out;
}

std::vector<std::string> TNssAccountDirectory::allGroups() {
    std::lock_guard<std::mutex> guard(enumerationLock());
    std::vector<std::string> out;
    setgrent();
    while (group* g = getgrent()) out.emplace_back(g->gr_name);
    endgrent();
    return out;
}

IAccountDirectory& getAccountDirectory() {
    // Never deleted, so the reference stays valid while other statics are destroyed at exit.
    static TNssAccountDirectory* instance = new TNssAccountDirectory();
    return *instance;
}

}  // namespace mosaro
