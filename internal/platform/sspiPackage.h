#pragma once
// Windows integrated login (NTLM, and Negotiate with Kerberos or NTLM
// inside) over GSS-API: MIT krb5 with the NTLMSSP mechanism. One acceptor
// takes raw NTLM tokens and SPNEGO tokens alike; the mechanism is chosen by
// the token. Local users come from the mechanism's user file
// (NTLM_USER_FILE), domain users through winbind. Statuses and texts are
// those of the Windows security interface, which the log readers know.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessCheck.h"
#include "exceptions.h"

namespace mosaro {

class IAccountDirectory;

inline constexpr std::uint32_t kSecOk = 0x00000000;
inline constexpr std::uint32_t kSecContinueNeeded = 0x00090312;
inline constexpr std::uint32_t kSecCompleteNeeded = 0x00090313;
inline constexpr std::uint32_t kSecCompleteAndContinue = 0x00090314;
inline constexpr std::uint32_t kSecInvalidHandle = 0x80090301;
inline constexpr std::uint32_t kSecTargetUnknown = 0x80090303;
inline constexpr std::uint32_t kSecInternalError = 0x80090304;
inline constexpr std::uint32_t kSecPackageNotFound = 0x80090305;
inline constexpr std::uint32_t kSecInvalidToken = 0x80090308;
inline constexpr std::uint32_t kSecLogonDenied = 0x8009030C;
inline constexpr std::uint32_t kSecNoCredentials = 0x8009030E;
inline constexpr std::uint32_t kSecContextExpired = 0x80090317;

// The description of a status, "Unknown error" for one not in the table.
const char* sspiStatusDescription(std::uint32_t status);
// "SSPI %s returns error #%d(0x%X): %s" (the status as a signed decimal).
std::string sspiErrorMessage(const std::string& function, std::uint32_t status);

class ESSPIException : public Exception {
public:
    explicit ESSPIException(std::string message, std::uint32_t status = 0)
        : Exception(std::move(message)), status_(status) {}
    std::uint32_t status() const noexcept { return status_; }
    const char* className() const noexcept override { return "ESSPIException"; }

private:
    std::uint32_t status_;
};

class ESSPIInterfaceInitFailed : public ESSPIException {
public:
    using ESSPIException::ESSPIException;
    const char* className() const noexcept override { return "ESSPIInterfaceInitFailed"; }
};

// The security library: usable only when it offers the NTLM mechanism.
class TSSPIInterface {
public:
    static TSSPIInterface& instance();
    // Raises ESSPIInterfaceInitFailed "SSPI interface has failed to initialise properly".
    void ensureLoaded();

private:
    int state_ = 0;  // 0 unknown, 1 loaded, -1 failed
};

// The package that negotiates NTLM or Kerberos.
class TCustomSSPIPackage {
public:
    static std::unique_ptr<TCustomSSPIPackage> CreateNegotiate();
    const std::string& name() const { return name_; }
    // For information only: the library allocates its own tokens.
    std::uint32_t maxTokenSize() const { return 48000; }

private:
    std::string name_ = "Negotiate";
};

enum class TSSPICredentialsUse { Inbound, Outbound, Both };

class TSSPICredentials {
public:
    explicit TSSPICredentials(TCustomSSPIPackage& package) : package_(package) {}
    virtual ~TSSPICredentials();
    TSSPICredentials(const TSSPICredentials&) = delete;
    TSSPICredentials& operator=(const TSSPICredentials&) = delete;

    TSSPICredentialsUse use() const { return use_; }
    // "Can not change credentials after handle aquired. Use Release first".
    void setUse(TSSPICredentialsUse use);
    bool acquired() const { return acquired_; }
    // The library's handle; "No credential handle acquired" before acquiring.
    void* handle() const;
    virtual void releaseHandle();
    TCustomSSPIPackage& package() { return package_; }

protected:
    TCustomSSPIPackage& package_;
    TSSPICredentialsUse use_ = TSSPICredentialsUse::Outbound;
    bool acquired_ = false;
    void* handle_ = nullptr;  // none: the default credentials
};

class TSSPIWinNTCredentials : public TSSPICredentials {
public:
    using TSSPICredentials::TSSPICredentials;
    // The default credentials for that use (inbound: the mechanism's own
    // user file or winbind; outbound: the logged-on user's).
    void acquire(TSSPICredentialsUse use);
    // An explicit NTLM identity; empty domain or user: as acquire.
    void acquireWithIdentity(TSSPICredentialsUse use, const std::string& domain, const std::string& user,
                             const std::string& password);
};

class TSSPIContext {
public:
    explicit TSSPIContext(TSSPICredentials& credentials) : credentials_(credentials) {}
    virtual ~TSSPIContext();
    TSSPIContext(const TSSPIContext&) = delete;
    TSSPIContext& operator=(const TSSPIContext&) = delete;

