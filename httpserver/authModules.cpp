/*
 * Decides whether a request may pass, by its path and by who is asking. Each module first matches
 * the document path against its prefix or prefixes and gives authNotMine when none fits; otherwise
 * it fills in the options for answering a refusal and gives authAccepted or authRefused. The Basic
 * module asks a user store, the Windows modules go by the identity of the connection's login
 * context, and the group module runs the user-name check first. A session, where there is one,
 * keeps the time of the last accepted Windows login in "AuthedAt".
 */
#include "authModules.h"

#include <algorithm>
#include <random>

#include "httpRequestInfo.h"
#include "httpSessions.h"
#include "integerText.h"
#include "pathRules.h"
#include "serverLog.h"
#include "sspiServerContext.h"
#include "userStores.h"

namespace mosaro {

namespace {

// The generator is thread_local, so concurrent requests draw from it without a lock.
std::string freshRealm() {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::int64_t> pick(0, 2147483646);
    return std::to_string(pick(generator));
}

}  // namespace

TBaseAuthModule::TBaseAuthModule(std::string prefix, TUserAuth& store, std::string realm)
    : prefix_(std::move(prefix)), realm_(std::move(realm)), store_(store) {}

int TBaseAuthModule::authenticate(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo&, TAuthOptions& options,
                                  IServerAuthContext*) {
    if (!pathHasPrefix(request.documentPath, prefix_)) return authNotMine;
    bool ok = store_.check(request.authUser, request.authPassword);
    options.basic = true;
    options.negotiate = false;
    options.realm = realm_;
    return ok ? authAccepted : authRefused;
}

TJustNeedUserNameAuth::TJustNeedUserNameAuth(std::vector<std::string> prefixes, std::string realm, Clock clock)
    : prefixes_(std::move(prefixes)), realm_(std::move(realm)), clock_(std::move(clock)) {
    // Calling an empty std::function throws, so the default nullptr is replaced here.
    if (!clock_) clock_ = [] { return nowLocalUnixMillis(); };
}

int TJustNeedUserNameAuth::authenticate(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo&, TAuthOptions& options,
                                        IServerAuthContext* context) {
    bool mine = std::any_of(prefixes_.begin(), prefixes_.end(),
                            [&](const std::string& p) { return pathHasPrefix(request.documentPath, p); });
    if (!mine) return authNotMine;
    // Set before the first refusal below, so each refusal from here on offers Negotiate under the
    // right realm.
    options.negotiate = true;
    options.basic = false;
    options.realm = realm_;
    if (request.authUser.empty()) return authRefused;
    // Logging out: the browser is refused under a realm it has no
    // credentials for, so it forgets the old ones. The module stays as it is.
    if (request.paramValue("_logout") == "yes") {
        options.realm = freshRealm();
        return authRefused;
    }
    // With now at 1000000 the limit is 700000: a stamp of 699999 has expired, one of 700000 still
    // holds.
    const std::int64_t now = clock_().value;
    if (request.httpSession) {
        std::string authedAt = request.httpSession->content("AuthedAt");
        if (!authedAt.empty() && integerOr0<std::int64_t>(authedAt, kPlainInteger) < now - kAuthedAtMaxAgeMs) {
            // Clearing the stamp makes the refusal a single one: the next request skips the age
            // check and can log in again.
            request.httpSession->putContent("AuthedAt", "");
            return authRefused;
        }
    }
    // Only a connection's Windows login counts here; a Basic user name does not.
    IWindowsIdentity* identity = windowsIdentityOf(context);
    if (!identity || !identity->isAuthenticated()) return authRefused;
    std::string user;
    try {
        // The groups are not used here; the call sits in the try so that a failing lookup refuses
        // the login.
        identity->getGroups();
        user = identity->getUserName();
    } catch (const Exception& e) {
        // A login the accounts cannot place (no domain, an unknown one) ends
        // as any failed login does.
        serverLog(ServerLogLevel::Status, jqFormat("NTLM Login failed (%s)", request.peerIP));
        serverLogException(ServerLogLevel::Fine, e);
        return authRefused;
    }
    if (user.empty() || user == "Guest" || user == "ANONYMOUS LOGON") return authRefused;
    // From here on the request carries the Windows account instead of what the client sent.
    request.authUser = user;
    request.authPassword = kSSPIPasswordMarker;
    // Each accepted request renews the stamp, so the age counts from the latest one.
    if (request.httpSession) request.httpSession->putContent("AuthedAt", std::to_string(now));
    return authAccepted;
}

TRequireGroupAuth::TRequireGroupAuth(std::vector<std::string> prefixes, std::vector<std::string> groups,
                                     std::string realm, Clock clock)
    : TJustNeedUserNameAuth(std::move(prefixes), std::move(realm), std::move(clock)), groups_(std::move(groups)) {}

// One matching group is enough, names compare exactly, and an empty group list refuses everybody.
// A refusal over groups comes after the base class has already changed the request's user and
// session stamp.
int TRequireGroupAuth::authenticate(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response, TAuthOptions& options,
                                    IServerAuthContext* context) {
    int verdict = TJustNeedUserNameAuth::authenticate(request, response, options, context);
    if (verdict != authAccepted) return verdict;
    std::vector<std::string> has;
    try {
        // The identity needs no null check, because the base class accepts only when it found one.
        has = windowsIdentityOf(context)->getGroups();
    } catch (const Exception& e) {
        serverLogException(ServerLogLevel::Fine, e);
        return authRefused;
    }
    for (const auto& wanted : groups_)
        if (std::find(has.begin(), has.end(), wanted) != has.end()) return authAccepted;
    return authRefused;
}

}  // namespace mosaro
