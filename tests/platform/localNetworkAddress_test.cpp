/*
 * Checks which address the machine reports as its own and when a change is logged. Most steps
 * replace the system lookup by a function, so that the address can change between calls. The last
 * address is remembered across calls, so the test resets it first and removes its lookup at the
 * end. Having no network at all is tried in a child process.
 */
#include "localNetworkAddress.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "logHandler.h"
#include "win32Error.h"

namespace mosaro {
namespace {

// Counts occurrences rather than lines; two in the same line count as two.
int countLines(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(LocalNetworkAddress, LogsOnlyChangesAndNeverTheLoopbackFallback) {
    TLogHandler log;
    std::string next;
    // The lookup refers to a local variable, so it has to be taken out again before the test
    // returns.
    setLocalAddressLookup([&] { return next; });
    resetLocalNetworkAddress();

    next = "10.1.2.3";
    EXPECT_EQ(localNetworkAddress(), "10.1.2.3");
    EXPECT_EQ(localNetworkAddress(), "10.1.2.3");
    next = "0.0.0.0";
    EXPECT_EQ(localNetworkAddress(), "127.0.0.1");
    next = "10.1.2.4";
    EXPECT_EQ(localNetworkAddress(), "10.1.2.4");
    next = "10.1.2.3";
    EXPECT_EQ(localNetworkAddress(), "10.1.2.3");

    std::string lines = log.getRecentLines(100);
    EXPECT_EQ(countLines(lines, "Using 10.1.2.3 as network interface"), 2) << lines;
    EXPECT_EQ(countLines(lines, "Using 10.1.2.4 as network interface"), 1) << lines;
    EXPECT_EQ(countLines(lines, "127.0.0.1"), 0) << lines;

    // A lookup that throws is treated like one without a result: the caller gets loopback, not the
    // exception.
    setLocalAddressLookup([]() -> std::string { throw Win32Exception(5); });
    EXPECT_EQ(localNetworkAddress(), "127.0.0.1");
    setLocalAddressLookup(nullptr);
}

// In a network namespace of its own (no routes) the machine has no address
// but loopback.
TEST(LocalNetworkAddress, WithoutANetworkAnswersLoopback) {
    // The namespace is changed in a child, so the test program itself keeps its network. The child
    // reports by exit status: 0 for success, 1 for a wrong answer, 77 for a refused unshare, which
    // becomes a skip. It leaves through _exit and so runs no other tests.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
        bool ok = routeAddressTowards("192.0.2.1") == "0.0.0.0" && localNetworkAddress() == "127.0.0.1";
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no permission for a network namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LocalNetworkAddress, HandleAndResultChecks) {
    // Valid values are passed through unchanged, so the check can wrap a call in place.
    EXPECT_EQ(wsaCheckHandle(0), 0);  // a closed stdin makes 0 a socket
    EXPECT_EQ(wsaCheckHandle(7), 7);
    EXPECT_THROW(wsaCheckHandle(-1), Win32Exception);
    EXPECT_EQ(wsaCheck(0), 0);
    EXPECT_THROW(wsaCheck(-1), Win32Exception);
    EXPECT_EQ(routeAddressTowards("not an address"), "0.0.0.0");
    EXPECT_EQ(routeAddressTowards("127.0.0.1"), "127.0.0.1");
}

}  // namespace
}  // namespace mosaro
