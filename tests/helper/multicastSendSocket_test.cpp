/*
 * Checks that TMulticastSendSocket refuses bad addresses at construction with a Win32Exception,
 * and that sendText delivers one datagram, received here on a loopback socket.
 */
#include "multicastSendSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "helperTestLog.h"
#include "win32Error.h"

namespace mosaro {
namespace {

TEST(MulticastSendSocket, BindsToTheGivenLocalAddressOnly) {
    testing::helperTestLog();
    struct Case {
        const char* group;
        const char* interfaceAddress;
    } refused[] = {{"239.255.77.1", "203.0.113.7"}, {"239.255.77.1", "not an address"}, {"no group", "127.0.0.1"}};
    for (const auto& c : refused) {
        try {
            TMulticastSendSocket s(c.group, c.interfaceAddress, 15, 12000);
            ADD_FAILURE() << c.interfaceAddress;
        } catch (const Win32Exception& e) {
            // This address is from a range reserved for documentation, so no local interface has
            // it and the bind fails with EADDRNOTAVAIL. For the unreadable addresses just the
            // exception type counts.
            if (std::string(c.interfaceAddress) == "203.0.113.7") {
                EXPECT_EQ(e.code(), EADDRNOTAVAIL);
            }
        }
    }
}

TEST(MulticastSendSocket, SendsOneDatagramThroughTheSameCodePath) {
    testing::helperTestLog();
    int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);
    {
        TMulticastSendSocket s("127.0.0.1", "127.0.0.1", 15, ntohs(a.sin_port));
        EXPECT_EQ(s.sendText("{\"hello\":1}"), 11);
    }
    pollfd p{rx, POLLIN, 0};
    // Asserted, because recv below would block for good if nothing had arrived.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    // Zero-filled, so the 11 received bytes end in a terminator for the string comparison.
    char buf[64] = {};
    EXPECT_EQ(::recv(rx, buf, sizeof buf, 0), 11);
    EXPECT_STREQ(buf, "{\"hello\":1}");
    ::close(rx);
}

}  // namespace
}  // namespace mosaro
