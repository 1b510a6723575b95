/*
 * Runs THelperAnnouncer against a real UDP socket on loopback and reads back the datagrams it
 * sends. The fixture binds the socket first, writes its port into a settings file below a
 * temporary folder, and points MOSARO_APPDATA there before an announcer exists. The HTTP request
 * of the poll is replaced by a lambda that counts its calls, so no main service is needed. The
 * tests then change the files between calls and check datagrams, timers and poll count.
 */
#include "helperAnnouncer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "helperTestLog.h"
#include "mainServiceWatchdog.h"
#include "settingsTestSupport.h"
#include "vrxSettings.h"

namespace mosaro {
namespace {

struct NoService : IProcessInspector {
    int mainPid(const std::string&) override { return 0; }
    std::int64_t privateBytes(int) override { return 0; }
    std::int64_t handleCount(int) override { return 0; }
};

// Datagrams sent as plain unicast to a loopback port, through the same sending code.
class AnnouncerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::helperTestLog();
        rx_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The port stays 0, so the kernel picks a free one; getsockname below reads it back.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(rx_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(rx_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::setenv("MOSARO_APPDATA", (root_.dir() + "appdata/").c_str(), 1);
        std::filesystem::create_directories(dataDir());
        // Has to follow the bind, since the settings file carries port_.
        writeSettings(true);
    }
    void TearDown() override {
        ::close(rx_);
        // Each test has its own folder and port, so settings kept from this one must not reach the
        // next.
        TVRXSettings::freeInstance();
        ::unsetenv("MOSARO_APPDATA");
    }
    std::string dataDir() const { return root_.dir() + "appdata/Ardentis Mosaro/"; }
    // Group and ForceOutIP are both the loopback address, which turns the multicast send into a
    // unicast to rx_. Calling this again rewrites the file with the same port and changes just the
    // Enable flag.
    void writeSettings(bool enable) {
        root_.write("appdata/Ardentis Mosaro/Mosaro4.ini",
                    "[Paths]\nVRXRoot=" + root_.dir() + "\n[JQcontrol]\nEnable=" + (enable ? "true" : "false") +
                        "\nForceOutIP=127.0.0.1\nGroup=127.0.0.1\nPort=" + std::to_string(port_) + "\n");
    }
    // The message types of the datagrams that came, in order.
    std::vector<std::string> received() {
        std::vector<std::string> types;
        pollfd p{rx_, POLLIN, 0};
        // Reads until 200 ms pass without a datagram, so each call drains the socket, and an
        // expected silence costs that one wait.
        while (::poll(&p, 1, 200) == 1) {
            std::string buf(65536, '\0');
            ssize_t n = ::recv(rx_, buf.data(), buf.size(), 0);
            // A failed recv gives -1, which becomes an empty string here instead of a huge size.
            buf.resize(n > 0 ? n : 0);
            // The marker is 15 characters long, so the value starts at at + 15. With the marker at
            // 0 and the value announce, the closing quote is at 23 and the length is 23 - 0 - 15 =
            // 8. A datagram without the marker is kept whole, so that a failed comparison shows
            // it.
            std::size_t at = buf.find("\"messageType\":\"");
            types.push_back(at == std::string::npos ? buf : buf.substr(at + 15, buf.find('"', at + 15) - at - 15));
        }
        return types;
    }

    testing::TempFolder root_;
    testing::TestKeyFile key_;
    int rx_ = -1;
    int port_ = 0;
    NoService inspector_;
    // Declared after inspector_, because members are built in this order and the watchdog is
    // handed the inspector.
    TMainServiceWatchdog watchdog_{inspector_, {}, {}};
    ManualClock clock_;
};

TEST_F(AnnouncerTest, EntriesDatagramOnlyForEntriesThatHoldText) {
    int polls = 0;
    THelperAnnouncer announcer(watchdog_, root_.dir(), "4.0.0.1", clock_, [&](const std::string& url) -> std::string {
        ++polls;
        EXPECT_EQ(url, "http://127.0.0.1:2510/helperstatus.json");
        throw std::runtime_error("Connection refused");
    });
    TLoopTimer pollTimer, announceTimer;
    // The fetch throws, yet the poll must not: the message comes back as a JSON error and the
    // timer is armed for the next try.
    announcer.pollMainService(pollTimer);
    EXPECT_EQ(announcer.lastPollReply(), "{\"error\":\"Connection refused\"}");
    EXPECT_TRUE(pollTimer.enabled());
    EXPECT_EQ(pollTimer.interval(), 300000);

    struct Case {
        const char* name;
        const char* entries;  // nullptr: no file
        std::vector<std::string> types;
    } cases[] = {
        {"absent", nullptr, {"announce"}},
        {"empty", "\r\n", {"announce"}},
        {"present", "{\"Name\":\"Hall\"},\r\n{\"Name\":\"Lab\"}", {"announce", "CxPublishPoint"}},
    };
    for (const auto& c : cases) {
        // Drops the file of the previous row, so that the absent row and the rows after it start
        // alike.
        std::filesystem::remove(dataDir() + "CxPublishPoint.jqconfig");
        if (c.entries) root_.write("appdata/Ardentis Mosaro/CxPublishPoint.jqconfig", c.entries);
        announcer.announce(announceTimer);
        EXPECT_EQ(received(), c.types) << c.name;
        EXPECT_TRUE(announceTimer.enabled()) << c.name;
    }
    // The single poll is the explicit one above; the three announce calls made none.
    EXPECT_EQ(polls, 1);
}

TEST_F(AnnouncerTest, EnableSwitchedOffSilencesBothForGood) {
    int polls = 0;
    THelperAnnouncer announcer(watchdog_, root_.dir(), "4.0.0.1", clock_, [&](const std::string&) {
        ++polls;
        return std::string("{\"status\": \"ok\"}");
    });
    TLoopTimer pollTimer, announceTimer;
    announcer.announce(announceTimer);
    EXPECT_EQ(received().size(), 1u);
    writeSettings(false);
    announcer.announce(announceTimer);  // decided by the copy held, then reads the file
    EXPECT_EQ(received().size(), 1u);
    // Switched off by hand, so the check below shows that a silenced announce does not arm the
    // timer again.
    announceTimer.setEnabled(false, 0);
    announcer.announce(announceTimer);
    announcer.pollMainService(pollTimer);
    EXPECT_TRUE(received().empty());
    EXPECT_FALSE(announceTimer.enabled());
    EXPECT_FALSE(pollTimer.enabled());
    // The poll stops before its request once the setting is off, so the lambda is not reached.
    EXPECT_EQ(polls, 0);
    writeSettings(true);
    announcer.announce(announceTimer);  // the file is never read again
    EXPECT_TRUE(received().empty());
}

}  // namespace
}  // namespace mosaro
