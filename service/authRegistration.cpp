/*
 * Maps the row ids A1 to A8 to functions that read the settings and add at most one authentication
 * module each. The administrator rows share one user store: A1 builds it, and A2 and A3 only reuse
 * it, so A1 must run before them. Rows based on the Windows login also make sure that the server
 * core can create a login context for its connections.
 */
#include "authRegistration.h"

#include "authModules.h"
#include "httpWrapper.h"
#include "logHandler.h"
#include "sspiServerContext.h"
#include "urlRegistration.h"
#include "userStores.h"
#include "vrxSettings.h"
#include "webserver.h"

namespace mosaro {

namespace {

enum { smAnonymous = 0, smIntegrated = 1 };

// A store that knows nobody: the administrator area stays shut when its
// password cannot be read.
class TNobodyUserAuth : public TUserAuth {
public:
    // Refuses every name and password, so a module over this store lets nobody in.
    bool check(const std::string&, const std::string&) override { return false; }
};

// The administrator store of A1, which A2 and A3 share.
std::shared_ptr<TUserAuth>& adminUsers() {
    // Static, so the store outlasts the call to A1 and is common to every registration in the
    // process.
    static std::shared_ptr<TUserAuth> store;
    return store;
}

void addAdminModule(UrlRegistration& r, const char* prefix) {
    // No store means that A1 found an empty password or has not run; the prefix then gets no
    // module.
    if (!adminUsers()) return;
    // The module is given a plain reference, not a share in the store; the share that A1 put into
    // r.owned keeps the store with the registration.
    r.server.addAuthModule(std::make_unique<TBaseAuthModule>(prefix, *adminUsers(), "MR Admin Area"));
}

// Windows-login modules need the connection's login context.
void addWindowsModule(UrlRegistration& r, std::unique_ptr<TAuthModule> module) {
    // A factory that is already set stays, so several Windows-login rows share the first one.
    if (!r.server.core().authContextFactory) r.server.core().authContextFactory = windowsLoginContextFactory();
    r.server.addAuthModule(std::move(module));
}

void adminStatus(UrlRegistration& r, TVRXSettings& s) {
    // Drops the store of an earlier registration. Without this, an administrator password that has
    // since been emptied would still be asked for by A2 and A3.
    adminUsers().reset();
    // Tested before the password is read: an unreadable password must lock the area, while an
    // empty one returns early and leaves it without a module.
    if (s.isUndecryptable("Admin", "Password")) {
        if (hasLog()) getLog().warning("Admin/Password cannot be decrypted: the administrator area is locked");
        adminUsers() = std::make_shared<TNobodyUserAuth>();
    } else {
        std::string password = s.getAdminPassword();
        if (password.empty()) return;
        auto store = std::make_shared<TPasswdUserAuth>();
        store->add("admin", password);
        adminUsers() = store;
    }
    // Shared with the registration, because the next A1 run resets the static pointer while
    // modules may still refer to this store.
    r.owned.push_back(adminUsers());
    addAdminModule(r, "/_1.2/status");
}

void adminToc(UrlRegistration& r, TVRXSettings&) { addAdminModule(r, "/_1.2/toc-admin.xml"); }
void adminUsage(UrlRegistration& r, TVRXSettings&) { addAdminModule(r, "/usage/"); }

void remoteLogin(UrlRegistration& r, TVRXSettings& s) {
    if (!s.getUseProxyAuth()) return;
    TProxyAuthOptions o;
    o.url = s.getProxyAuthUrl();
    o.cookieUrl = s.getCookieUrl();
    o.method = s.getProxyMethod();
    o.usernameVar = s.getProxyAuthUsernameVar();
    o.passwordVar = s.getPasswordVar();
    o.extraPostData = s.getExtraPostData();
    o.validRegex = s.getValidRegex();
    // The wrapper is created on demand from s, captured by reference, so the settings must outlive
    // the store.
    auto store = std::make_shared<TProxyUserAuth>(o, [&s] { return s.createHttpWrapper(); });
    r.owned.push_back(store);
    r.server.addAuthModule(std::make_unique<TBaseAuthModule>("/", *store, "Mosaro"));
}

void usageLogUpload(UrlRegistration& r, TVRXSettings&) {
    addWindowsModule(
        r, std::make_unique<TJustNeedUserNameAuth>(std::vector<std::string>{"/uploadUsageLog"}, "Mosaro Usage Logs"));
}

void content(UrlRegistration& r, TVRXSettings& s) {
    // Without a required user name the content has no module from this row, even when groups are
    // configured.
    if (!s.getRequireUsername()) return;
    std::vector<std::string> prefixes{"/toc4.json", "/content/"};
    std::vector<std::string> groups = s.getRequireGroups();
    // An empty group list asks only for a user name; otherwise the groups are handed to the module
    // as well.
    if (groups.empty())
        addWindowsModule(r, std::make_unique<TJustNeedUserNameAuth>(prefixes, s.getServerOptionsName()));
    else
        addWindowsModule(r, std::make_unique<TRequireGroupAuth>(prefixes, groups, s.getServerOptionsName()));
}

void editing(UrlRegistration& r, TVRXSettings&) {
    addWindowsModule(r,
                     std::make_unique<TJustNeedUserNameAuth>(std::vector<std::string>{"/_editing"}, "Mosaro Editing"));
}

void upload(UrlRegistration& r, TVRXSettings& s) {
    // Only smIntegrated adds the module; smAnonymous, like other values, adds none.
    if (s.getUploadSecurity() != smIntegrated) return;
    addWindowsModule(r, std::make_unique<TJustNeedUserNameAuth>(std::vector<std::string>{"/upload"}, "Mosaro Editing"));
}

struct Adder {
    const char* id;
    void (*add)(UrlRegistration&, TVRXSettings&);
};

const Adder kAdders[] = {{"A1", adminStatus},    {"A2", adminToc}, {"A3", adminUsage}, {"A4", remoteLogin},
                         {"A5", usageLogUpload}, {"A6", content},  {"A7", editing},    {"A8", upload}};

}  // namespace

// Runs the row whose id matches exactly; an unknown id raises instead of leaving an area without
// its module unnoticed.
void registerAuthModule(const std::string& id, UrlRegistration& r) {
    for (const Adder& a : kAdders)
        if (id == a.id) return a.add(r, r.settings);
    throw Exception("No authentication module %s", id);
}

void addAdminStatusAuth(UrlRegistration& r) { registerAuthModule("A1", r); }
void addAdminTocAuth(UrlRegistration& r) { registerAuthModule("A2", r); }
void addAdminUsageAuth(UrlRegistration& r) { registerAuthModule("A3", r); }
void addRemoteLoginAuth(UrlRegistration& r) { registerAuthModule("A4", r); }
void addUsageLogUploadAuth(UrlRegistration& r) { registerAuthModule("A5", r); }
void addContentAuth(UrlRegistration& r) { registerAuthModule("A6", r); }
void addEditingAuth(UrlRegistration& r) { registerAuthModule("A7", r); }
void addUploadAuth(UrlRegistration& r) { registerAuthModule("A8", r); }

}  // namespace mosaro
