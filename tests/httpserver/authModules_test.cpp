/*
 * Checks the modules that decide whether a request may pass: one for Basic passwords, one for any
 * named Windows login and one for group members. The helper ask builds a request, lets the module
 * judge it, and returns the verdict with the challenge options and the user name left in the
 * request. A module answers authNotMine for paths outside its prefixes, and otherwise accepts or
 * refuses. Logout and the AuthedAt stamp in the session can refuse a login that would be valid.
 */
#include "authModules.h"

#include <gtest/gtest.h>

#include "httpRequestInfo.h"
#include "httpResponseInfo.h"
#include "httpSessions.h"
#include "sspiServerContext.h"
#include "userStores.h"

namespace mosaro {
namespace {

// Serves as login context and identity in one object. The context reports the name with its
// domain, the identity without it, so a test can see which of the two ends up in the request.
class FakeLogin : public IServerAuthContext, public IWindowsIdentity {
public:
    FakeLogin(std::string user, std::vector<std::string> groups) : user_(std::move(user)), groups_(std::move(groups)) {}
    bool updateAndReply(const std::string&, std::string&) override { return false; }
    std::string userName() override { return "DOM\\" + user_; }
    bool isAuthenticated() override { return true; }
    std::string getUserName() override { return user_; }
    std::vector<std::string> getGroups() override {
        // Counts the calls, so a test can tell how often a module asks for groups.
        ++groupLookups;
        return groups_;
    }
    int groupLookups = 0;

private:
    std::string user_;
    std::vector<std::string> groups_;
};

struct Outcome {
    int verdict;
    TAuthOptions options;
    std::string authUser;
};

Outcome ask(TAuthModule& m, const std::string& path, const std::string& user, const std::string& password,
            IServerAuthContext* context, std::shared_ptr<TIdHTTPSession> session = nullptr,
            const std::string& params = "") {
    TIdHTTPRequestInfo rq;
    rq.documentPath = path;
    rq.authUser = user;
    rq.authPassword = password;
    // The session is shared, not copied, so the caller can read afterwards what the module stored
    // in it.
    rq.httpSession = std::move(session);
    if (!params.empty()) rq.decodeParams(params);
    TIdHTTPResponseInfo rs;
    Outcome o;
    o.verdict = m.authenticate(rq, rs, o.options, context);
    // Read after the call, because the module may replace the name that came with the request.
    o.authUser = rq.authUser;
    return o;
}

// The prefix is compared as plain text, so /_1.2/status.xml is guarded along with /_1.2/status.
// User name and password must match exactly: Admin is refused where admin is accepted.
TEST(AuthModules, BasicModuleGuardsItsPlainPrefix) {
    TPasswdUserAuth admins;
    admins.add("admin", "s3cret");
    TBaseAuthModule module("/_1.2/status", admins, "MR Admin Area");
    FakeLogin alice("alice", {});
    struct Row {
        const char* path;
        const char* user;
        const char* password;
        IServerAuthContext* context;
        int verdict;
    } rows[] = {
        {"/other", "", "", nullptr, authNotMine},
        {"/_1.2/status", "admin", "s3cret", nullptr, authAccepted},
        {"/_1.2/status.xml", "admin", "s3cret", nullptr, authAccepted},
        {"/_1.2/status", "admin", "wrong", nullptr, authRefused},
        {"/_1.2/status", "admin", "s3cret!", nullptr, authRefused},
        {"/_1.2/status", "", "", nullptr, authRefused},
        {"/_1.2/status", "Admin", "s3cret", nullptr, authRefused},
        // A Windows login carries the marker, which no store holds.
        {"/_1.2/status", "alice", kSSPIPasswordMarker, &alice, authRefused},
    };
    for (const auto& r : rows) {
        Outcome o = ask(module, r.path, r.user, r.password, r.context);
        EXPECT_EQ(o.verdict, r.verdict) << r.path << " " << r.user << ":" << r.password;
        // The options are checked for accepted requests too, so the module must fill them in
        // before it decides.
        if (o.verdict != authNotMine) {
            EXPECT_TRUE(o.options.basic);
            EXPECT_FALSE(o.options.negotiate);
            EXPECT_EQ(o.options.realm, "MR Admin Area");
        }
    }
}

TEST(AuthModules, WindowsLoginTable) {
    LocalUnixMillis now(10'000'000);
    // The clock function reads now by reference, so a test can move time by assigning to it.
    TJustNeedUserNameAuth module({"/toc4.json", "/content/"}, "Mosaro", [&] { return now; });
    FakeLogin alice("alice", {"users"});
    FakeLogin guest("Guest", {});
    FakeLogin anonymous("ANONYMOUS LOGON", {});
    // The request for this login claims the name x, but the login itself has an empty one. The
    // refusal shows that the login's name decides.
    FakeLogin nobody("", {});
    struct Row {
        const char* name;
        const char* path;
        const char* user;
        IServerAuthContext* context;
        int verdict;
    } rows[] = {
        {"outside", "/index.html", "", nullptr, authNotMine},
        {"no credentials", "/toc4.json", "", nullptr, authRefused},
        {"Basic without a login context", "/content/a.wmv", "alice", nullptr, authRefused},
        {"logged in", "/content/a.wmv", "DOM\\alice", &alice, authAccepted},
        {"second prefix", "/toc4.json", "DOM\\alice", &alice, authAccepted},
        {"Guest", "/toc4.json", "DOM\\Guest", &guest, authRefused},
        {"anonymous", "/toc4.json", "NT AUTHORITY\\ANONYMOUS LOGON", &anonymous, authRefused},
        {"empty name", "/toc4.json", "x", &nobody, authRefused},
    };
    for (const auto& r : rows) {
        Outcome o = ask(module, r.path, r.user, kSSPIPasswordMarker, r.context);
        EXPECT_EQ(o.verdict, r.verdict) << r.name;
        if (o.verdict != authNotMine) {
            EXPECT_TRUE(o.options.negotiate) << r.name;
            EXPECT_FALSE(o.options.basic) << r.name;
            EXPECT_EQ(o.options.realm, "Mosaro");
        }
    }
    // The accepted name is the login's, not the one a Basic header claimed.
    EXPECT_EQ(ask(module, "/toc4.json", "mallory", "pw", &alice).authUser, "alice");
    // Two rows and the call above were accepted for alice, with one group lookup each.
    EXPECT_EQ(alice.groupLookups, 3);
}

TEST(AuthModules, LogoutRefusesWithAFreshRealmAndLeavesTheModuleAlone) {
    TJustNeedUserNameAuth module({"/_editing"}, "Mosaro Editing");
    FakeLogin alice("alice", {});
    // This request has no login context and would be refused anyway, so the realm is what shows
    // that the logout was handled. Browsers remember credentials by realm, and a new one makes
    // them ask again.
    Outcome first = ask(module, "/_editing/x", "mallory", "any", nullptr, nullptr, "_logout=yes");
    EXPECT_EQ(first.verdict, authRefused);
    EXPECT_NE(first.options.realm, "Mosaro Editing");
    EXPECT_EQ(first.options.realm.find_first_not_of("0123456789"), std::string::npos);
    // With a valid login the refusal can come from the logout parameter alone.
    EXPECT_EQ(ask(module, "/_editing/x", "alice", kSSPIPasswordMarker, &alice, nullptr, "_logout=yes").verdict,
              authRefused);
    // The changed realm lives in the options of that one answer, so other visitors still get the
    // configured one.
    EXPECT_EQ(module.realm(), "Mosaro Editing");
    Outcome after = ask(module, "/_editing/x", "alice", kSSPIPasswordMarker, &alice);
    EXPECT_EQ(after.verdict, authAccepted);
    EXPECT_EQ(after.options.realm, "Mosaro Editing");
}

TEST(AuthModules, StaleAuthedAtIsRefusedOnceThenRestamped) {
    LocalUnixMillis now(10'000'000);
    TJustNeedUserNameAuth module({"/_editing"}, "Mosaro Editing", [&] { return now; });
    FakeLogin alice("alice", {});
    auto session = std::make_shared<TIdHTTPSession>("ID", "127.0.0.1");
    // The stamp is exactly as old as allowed, which is still accepted, and acceptance renews it.
    session->putContent("AuthedAt", std::to_string(now.value - kAuthedAtMaxAgeMs));
    EXPECT_EQ(ask(module, "/_editing", "alice", kSSPIPasswordMarker, &alice, session).verdict, authAccepted);
    EXPECT_EQ(session->content("AuthedAt"), std::to_string(now.value));
    // The stamp was renewed to the old now, so it is one millisecond too old here.
    now = LocalUnixMillis(now.value + kAuthedAtMaxAgeMs + 1);
    EXPECT_EQ(ask(module, "/_editing", "alice", kSSPIPasswordMarker, &alice, session).verdict, authRefused);
    // The refusal also clears the stamp. If it stayed, each later request would find it stale and
    // the user could not get back in.
    EXPECT_EQ(session->content("AuthedAt"), "");
    // A cleared stamp counts as none, so the login is accepted and stamped afresh. That differs
    // from text that is no number, which is refused below.
    EXPECT_EQ(ask(module, "/_editing", "alice", kSSPIPasswordMarker, &alice, session).verdict, authAccepted);
    EXPECT_EQ(session->content("AuthedAt"), std::to_string(now.value));
    // Unreadable text counts as 0, which is long ago.
    session->putContent("AuthedAt", "soon");
    EXPECT_EQ(ask(module, "/_editing", "alice", kSSPIPasswordMarker, &alice, session).verdict, authRefused);
}

// Membership in one listed group is enough: bob's CORP\Staff is not listed but users is. Case
// matters, so carol's Users and corp\viewers match nothing.
TEST(AuthModules, GroupsInConfiguredOrderExactNames) {
    TRequireGroupAuth module({"/content/"}, {"CORP\\Viewers", "users"}, "Mosaro");
    FakeLogin member("bob", {"CORP\\Staff", "users"});
    FakeLogin caseOnly("carol", {"Users", "corp\\viewers"});
    FakeLogin none("dave", {});
    EXPECT_EQ(ask(module, "/content/x", "u", kSSPIPasswordMarker, &member).verdict, authAccepted);
    EXPECT_EQ(ask(module, "/content/x", "u", kSSPIPasswordMarker, &caseOnly).verdict, authRefused);
    EXPECT_EQ(ask(module, "/content/x", "u", kSSPIPasswordMarker, &none).verdict, authRefused);
    EXPECT_EQ(ask(module, "/content/x", "", "", nullptr).verdict, authRefused);
    // The prefix ends in a slash, so /contents is not covered by it even though the user is a
    // member.
    EXPECT_EQ(ask(module, "/contents", "u", kSSPIPasswordMarker, &member).verdict, authNotMine);
}

}  // namespace
}  // namespace mosaro
