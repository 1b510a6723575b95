// Sessions, session state and admission of the server core.
#include "httpSessions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <set>

#include "httpServer.h"
#include "rawClient.h"
#include "webserver.h"

using namespace mosaro;

// A repeated id would collapse in the set, so a size of 2000 after 2000 calls proves them all
// distinct. Each id is 15 characters from the 62 ASCII letters and digits.
TEST(Sessions, IdsAreRandomAlphanumericAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string id = newSessionId();
        ASSERT_EQ(id.size(), 15u);
        ASSERT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
                  std::string::npos);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(Sessions, LookupByIdWithoutCaseAndByHost) {
    TIdHTTPDefaultSessionList list;
    auto s = list.createSession("10.0.0.5");
    std::string upper = s->sessionID();
    // The cast comes first because toupper is undefined for negative char values.
    for (auto& c : upper) c = char(std::toupper((unsigned char)c));
    EXPECT_EQ(list.findSession(upper, "10.0.0.5"), s);
    EXPECT_EQ(list.findSession(s->sessionID(), ""), s) << "no peer address: any host";
    EXPECT_EQ(list.findSession(s->sessionID(), "10.0.0.6"), nullptr);
    EXPECT_EQ(list.findSession("nope", "10.0.0.5"), nullptr);

    s->putContent("AuthedAt", "1");
    s->putContent("AuthedAt", "2");
    EXPECT_EQ(s->content("AuthedAt"), "2");

    // Together with the first session the list now holds two, and the purge must remove both.
    list.createSession("10.0.0.7");
    // With a limit of -1 ms even an idle time of 0 ms is too long, so the test needs no sleep.
    list.setTimeOutMs(-1);  // everything counts as idle
    list.purgeStaleSessions();
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(s->content("AuthedAt"), "2") << "a request still holding its session keeps it alive";
}

TEST(Sessions, StateCannotChangeWhileActive) {
    TIdHTTPServer core;
    // Port 0 lets the system pick a free port, so test runs don't collide.
    core.bindings.push_back({"127.0.0.1", 0});
    core.setSessionState(true);
    core.sessionTimeOut = 600000;
    core.setActive(true);
    try {
        core.setSessionState(false);
        // FAIL returns from the test instead of throwing, so the catch below sees only what
        // setSessionState threw.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Cannot change session state when the server is active.");
    }
    core.setActive(false);
    EXPECT_NO_THROW(core.setSessionState(false));

    // A time-out of 0 at activation switches sessions off.
    TIdHTTPServer zero;
    zero.bindings.push_back({"127.0.0.1", 0});
    zero.setSessionState(true);
    zero.sessionTimeOut = 0;
    zero.setActive(true);
    TIdHTTPRequestInfo rq;
    TIdHTTPResponseInfo rs;
    // The switch shows in two ways: no session comes back, and no session cookie is added to the
    // response.
    EXPECT_EQ(zero.createSession(rs, rq), nullptr);
    EXPECT_TRUE(rs.cookieList.empty());
}

TEST(Admission, BeyondMaxConnectionsTheAnswerIs503) {
    TWebserver web;
    web.stopSleepMs = 0;
    web.setPort(0);
    web.setMaxThreads(1);
    web.addBinding("127.0.0.1");
    web.setActive(true);
    RawClient first(web.core().boundPort());
    // The blank line that ends a head is not sent, so the server keeps waiting and the connection
    // stays counted. The loop below waits for that count; without it the second client could be
    // the one admitted.
    first.send("GET /x HTTP/1.1\r\n");  // a head still coming holds the only place
    while (web.core().liveConnections() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RawClient second(web.core().boundPort());
    auto r = second.read();
    EXPECT_EQ(r.status, 503);
    EXPECT_TRUE(second.closedByPeer());
}
