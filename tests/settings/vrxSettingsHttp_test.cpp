/*
 * Checks how proxy settings reach the HTTP client. createHttpWrapper makes the client, applyProxy
 * fills in server and login for a URL, and applyProxyCredentials sets the login again in another
 * form. The last test sends real requests through a local proxy process.
 */
#include <gtest/gtest.h>

#include "../framework/childProcess.h"
#include "httpWrapper.h"
#include "settingsFixture.h"
#include "vrxSettings.h"

namespace mosaro {
namespace {

using testing::SettingsPlaces;

// Writes the minimal settings plus extra to the program folder and loads them. extra should open
// with its own section, or its keys would fall under Paths. A second call with the same places
// overwrites the file.
std::unique_ptr<TVRXSettings> settingsWith(SettingsPlaces& places, const std::string& extra) {
    places.write(places.programFile("Mosaro4.ini"), std::string(testing::kMinimalSettings) + extra);
    return std::make_unique<TVRXSettings>(places.locations());
}

TEST(VrxSettingsHttp, CustomProxyNamesTheDomainOnlyForTheProxyStep) {
    testing::TestKeyFile key;
    SettingsPlaces places;
    auto s = settingsWith(places,
                          "[Proxy]\nProxyType=ptCustom\nProxyServer=proxy.example\nProxyPort=3128\n"
                          "ProxyUsername=jane\nProxyDomain=CORP\n");
    s->setProxyPassword("pw");
    auto client = s->createHttpWrapper();
    s->applyProxy("http://anything/", *client);
    EXPECT_EQ(client->proxyParams().proxyServer(), "proxy.example");
    EXPECT_EQ(client->proxyParams().proxyPort(), 3128);
    // The domain is put before the user for the proxy step; the credentials step below goes back
    // to the bare name.
    EXPECT_EQ(client->proxyParams().proxyUsername, "CORP\\jane");
    EXPECT_EQ(client->proxyParams().proxyPassword, "pw");
    s->applyProxyCredentials(*client);
    EXPECT_EQ(client->proxyParams().proxyUsername, "jane");
    EXPECT_EQ(s->describeProxy("http://anything/"), "proxy.example:3128");
    EXPECT_FALSE(s->askProxyCredentials(*client));
}

TEST(VrxSettingsHttp, ProxyTypesAndTheLoggedOnCredentialHosts) {
    testing::TestKeyFile key;
    SettingsPlaces places;
    auto direct = settingsWith(places,
                               "[ProxyAuth]\nUrl=https://Login.Example:8443/check?x=1\n"
                               "[LiveSlideProxy]\nDefaultLiveLinkUrl=http://encoder.example/live\n");
    auto client = direct->createHttpWrapper();
    EXPECT_EQ(client->defaultCredentialHosts, (std::vector<std::string>{"login.example", "encoder.example"}));
    SettingsPlaces other;
    auto browser = settingsWith(other, "[Proxy]\nProxyType=ptBrowser\n");
    EXPECT_NE(browser->createHttpWrapper(), nullptr);
}

// A proxy that answers 407 to the configured login ends the request: the
// settings have no other credentials to offer.
TEST(VrxSettingsHttp, ProxyRefusalEndsTheRequest) {
    testing::TestKeyFile key;
    test::ChildProcess proxy({"python3", std::string(MOSARO_SOURCE_DIR) + "/tests/framework/httpTestServer.py"});
    // The server prints its port as its first line, so this read also waits until it has come up.
    std::string port = proxy.readLine();
    SettingsPlaces places;
    auto s = settingsWith(places, "[Proxy]\nProxyType=ptCustom\nProxyServer=127.0.0.1\nProxyPort=" + port + "\n");
    auto client = s->createHttpWrapper();
    // The reply's opening words show that the request went through the proxy; the far host itself
    // is not contacted.
    EXPECT_EQ(client->get("http://far.example/page").rfind("via proxy", 0), 0u);
    try {
        client->get("http://far.example/proxy407");
        // Reached if no exception came. FAIL returns from the test, so a missing refusal cannot
        // pass unnoticed.
        FAIL() << "no 407";
    } catch (const HttpException& e) {
        EXPECT_EQ(e.statusCode(), 407);
    }
}

}  // namespace
}  // namespace mosaro
