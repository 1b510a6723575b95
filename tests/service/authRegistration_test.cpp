/*
 * Runs a real web server on the loopback address with the modules A1 to A8 in front of a handler
 * that accepts everything, and checks which paths answer 200 or 401. Each test passes its ini text
 * and admin password to start(), which builds the settings, then the server, and records the base
 * address. status() then sends one GET over HTTP and returns its status code. The settings must be
 * written before start() reads them, so a test calls it once, at its beginning.
 */
#include "../platform/ntlmUserFile.h"
#include "authRegistration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../settings/settingsFixture.h"
#include "httpWrapper.h"
#include "urlRegistration.h"
#include "vrxSettings.h"
#include "webserver.h"

namespace mosaro {
namespace {

namespace fs = std::filesystem;

// Registered during static initialisation, so the user file is set up before the first test and
// removed after the last. GoogleTest takes ownership of the environment object, which is why
// nothing here deletes it.
const auto* const kUsers =
    ::testing::AddGlobalTestEnvironment(new testing::NtlmUserFile("auth-registration-", "TESTHOST:alice:Secret-1\n"));

// Accepts every request that reaches it, so a 200 means the modules let the request through and a
// 401 means one of them refused it.
class Anything : public tvirtualserver {
public:
    Anything() : tvirtualserver("/", true) {}
    bool serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs, TIdCustomHTTPServer&,
               const std::string&) override {
        rs.bodyText = "user=" + rq.authUser;
        return true;
    }
};

class AuthRegistrationTest : public ::testing::Test {
protected:
    void start(const std::string& extra, const std::string& adminPassword) {
        // The extra text follows the minimal settings, so it has to open its own section. The file
        // must exist before TVRXSettings is constructed from it.
        places.write(places.programFile("Mosaro4.ini"), std::string(testing::kMinimalSettings) + extra);
        settings = std::make_unique<TVRXSettings>(places.locations());
        if (!adminPassword.empty()) settings->setAdminPassword(adminPassword);
        web = std::make_unique<TWebserver>();
        web->stopSleepMs = 0;
        web->setPort(0);
        web->addBinding("127.0.0.1");
        UrlRegistration r{*web, *settings, nullptr, "/nonexistent/", "/nonexistent/", owned};
        for (const char* id : {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8"}) registerAuthModule(id, r);
        web->addVirtualServer(std::make_unique<Anything>());
        web->setActive(true);
        // Port 0 leaves the choice of a free port to the system, so the real number can be asked
        // for only after setActive.
        base = "http://127.0.0.1:" + std::to_string(web->core().boundPort());
    }
    void TearDown() override {
        // The server goes first, while the objects in owned that were registered with it are still
        // alive.
        web.reset();
        owned.clear();
    }
    // The status of a GET (200 or the refusal's).
    int status(const std::string& path, const std::string& user = "", const std::string& password = "",
               bool ntlm = false) {
        THttpWrapper client(nullptr, nullptr, 10000, 10000, 0, user, password);
        // With Basic switched off the client has to log in by NTLM, so the ntlm rows cannot pass
        // by way of the other scheme.
        client.basicDisabled = ntlm;
        try {
            client.get(base + path);
            return client.responseCode();
        } catch (const HttpException& e) {
            return e.statusCode();
        }
    }

    testing::TestKeyFile key;
    testing::SettingsPlaces places;
    std::unique_ptr<TVRXSettings> settings;
    std::vector<std::shared_ptr<void>> owned;
    std::unique_ptr<TWebserver> web;
    std::string base;
};

// The admin password opens the status and usage paths, while content and editing take the NTLM
// user. A wrong password gets the same 401 as none, and /index.html stays open to all.
TEST_F(AuthRegistrationTest, TheServicesModulesGuardTheirPaths) {
    start("[Server Options]\nRequireUsername=true\n", "Admin-pw");
    struct Row {
        const char* path;
        const char* user;
        const char* password;
        bool ntlm;
        int status;
    } rows[] = {
        {"/_1.2/status", "", "", false, 401},
        {"/_1.2/status.xml", "admin", "Admin-pw", false, 200},
        {"/_1.2/toc-admin.xml", "admin", "nope", false, 401},
        {"/usage/report", "admin", "Admin-pw", false, 200},
        {"/toc4.json", "", "", false, 401},
        {"/content/a.wmv", "TESTHOST\\alice", "Secret-1", true, 200},
        {"/toc4.json", "TESTHOST\\alice", "wrong", true, 401},
        {"/uploadUsageLog", "", "", false, 401},
        {"/_editing/whoami", "TESTHOST\\alice", "Secret-1", true, 200},
        {"/upload", "", "", false, 401},
        {"/index.html", "", "", false, 200},
    };
    for (const auto& r : rows) EXPECT_EQ(status(r.path, r.user, r.password, r.ntlm), r.status) << r.path;
}

// RequireGroups has no effect while RequireUsername is false: /content/a is open although Viewers
// is still set. Only /_editing keeps asking for a login.
TEST_F(AuthRegistrationTest, SettingsSwitchModulesOff) {
    start("[Server Options]\nRequireUsername=false\nRequireGroups=Viewers\n[Upload]\nSecurity=smAnonymous\n", "");
    for (const char* open : {"/_1.2/status", "/usage/x", "/toc4.json", "/content/a", "/upload"})
        EXPECT_EQ(status(open), 200) << open;
    EXPECT_EQ(status("/_editing"), 401);
}

// The same login gets 200 under /_editing, so the 401 for the content comes from the missing group
// and not from the password.
TEST_F(AuthRegistrationTest, RequiredGroupsRefuseAUserOutsideThem) {
    start("[Server Options]\nRequireUsername=true\nRequireGroups=Viewers\n", "");
    EXPECT_EQ(status("/content/a.wmv", "TESTHOST\\alice", "Secret-1", true), 401);
    EXPECT_EQ(status("/_editing/x", "TESTHOST\\alice", "Secret-1", true), 200);
}

}  // namespace
}  // namespace mosaro