    bool hasHandle() const { return handle_ != nullptr; }
    virtual void releaseHandle();
    TSSPICredentials& credentials() { return credentials_; }

protected:
    TSSPICredentials& credentials_;
    void* handle_ = nullptr;
};

class TCustomSSPIConnectionContext : public TSSPIContext {
public:
    using TSSPIContext::TSSPIContext;
    ~TCustomSSPIConnectionContext() override;
    // One step with the peer's token: true while more round trips are
    // needed; reply receives the token to send back (a complete step may
    // have a last one). Raises
    // ESSPIException with the failed status.
    bool updateAndReply(const std::string& peerToken, std::string& reply);
    bool isAuthenticated() const { return lastStatus_ == kSecOk; }
    std::uint32_t lastStatus() const { return lastStatus_; }
    std::uint32_t establishedFlags() const { return establishedFlags_; }
    void releaseHandle() override;

protected:
    // The library call of one step: its status, the output token.
    virtual std::uint32_t step(const std::string& input, std::string& output) = 0;
    virtual std::uint32_t requestedFlags() const = 0;

    std::uint32_t lastStatus_ = kSecInvalidHandle;
    std::uint32_t establishedFlags_ = 0;
    void* peerName_ = nullptr;  // the authenticated source name
};

class TSSPIServerConnectionContext : public TCustomSSPIConnectionContext {
public:
    // tag: the client's address, for log lines. directory: where groups and
    // names are looked up (the process's NSS directory when null).
    // computerName: the machine's name ("" for the one the system reports).
    TSSPIServerConnectionContext(TSSPICredentials& credentials, std::string tag, IAccountDirectory* directory = nullptr,
                                 std::string computerName = "");

    std::uint32_t requestedFlags() const override { return 0x8201; }
    const std::string& tag() const { return tag_; }

    // The user part of the authenticated name.
    std::string getUserName();
    // The person's name, "" when no source knows it.
    std::string getFullName();
    std::string getDomain();
    std::string getDomainController();
    void loadDomainDetails();
    void addDomainGroups(std::vector<std::string>& list);
    void addLocalGroups(std::vector<std::string>& list);
    // Domain groups, then local groups.
    std::vector<std::string> getGroups();
    // Takes on the user's identity for access checks (never the thread's
    // credentials): false when the user has no account here.
    bool impersonate();
    void revertImpersonation();
    // The identity while impersonating.
    const std::optional<TAccessIdentity>& accessIdentity() const { return identity_; }

    // The authenticated name as "DOMAIN\user" (Kerberos "user@REALM" becomes
    // "REALM-first-label\user"); raises "Cannot get username" when none.
    std::string authenticatedName();

protected:
    std::uint32_t step(const std::string& input, std::string& output) override;

private:
    void ensureAuthenticated(const char* function);

    std::string tag_;
    IAccountDirectory* directory_;
    std::string userName_;
    std::optional<std::string> fullName_;
    std::string domain_;
    std::string domainController_;
    std::string computerName_;
    std::string userPart_;
    bool detailsLoaded_ = false;
    std::optional<TAccessIdentity> identity_;
};

class TSSPIClientConnectionContext : public TCustomSSPIConnectionContext {
public:
    using TCustomSSPIConnectionContext::TCustomSSPIConnectionContext;
    ~TSSPIClientConnectionContext() override;
    std::uint32_t requestedFlags() const override { return 0; }
    // Releases any old context, keeps the target ("HTTP@host", may be
    // empty) and makes the first token.
    bool initialToken(const std::string& targetName, std::string& token);

protected:
    std::uint32_t step(const std::string& input, std::string& output) override;

private:
    std::string target_;
    void* targetName_ = nullptr;
};

// The computer name logins compare against: NETBIOS_COMPUTER_NAME (which
// the NTLM mechanism also answers with) when set, else the host's name.
std::string sspiComputerName();

}  // namespace mosaro
