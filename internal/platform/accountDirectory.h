#pragma once
// Users, groups, display names and domain controllers as the name service
// (NSS) knows them: local accounts from the files, domain accounts where
// winbind or sssd feed NSS ("DOMAIN\user"). Behind an interface so tests
// can stand in for a domain.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "accessCheck.h"

namespace mosaro {

// Result codes of the look-ups, as the Windows account calls gave them.
inline constexpr int kAccountOk = 0;
inline constexpr int kAccountAccessDenied = 5;
inline constexpr int kAccountMoreData = 234;
inline constexpr int kAccountInvalidFlags = 1004;
inline constexpr int kAccountInvalidDomainName = 1212;
inline constexpr int kAccountNoSuchDomain = 1355;
inline constexpr int kAccountUserNotFound = 2221;
inline constexpr int kAccountInvalidComputer = 2351;

// "Access Denied", "More data", "User not found", "Invalid Computer", else the decimal code.
std::string accountErrorName(int code);

class IAccountDirectory {
public:
    virtual ~IAccountDirectory() = default;
    // The domain controller's name for domain.
    virtual int lookupDomainController(const std::string& domain, std::string& controller) = 0;
    // The user's groups in the domain.
    virtual int domainGroups(const std::string& domain, const std::string& user, std::vector<std::string>& groups) = 0;
    // The local account's groups, indirect memberships included.
    virtual int localGroups(const std::string& user, std::vector<std::string>& groups) = 0;
    // The person's name, when the directory has one.
    virtual std::optional<std::string> displayName(const std::string& domain, const std::string& user) = 0;
    // The account's uid and gids, for access checks.
    virtual std::optional<TAccessIdentity> identity(const std::string& domain, const std::string& user) = 0;
};

class TNssAccountDirectory : public IAccountDirectory {
public:
    // Without winbind there is no domain controller to find: kAccountNoSuchDomain.
    int lookupDomainController(const std::string& domain, std::string& controller) override;
    // The groups of the NSS account "DOMAIN\user".
    int domainGroups(const std::string& domain, const std::string& user, std::vector<std::string>& groups) override;
    int localGroups(const std::string& user, std::vector<std::string>& groups) override;
    // The first field of the account's GECOS.
    std::optional<std::string> displayName(const std::string& domain, const std::string& user) override;
    // The local account, else the NSS account "DOMAIN\user".
    std::optional<TAccessIdentity> identity(const std::string& domain, const std::string& user) override;

    // Every user and group name NSS lists (one enumeration at a time process-wide).
    static std::vector<std::string> allUsers();
    static std::vector<std::string> allGroups();
};

// The process's directory (NSS).
IAccountDirectory& getAccountDirectory();

}  // namespace mosaro
