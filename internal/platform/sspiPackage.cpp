/*
 * Carries out NTLM logins through GSSAPI while reporting them in the status codes and error texts
 * of Windows SSPI. CreateNegotiate first makes sure the mechanism is present; credentials must
 * then be acquired before a context can take a step. updateAndReply passes each peer token to the
 * step of the server or client context and returns true while another round is needed. After the
 * server's last step the peer name is kept, and user name, domain, groups and identity are worked
 * out from it on demand, with the account directory's help, and cached until the next login
 * completes.
 */
#include "sspiPackage.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "accountDirectory.h"
#include "environment.h"
#include "jqFormat.h"
#include "logHandler.h"
#include "ntlmDigest.h"
#include "unicodeText.h"

namespace mosaro {

namespace {

// The length counts the bytes of the literal without its closing NUL and must change with them.
gss_OID_desc kNtlmOid = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};

struct StatusText {
    std::uint32_t status;
    const char* text;
};

// Searched from the top by exact code. Some entries differ only in the high bit, such as
// 0x00090320 and 0x80090320, and carry different texts, so the full 32 bits must be compared.
const StatusText kStatusTexts[] = {
    {0x00000000, "Successfull API call"},
    {0x00090312, "The function completed successfully, but must be called again to complete the context"},
    {0x00090313, "The function completed successfully, but CompleteToken must be called"},
    {0x00090314,
     "The function completed successfully, but both CompleteToken and this function must be called to complete the "
     "context"},
    {0x00090315,
     "The logon was completed, but no network authority was available. The logon was made using locally known "
     "information"},
    {0x00090320,
     "The credentials supplied were not complete, and could not be verified. Additional information can be returned "
     "from the context."},
    {0x00090321, "The context data must be renegotiated with the peer."},
    {0x00090323, "There is no LSA mode context associated with this context."},
    {0x80090300, "Not enough memory is available to complete this request"},
    {0x80090301, "The handle specified is invalid"},
    {0x80090302, "The function requested is not supported"},
    {0x80090303, "The specified target is unknown or unreachable"},
    {0x80090304, "The Local Security Authority cannot be contacted"},
    {0x80090305, "The requested security package does not exist"},
    {0x80090306, "The caller is not the owner of the desired credentials"},
    {0x80090307, "The security package failed to initialize, and cannot be installed"},
    {0x80090308, "The token supplied to the function is invalid"},
    {0x80090309, "The security package is not able to marshall the logon buffer, so the logon attempt has failed"},
    {0x8009030A, "The per-message Quality of Protection is not supported by the security package"},
    {0x8009030B, "The security context does not allow impersonation of the client"},
    {0x8009030C, "The logon attempt failed"},
    {0x8009030D, "The credentials supplied to the package were not recognized"},
    {0x8009030E, "No credentials are available in the security package"},
    {0x8009030F, "The message or signature supplied for verification has been altered"},
    {0x80090310, "The message supplied for verification is out of sequence"},
    {0x80090311, "No authority could be contacted for authentication."},
    {0x80090316, "The requested security package does not exist"},
    {0x80090317, "The context has expired and can no longer be used."},
    {0x80090318, "The supplied message is incomplete.  The signature was not verified."},
    {0x80090320,
     "The credentials supplied were not complete, and could not be verified. The context could not be initialized."},
    {0x80090321, "The buffers supplied to a function was too small."},
    {0x80090322, "The target principal name is incorrect."},
    {0x80090324, "The clocks on the client and server machines are skewed."},
    {0x80090325, "The certificate chain was issued by an untrusted authority."},
    {0x80090326, "The message received was unexpected or badly formatted."},
    {0x80090327, "An unknown error occurred while processing the certificate."},
    {0x80090328, "The received certificate has expired."},
    {0x80090329, "The specified data could not be encrypted."},
    {0x80090330, "The specified data could not be decrypted."},
    {0x80090331, "The client and server cannot communicate, because they do not possess a common algorithm."},
    {0x80090332,
     "The security context could not be established due to a failure in the requested quality of service (e.g. "
     "mutual authentication or delegation)."},
};

void logLine(TLogLevel level, const std::string& text) {
    // Without a log the text is dropped, so the login code can run before logging is set up.
    if (hasLog()) getLog().log(text, level);
}

// Owns memory that GSSAPI allocated and gives it back at the end of the scope, also when an
// exception leaves it. Keep it a local and do not copy it: two copies would release the same
// memory. text() copies by length, so zero bytes inside a token survive.
struct Buffer {
    gss_buffer_desc b = GSS_C_EMPTY_BUFFER;
    ~Buffer() {
        OM_uint32 minor;
        if (b.value) gss_release_buffer(&minor, &b);
    }
    std::string text() const { return b.value ? std::string(static_cast<const char*>(b.value), b.length) : ""; }
};

std::string gssStatusText(OM_uint32 major, OM_uint32 minor) {
    std::string out;
    // Two passes: first the texts of the general code, then those of the mechanism's own code,
    // which is passed over when it is 0.
    for (int type : {GSS_C_GSS_CODE, GSS_C_MECH_CODE}) {
        OM_uint32 code = type == GSS_C_GSS_CODE ? major : minor, ctx = 0, m;
        if (type == GSS_C_MECH_CODE && minor == 0) break;
        // One code can have several messages; ctx is set by the library and returns to 0 after the
        // last one. Two messages "a" and "b" come out as "a; b".
        do {
            Buffer msg;
            if (GSS_ERROR(gss_display_status(&m, code, type, GSS_C_NO_OID, &ctx, &msg.b))) break;
            if (!out.empty()) out += "; ";
            out += msg.text();
        } while (ctx != 0);
    }
    return out;
}

// The Windows status of a failed step. A failure once the context exists
// is a refused login (the credentials were checked at that step).
std::uint32_t statusOf(OM_uint32 major, bool established) {
    // The macro strips the calling-error and supplementary bits, which would otherwise keep a code
    // from matching its case. A missing credential thus gives kSecNoCredentials at the first step
    // but kSecLogonDenied once a context exists.
    switch (GSS_ROUTINE_ERROR(major)) {
        case GSS_S_DEFECTIVE_TOKEN:
            return kSecInvalidToken;
        case GSS_S_NO_CONTEXT:
            return kSecInvalidHandle;
        case GSS_S_CONTEXT_EXPIRED:
            return kSecContextExpired;
        case GSS_S_BAD_MECH:
            return kSecPackageNotFound;
        case GSS_S_BAD_NAME:
            return kSecTargetUnknown;
        case GSS_S_NO_CRED:
        case GSS_S_DEFECTIVE_CREDENTIAL:
            return established ? kSecLogonDenied : kSecNoCredentials;
        case GSS_S_FAILURE:
            return established ? kSecLogonDenied : kSecInternalError;
        default:
            return established ? kSecLogonDenied : kSecInternalError;
    }
}

// Some clients (curl among them) leave out the optional version field of
// NTLM messages, which the mechanism's decoder expects: the NEGOTIATE
// message gets an empty version appended, the AUTHENTICATE message one
// inserted after its header with the payload offsets moved along. Neither
// message is covered by a signature unless it carries a message integrity
// code, and one with such a code always has the version in place, so the
// exchange is otherwise unchanged.
std::uint32_t le32(const std::string& t, std::size_t at) {
    std::uint32_t v = 0;
    // Starts at the highest byte, so the bytes 40 00 00 00 (hex) give 64. The cast to an unsigned
    // byte stops values from 0x80 up from being sign-extended over the higher bits. The caller
    // must see to it that four bytes exist at the position.
    for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(t[at + i]);
    return v;
}

std::string repairedNtlm(const std::string& token) {
    // The length 8 is given so that the NUL is part of the compared signature. The minimum of 32
    // bytes covers the reads made for the NEGOTIATE case; the AUTHENTICATE case asks for 64.
    if (token.size() < 32 || token.compare(0, 8, std::string("NTLMSSP\0", 8)) != 0) return token;
    if (token[8] == 1) {
        // Only an empty-payload message can be short of its version.
        if (token.size() >= 40 || le32(token, 16) & 0xFFFF || le32(token, 24) & 0xFFFF) return token;
        std::string t = token;
        t.resize(40, '\0');
        return t;
    }
    if (token[8] != 3 || token.size() < 64) return token;
    // Finds where the payload begins: the smallest offset among the six fields that are not empty.
    // With the version in place it cannot begin before 72, so exactly 64 means that the payload
    // follows the bare header.
    std::uint32_t first = std::uint32_t(token.size());
    for (std::size_t field = 12; field < 60; field += 8)
        if (le32(token, field) & 0xFFFF) first = std::min(first, le32(token, field + 4));
    if (first != 64) return token;
    std::string t = token.substr(0, 64) + std::string(8, '\0') + token.substr(64);
    for (std::size_t field = 12; field < 60; field += 8) {
        std::uint32_t offset = le32(t, field + 4);
        // Offsets into the payload move by the 8 inserted bytes, so 64 becomes 72. One below 64
        // points into the header, which has not moved.
        if (offset < 64) continue;
        offset += 8;
        // Written back lowest byte first, the order le32 reads.
        for (int i = 0; i < 4; ++i) t[field + 4 + i] = char((offset >> (8 * i)) & 0xFF);
    }
    return t;
}

// Clears the caller's pointer as well, so a second call does nothing.
void releaseName(void*& name) {
    if (!name) return;
    OM_uint32 minor;
    gss_name_t n = static_cast<gss_name_t>(name);
    gss_release_name(&minor, &n);
    name = nullptr;
}

}  // namespace

