/*
 * Plays both ends of an NTLM login in one process, with the accounts in a user file and a fake
 * directory for groups, names and identities. A Handshake passes three tokens between a client and
 * a server context: negotiate, challenge, authenticate. Refusals arrive as ESSPIException, so a
 * server step that returns has not been refused. After a login the tests ask the server context
 * for the user, groups, domain controller and access identity, and the last test covers message
 * texts and the order of calls on credentials.
 */
#include "ntlmUserFile.h"
#include "sspiPackage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "accountDirectory.h"

namespace mosaro {
namespace {

namespace fs = std::filesystem;

// Registered while statics are initialised, because an environment has to be known before the
// tests run. GoogleTest takes ownership and deletes the object; the constant exists only so that
// the call can be made here.
const auto* const kUsers = ::testing::AddGlobalTestEnvironment(
    new testing::NtlmUserFile("sspi-test-", "TESTHOST:alice:Secret-1\nCORP:jane:Jane-pw\nTESTHOST:Guest:guestpw\n"));

class FakeDirectory : public IAccountDirectory {
public:
    int lookupDomainController(const std::string& domain, std::string& dc) override {
        ++dcLookups;
        // The name is filled in even when an error code is returned, so callers have to go by the
        // code.
        dc = "dc1." + domain;
        return dcResult;
    }
    int domainGroups(const std::string&, const std::string&, std::vector<std::string>& g) override {
        g = {"CORP\\Staff", "CORP\\Editors"};
        return 0;
    }
    int localGroups(const std::string&, std::vector<std::string>& g) override {
        g = {"users"};
        return 0;
    }
    std::optional<std::string> displayName(const std::string&, const std::string& user) override {
        if (user == "alice") return "Alice Example";
        return std::nullopt;
    }
    std::optional<TAccessIdentity> identity(const std::string&, const std::string& user) override {
        // Only alice has an identity and a display name; other users, such as jane, show what
        // happens when the directory knows neither.
        if (user == "alice") return TAccessIdentity{1234, 1234, {1234, 100}};
        return std::nullopt;
    }
    int dcResult = 0;
    int dcLookups = 0;
};

// Members are built in the order written and destroyed in reverse: the credentials need the
// package, the client needs its credentials, and the server, which keeps company with the
// directory's address, goes before the directory does.
struct Handshake {
    std::unique_ptr<TCustomSSPIPackage> package = TCustomSSPIPackage::CreateNegotiate();
    TSSPIWinNTCredentials serverCreds{*package};
    TSSPIWinNTCredentials clientCreds{*package};
    FakeDirectory directory;
    std::unique_ptr<TSSPIServerConnectionContext> server;
    TSSPIClientConnectionContext client{clientCreds};