const char* sspiStatusDescription(std::uint32_t status) {
    for (const auto& s : kStatusTexts)
        if (s.status == status) return s.text;
    return "Unknown error";
}

std::string sspiErrorMessage(const std::string& function, std::uint32_t status) {
    // The status appears both signed and in hex, as Windows tools show it: 0x8009030C is printed
    // as -2146893044 and 0x8009030C.
    return jqFormat("SSPI %s returns error #%d(0x%X): %s", function, static_cast<std::int32_t>(status), status,
                    std::string(sspiStatusDescription(status)));
}

std::string sspiComputerName() {
    // A variable that is set but empty counts as not set.
    if (const char* n = std::getenv("NETBIOS_COMPUTER_NAME"); n && *n) return n;
    return getEnvironment().computerName();
}

TSSPIInterface& TSSPIInterface::instance() {
    // Created on first use and never deleted, so it stays usable while other static objects are
    // being destroyed.
    static TSSPIInterface* instance = new TSSPIInterface();
    return *instance;
}

void TSSPIInterface::ensureLoaded() {
    static std::once_flag once;
    // The check runs once for the process. Its result stays in state_, so after a failed check
    // each later call throws again without asking the library anew.
    std::call_once(once, [this] {
        prepareNtlmDigest();
        OM_uint32 minor;
        gss_OID_set mechs = GSS_C_NO_OID_SET;
        // Set to failed before the first library call, so that the early return below leaves the
        // right state; only a mechanism list that contains NTLM turns it to 1.
        state_ = -1;
        if (GSS_ERROR(gss_indicate_mechs(&minor, &mechs))) return;
        int present = 0;
        gss_test_oid_set_member(&minor, &kNtlmOid, mechs, &present);
        gss_release_oid_set(&minor, &mechs);
        if (present) state_ = 1;
    });
    if (state_ != 1) throw ESSPIInterfaceInitFailed("SSPI interface has failed to initialise properly");
}

std::unique_ptr<TCustomSSPIPackage> TCustomSSPIPackage::CreateNegotiate() {
    TSSPIInterface::instance().ensureLoaded();
    return std::unique_ptr<TCustomSSPIPackage>(new TCustomSSPIPackage());
}

TSSPICredentials::~TSSPICredentials() {
    if (handle_) {
        OM_uint32 minor;
        gss_cred_id_t c = static_cast<gss_cred_id_t>(handle_);
        gss_release_cred(&minor, &c);
    }
}

void TSSPICredentials::setUse(TSSPICredentialsUse use) {
    // The use is fixed when a handle is taken, so changing it afterwards would leave use_ and the
    // handle in disagreement.
    if (acquired_) throw ESSPIException("Can not change credentials after handle aquired. Use Release first");
    use_ = use;
}

void* TSSPICredentials::handle() const {
    // The flag is tested rather than the pointer, because a null handle is a valid result: it
    // stands for the library's default credentials.
    if (!acquired_) throw ESSPIException("No credential handle acquired");
    return handle_;
}

void TSSPICredentials::releaseHandle() {
    if (handle_) {
        OM_uint32 minor;
        gss_cred_id_t c = static_cast<gss_cred_id_t>(handle_);
        gss_release_cred(&minor, &c);
        handle_ = nullptr;
    }
    acquired_ = false;
}