    Handshake(const std::string& domain, const std::string& user, const std::string& password) {
        // The accepting side needs inbound credentials, the side that logs in needs outbound ones
        // with the user's name and password.
        serverCreds.acquire(TSSPICredentialsUse::Inbound);
        clientCreds.acquireWithIdentity(TSSPICredentialsUse::Outbound, domain, user, password);
        server = std::make_unique<TSSPIServerConnectionContext>(serverCreds, "127.0.0.1", &directory, "TESTHOST");
    }
    // Runs the three legs; the status of the server's last step.
    void run(std::string* corruptType3 = nullptr) {
        std::string negotiate, challenge, authenticate, last;
        // A failed ASSERT returns from run() only; the caller carries on with its own checks.
        ASSERT_TRUE(client.initialToken("", negotiate));
        ASSERT_TRUE(server->updateAndReply(negotiate, challenge));
        ASSERT_EQ(server->lastStatus(), kSecContinueNeeded);
        client.updateAndReply(challenge, authenticate);
        // Swapped in after the client has answered the challenge, so the server meets the bad
        // token when it expects the last leg.
        if (corruptType3) authenticate = *corruptType3;
        server->updateAndReply(authenticate, last);
    }
};

TEST(SspiPackage, LoginTable) {
    // A wrong password and an unknown user give the same status and text, so a caller cannot tell
    // which of the two was wrong.
    struct Row {
        const char* domain;
        const char* user;
        const char* password;
        std::uint32_t status;  // of the last step; 0: logged in
        const char* name;
    } rows[] = {
        {"TESTHOST", "alice", "Secret-1", kSecOk, "alice"},
        {"TESTHOST", "alice", "wrong", kSecLogonDenied, ""},
        {"TESTHOST", "nobody", "Secret-1", kSecLogonDenied, ""},
        {"CORP", "jane", "Jane-pw", kSecOk, "jane"},
    };
    for (const auto& r : rows) {
        Handshake h(r.domain, r.user, r.password);
        if (r.status == kSecOk) {
            h.run();
            EXPECT_TRUE(h.server->isAuthenticated()) << r.user;
            EXPECT_EQ(h.server->getUserName(), r.name);
            EXPECT_EQ(h.server->getDomain(), r.domain);
        } else {
            try {
                h.run();
                ADD_FAILURE() << r.user << "/" << r.password << " logged in";
            } catch (const ESSPIException& e) {
                EXPECT_EQ(e.status(), r.status) << e.what();
                EXPECT_NE(std::string(e.what()).find("logon attempt failed"), std::string::npos) << e.what();
                EXPECT_FALSE(h.server->isAuthenticated());
            }
        }
    }
}

TEST(SspiPackage, CorruptTokensAndRestarts) {
    Handshake h("TESTHOST", "alice", "Secret-1");
    std::string garbage = "NTLMSSP";
    // The null byte is added on its own because a string built from a literal stops at the first
    // one. With it the token has the full eight-byte NTLMSSP signature and fails only in what
    // follows.
    garbage += '\0';
    garbage += "\x03garbage";
    try {
        h.run(&garbage);
        FAIL() << "corrupt AUTHENTICATE accepted";
    } catch (const ESSPIException& e) {
        EXPECT_TRUE(e.status() == kSecInvalidToken || e.status() == kSecLogonDenied) << e.what();
    }
    // A first token that is no token at all.
    TSSPIServerConnectionContext fresh(h.serverCreds, "127.0.0.1", &h.directory, "TESTHOST");
    std::string reply;
    EXPECT_THROW(fresh.updateAndReply("not a token", reply), ESSPIException);
    // The same credentials serve a new handshake.
    Handshake again("TESTHOST", "alice", "Secret-1");
    again.run();
    EXPECT_TRUE(again.server->isAuthenticated());
}

TEST(SspiPackage, LocalAndDomainUsers) {
    {
        Handshake h("TESTHOST", "alice", "Secret-1");
        h.run();
        auto groups = h.server->getGroups();
        EXPECT_EQ(groups, std::vector<std::string>{"users"});
        // The user's domain is the host name given to the server context, so the account counts as
        // local and no domain controller is looked up.
        EXPECT_EQ(h.directory.dcLookups, 0);
        EXPECT_EQ(h.server->getFullName(), "Alice Example");
        ASSERT_TRUE(h.server->impersonate());
        EXPECT_EQ(h.server->accessIdentity()->uid, 1234u);
        h.server->revertImpersonation();
        EXPECT_FALSE(h.server->accessIdentity());
    }
    struct DcRow {
        int code;
        const char* message;
    } rows[] = {{0, ""},
                {1004, "Cannot get DC: Invalid flags"},
                {1212, "Cannot get DC: Invalid domain name"},
                {1355, "Cannot get DC: No such domain"},
                {59, "Cannot get DC: error 59"}};
    for (const auto& r : rows) {
        Handshake h("CORP", "jane", "Jane-pw");
        // A failing lookup does not stop the login: run() succeeds for each code, and the error
        // appears only when getGroups() needs the domain controller.
        h.directory.dcResult = r.code;
        h.run();
        if (r.code == 0) {
            EXPECT_EQ(h.server->getDomainController(), "dc1.CORP");
            // Domain groups come first, then the local ones.
            EXPECT_EQ(h.server->getGroups(), (std::vector<std::string>{"CORP\\Staff", "CORP\\Editors", "users"}));
            EXPECT_EQ(h.server->getFullName(), "");
            // The directory has no identity for jane, so impersonation is turned down by return
            // value, not by an exception.
            EXPECT_FALSE(h.server->impersonate());
        } else {
            try {
                h.server->getGroups();
                ADD_FAILURE() << r.code;
            } catch (const ESSPIException& e) {
                EXPECT_EQ(std::string(e.what()), r.message);
            }
        }
    }
}

TEST(SspiPackage, StatusTextsAndMessages) {
    // The code appears twice, as a signed 32-bit number and in hex: 0x8009030C less 2^32 is
    // -2146893044.
    EXPECT_EQ(sspiErrorMessage("AcceptSecurityContextA", kSecLogonDenied),
              "SSPI AcceptSecurityContextA returns error #-2146893044(0x8009030C): The logon attempt failed");
    EXPECT_STREQ(sspiStatusDescription(0x00090312),
                 "The function completed successfully, but must be called again to complete the context");
    EXPECT_STREQ(sspiStatusDescription(0x12345), "Unknown error");
    auto package = TCustomSSPIPackage::CreateNegotiate();
    TSSPIWinNTCredentials creds(*package);
    EXPECT_THROW(creds.handle(), ESSPIException);
    // A context may be built on credentials that have not been acquired; the error comes with the
    // first token.
    TSSPIServerConnectionContext ctx(creds, "x");
    std::string reply;
    try {
        ctx.updateAndReply("NTLMSSP", reply);
        FAIL();
    } catch (const ESSPIException& e) {
        EXPECT_STREQ(e.what(), "Do AcquireCredentialsHandle first");
    }
    creds.acquire(TSSPICredentialsUse::Inbound);
    try {
        // The direction is fixed once a handle is held, so setUse has to come before acquire.
        creds.setUse(TSSPICredentialsUse::Outbound);
        FAIL();
    } catch (const ESSPIException& e) {
        EXPECT_STREQ(e.what(), "Can not change credentials after handle aquired. Use Release first");
    }
}

}  // namespace
}  // namespace mosaro