void TSSPIWinNTCredentials::acquire(TSSPICredentialsUse use) {
    releaseHandle();
    use_ = use;
    // The library's default credentials are taken at the first step.
    acquired_ = true;
}

void TSSPIWinNTCredentials::acquireWithIdentity(TSSPICredentialsUse use, const std::string& domain,
                                                const std::string& user, const std::string& password) {
    // Without both a domain and a user the default credentials are used and the password is
    // ignored.
    if (domain.empty() || user.empty()) return acquire(use);
    // Old credentials go first and acquired_ is set last, so a failure in between leaves the
    // object without credentials instead of with the former ones.
    releaseHandle();
    use_ = use;
    OM_uint32 major, minor;
    std::string full = domain + "\\" + user;
    gss_buffer_desc nameBuffer{full.size(), const_cast<char*>(full.data())};
    gss_name_t name = GSS_C_NO_NAME;
    major = gss_import_name(&minor, &nameBuffer, GSS_C_NT_USER_NAME, &name);
    if (GSS_ERROR(major))
        throw ESSPIException(sspiErrorMessage("AcquireCredentialsHandleA", kSecTargetUnknown), kSecTargetUnknown);
    // The elements point into the caller's strings and copy nothing, so those strings must live
    // until the acquire call returns. The count in store must match the number of elements.
    gss_key_value_element_desc elements[] = {{"ntlmssp_password", password.c_str()},
                                             {"ntlmssp_domain", domain.c_str()}};
    gss_key_value_set_desc store{2, elements};
    gss_OID_set_desc mechs{1, &kNtlmOid};
    gss_cred_usage_t usage = use == TSSPICredentialsUse::Inbound    ? GSS_C_ACCEPT
                             : use == TSSPICredentialsUse::Outbound ? GSS_C_INITIATE
                                                                    : GSS_C_BOTH;
    gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
    major = gss_acquire_cred_from(&minor, name, GSS_C_INDEFINITE, &mechs, usage, &store, &cred, nullptr, nullptr);
    gss_release_name(&minor, &name);
    if (GSS_ERROR(major)) {
        logLine(TLogLevel::FINE, "GSS: " + gssStatusText(major, minor));
        throw ESSPIException(sspiErrorMessage("AcquireCredentialsHandleA", kSecNoCredentials), kSecNoCredentials);
    }
    handle_ = cred;
    acquired_ = true;
}

// The qualified call shows that only this class's part runs here: in a destructor, overrides of
// derived classes are out of reach.
TSSPIContext::~TSSPIContext() { TSSPIContext::releaseHandle(); }

void TSSPIContext::releaseHandle() {
    if (!handle_) return;
    OM_uint32 minor;
    gss_ctx_id_t ctx = static_cast<gss_ctx_id_t>(handle_);
    gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
    // With the handle cleared, the next step counts as the first one of a new login.
    handle_ = nullptr;
}

// The base destructor cannot reach the names a derived context holds.
TCustomSSPIConnectionContext::~TCustomSSPIConnectionContext() { releaseName(peerName_); }

TSSPIClientConnectionContext::~TSSPIClientConnectionContext() { releaseName(targetName_); }

void TCustomSSPIConnectionContext::releaseHandle() {
    TSSPIContext::releaseHandle();
    releaseName(peerName_);
    // Replaces the status of the former login, so a released context does not go on reporting
    // success.
    lastStatus_ = kSecInvalidHandle;
}

bool TCustomSSPIConnectionContext::updateAndReply(const std::string& peerToken, std::string& reply) {
    // Checked here so that a step is not begun without credentials. If the step throws, reply
    // keeps its former content.
    if (!credentials_.acquired()) throw ESSPIException("Do AcquireCredentialsHandle first");
    std::string output;
    lastStatus_ = step(peerToken, output);
    // A complete step may still carry a last token (SPNEGO's final answer):
    // it goes back with the response, but the login is done.
    reply = output;
    return lastStatus_ == kSecContinueNeeded || lastStatus_ == kSecCompleteAndContinue;
}

TSSPIServerConnectionContext::TSSPIServerConnectionContext(TSSPICredentials& credentials, std::string tag,
                                                           IAccountDirectory* directory, std::string computerName)
    : TCustomSSPIConnectionContext(credentials),
      tag_(std::move(tag)),
      directory_(directory ? directory : &getAccountDirectory()),
      computerName_(std::move(computerName)) {}

std::uint32_t TSSPIServerConnectionContext::step(const std::string& input, std::string& output) {
    OM_uint32 minor = 0;
    gss_ctx_id_t ctx = static_cast<gss_ctx_id_t>(handle_);
    // Read before the call, which may set ctx itself; statusOf needs to know whether a context
    // existed when the step began.
    bool established = ctx != GSS_C_NO_CONTEXT;
    std::string token = repairedNtlm(input);
    gss_buffer_desc in{token.size(), token.data()};
    Buffer out;
    gss_name_t source = GSS_C_NO_NAME;
    OM_uint32 flags = 0;
    // No delegated credentials are ever taken.
    OM_uint32 major =
        gss_accept_sec_context(&minor, &ctx, static_cast<gss_cred_id_t>(credentials_.handle()), &in,
                               GSS_C_NO_CHANNEL_BINDINGS, &source, nullptr, &out.b, &flags, nullptr, nullptr);
    // Stored before the error test, because the library may have created or changed the context
    // even in a failed call, and the release below works on handle_.
    handle_ = ctx;
    if (GSS_ERROR(major)) {
        if (source != GSS_C_NO_NAME) gss_release_name(&minor, &source);
        std::uint32_t status = statusOf(major, established);
        logLine(TLogLevel::FINE, jqFormat("[%s] GSS: %s", tag_, gssStatusText(major, minor)));
        TSSPIContext::releaseHandle();
        // Set by hand because the throw keeps updateAndReply from assigning it, and set after the
        // release so that the cause of the failure is what remains.
        lastStatus_ = status;
        throw ESSPIException(sspiErrorMessage("AcceptSecurityContextA", status), status);
    }
    establishedFlags_ = flags;
    output = out.text();
    // This is a flag bit beside the error fields, hence the mask. A name handed out before the
    // last round is not kept.
    if (major & GSS_S_CONTINUE_NEEDED) {
        if (source != GSS_C_NO_NAME) gss_release_name(&minor, &source);
        return kSecContinueNeeded;
    }
    // The login is complete: the context takes ownership of the new name. Everything cached from
    // the former name is marked stale, or a reused context would answer with the previous user's
    // details.
    releaseName(peerName_);
    peerName_ = source;
    userName_.clear();
    fullName_.reset();
    detailsLoaded_ = false;
    return kSecOk;
}

void TSSPIServerConnectionContext::ensureAuthenticated(const char* function) {
    // Both are needed: a login can complete without the library handing out a name. The function
    // argument only names the failing step in the message.
    if (!isAuthenticated() || !peerName_)
        throw ESSPIException(sspiErrorMessage(function, kSecInvalidHandle), kSecInvalidHandle);
}

std::string TSSPIServerConnectionContext::authenticatedName() {
    ensureAuthenticated("QueryContextAttributes");
    OM_uint32 minor;
    Buffer name;
    if (GSS_ERROR(gss_display_name(&minor, static_cast<gss_name_t>(peerName_), &name.b, nullptr)))
        throw ESSPIException("Cannot get username");
    std::string text = name.text();
    // Some mechanisms count the closing NUL.
    text = text.substr(0, text.find('\0'));
    if (text.empty()) throw ESSPIException("Cannot get username");
    if (text.find('\\') == std::string::npos) {
        if (auto at = text.rfind('@'); at != std::string::npos) {
            std::string realm = text.substr(at + 1);
            text = realm.substr(0, realm.find('.')) + "\\" + text.substr(0, at);
        }
    }
    return text;
}

std::string TSSPIServerConnectionContext::getUserName() {
    // Worked out once per login; a failed attempt leaves the cache empty, so the next call tries
    // again. The log line below is written at each call, except for guest.
    if (userName_.empty()) {
        std::string full = authenticatedName();
        auto slash = full.find('\\');
        userName_ = slash == std::string::npos ? full : full.substr(slash + 1);
        if (userName_.empty()) throw ESSPIException("Cannot get username");
    }
    if (!sameTextIgnoreCase(userName_, "guest"))
        logLine(TLogLevel::FINER, jqFormat("[%s] Validated Windows username \"%s\"", tag_, userName_));
    return userName_;
}

std::string TSSPIServerConnectionContext::getFullName() {
    // An empty result is cached too. A lookup that failed is therefore not repeated until the next
    // login completes, and callers get an empty text instead of an exception.
    if (fullName_) return *fullName_;
    std::string name;
    try {
        loadDomainDetails();
        if (auto n = directory_->displayName(domain_, userPart_)) name = *n;
    } catch (const std::exception&) {
        name.clear();
    }
    name = name.substr(0, name.find('\0'));
    fullName_ = name;
    return name;
}

void TSSPIServerConnectionContext::loadDomainDetails() {
    // The flag is set only at the very end, so a failed controller lookup throws and the next call
    // starts over.
    if (detailsLoaded_) return;
    logLine(TLogLevel::FINEST, "domain details - checking credentials");
    if (!credentials_.acquired()) throw ESSPIException("Do AcquireCredentialsHandle first");
    logLine(TLogLevel::FINEST, "getting domain details");
    std::string full = authenticatedName();
    logLine(TLogLevel::FINEST, "got context attributes");
    auto slash = full.find('\\');
    domain_ = slash == std::string::npos ? full : full.substr(0, slash);
    userPart_ = slash == std::string::npos ? std::string() : full.substr(slash + 1);
    logLine(TLogLevel::FINER, jqFormat("[%s] Windows credentials: %s\\%s", tag_, domain_, userPart_));
    if (computerName_.empty()) computerName_ = sspiComputerName();
    // A controller is looked up only for real domain accounts: the built-in authority and this
    // computer's own name, compared without regard to case, are local.
    if (!domain_.empty() && domain_ != "NT AUTHORITY" && !sameTextIgnoreCase(domain_, computerName_)) {
        logLine(TLogLevel::FINER, jqFormat("[%s] This appears to be a domain user", tag_));
        std::string dc;
        int rc = directory_->lookupDomainController(domain_, dc);
        switch (rc) {
            case kAccountOk:
                break;
            case kAccountInvalidFlags:
                throw ESSPIException("Cannot get DC: Invalid flags");
            case kAccountInvalidDomainName:
                throw ESSPIException("Cannot get DC: Invalid domain name");
            case kAccountNoSuchDomain:
                throw ESSPIException("Cannot get DC: No such domain");
            default:
                throw ESSPIException(jqFormat("Cannot get DC: error %d", rc));
        }
        domainController_ = dc;
        logLine(TLogLevel::FINER, jqFormat("[%s] DC in use: %s", tag_, dc));
    }
    detailsLoaded_ = true;
}

std::string TSSPIServerConnectionContext::getDomain() {
    loadDomainDetails();
    return domain_;
}

std::string TSSPIServerConnectionContext::getDomainController() {
    loadDomainDetails();
    return domainController_;
}

void TSSPIServerConnectionContext::addDomainGroups(std::vector<std::string>& list) {
    if (!credentials_.acquired()) throw ESSPIException("Do AcquireCredentialsHandle first");
    // Must come before the test below, which reads the domain and computer name that this call
    // fills in.
    loadDomainDetails();
    if (!domain_.empty() && domain_ != "NT AUTHORITY" && !sameTextIgnoreCase(domain_, computerName_)) {
        std::vector<std::string> groups;
        int rc = directory_->domainGroups(domain_, userPart_, groups);
        // A failed group lookup is only logged, and the login goes on with what was found. A
        // failure to find the controller, in contrast, has already thrown above.
        if (rc != kAccountOk)
            logLine(TLogLevel::WARNING, jqFormat("[%s], Failed to get domain groups: %s", tag_, accountErrorName(rc)));
        list.insert(list.end(), groups.begin(), groups.end());
        logLine(TLogLevel::FINER, jqFormat("[%s] User is in %d domain groups", tag_, int(groups.size())));
    } else {
        logLine(TLogLevel::FINER, jqFormat("[%s] This appears to be a local user", tag_));
    }
}

void TSSPIServerConnectionContext::addLocalGroups(std::vector<std::string>& list) {
    loadDomainDetails();
    std::vector<std::string> groups;
    int rc = directory_->localGroups(userPart_, groups);
    if (rc == kAccountOk) {
        list.insert(list.end(), groups.begin(), groups.end());
        logLine(TLogLevel::FINER, jqFormat("[%s] User is in %d local groups", tag_, int(groups.size())));
    } else if (!domain_.empty()) {
        logLine(TLogLevel::FINER, jqFormat("[%s] User is in no local groups", tag_));
    } else {
        logLine(TLogLevel::WARNING, jqFormat("[%s] Failed to get local groups: %s", tag_, accountErrorName(rc)));
    }
}

std::vector<std::string> TSSPIServerConnectionContext::getGroups() {
    std::vector<std::string> list;
    // Domain groups come first, then local ones. Both calls append, so a group reported by both
    // appears twice.
    addDomainGroups(list);
    addLocalGroups(list);
    return list;
}

bool TSSPIServerConnectionContext::impersonate() {
    // Dropped first, so that a failed attempt cannot leave the identity of an earlier call in
    // place. Failures are logged and give false. The call only fetches and keeps the identity; it
    // does not switch the process or thread to it.
    identity_.reset();
    try {
        loadDomainDetails();
        identity_ = directory_->identity(domain_, userPart_);
    } catch (const std::exception& e) {
        logLine(TLogLevel::WARNING,
                jqFormat("[%s] Cannot take on the user's identity: %s", tag_, std::string(e.what())));
    }
    return identity_.has_value();
}

void TSSPIServerConnectionContext::revertImpersonation() { identity_.reset(); }

bool TSSPIClientConnectionContext::initialToken(const std::string& targetName, std::string& token) {
    // Begins a new login: the old context, peer name and status go before the new target is set.
    // Credentials stay, and updateAndReply throws if there are none.
    releaseHandle();
    releaseName(targetName_);
    // The mechanism wants a target even where it does not use it.
    target_ = targetName.empty() ? std::string("HTTP@localhost") : targetName;
    {
        OM_uint32 minor;
        gss_buffer_desc b{target_.size(), const_cast<char*>(target_.data())};
        gss_name_t n = GSS_C_NO_NAME;
        // A failed import is no error here: targetName_ stays null and the first step goes to the
        // mechanism without a target name.
        if (!GSS_ERROR(gss_import_name(&minor, &b, GSS_C_NT_HOSTBASED_SERVICE, &n))) targetName_ = n;
    }
    return updateAndReply("", token);
}

std::uint32_t TSSPIClientConnectionContext::step(const std::string& input, std::string& output) {
    OM_uint32 minor = 0;
    gss_ctx_id_t ctx = static_cast<gss_ctx_id_t>(handle_);
    // Tells the first step from the later ones: the first has no peer token, so the library gets
    // no input buffer at all rather than an empty one.
    bool established = ctx != GSS_C_NO_CONTEXT;
    gss_buffer_desc in{input.size(), const_cast<char*>(input.data())};
    Buffer out;
    OM_uint32 flags = 0;
    OM_uint32 major = gss_init_sec_context(&minor, static_cast<gss_cred_id_t>(credentials_.handle()), &ctx,
                                           static_cast<gss_name_t>(targetName_), &kNtlmOid, requestedFlags(), 0,
                                           GSS_C_NO_CHANNEL_BINDINGS, established ? &in : GSS_C_NO_BUFFER, nullptr,
                                           &out.b, &flags, nullptr);
    // As on the server side, kept before the error test so that a half-built context is released
    // too.
    handle_ = ctx;
    if (GSS_ERROR(major)) {
        std::uint32_t status = statusOf(major, established);
        logLine(TLogLevel::FINE, "GSS: " + gssStatusText(major, minor));
        TSSPIContext::releaseHandle();
        // Assigned after the release and before the throw, since updateAndReply gets no return
        // value in this case.
        lastStatus_ = status;
        throw ESSPIException(sspiErrorMessage("InitializeSecurityContextA", status), status);
    }
    establishedFlags_ = flags;
    output = out.text();
    return (major & GSS_S_CONTINUE_NEEDED) ? kSecContinueNeeded : kSecOk;
}

}  // namespace mosaro
