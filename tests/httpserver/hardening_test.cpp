// Clients that would hold the server: slow heads and bodies, readers that
// never read, one host taking every slot, and requests framed two ways.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "serverFixture.h"

using namespace mosaro;
using namespace mosaro::test;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A client socket from a chosen loopback address, with a small receive
// buffer so a client that never reads stalls the server's sends soon.
int connectFrom(const char* from, int port, bool smallBuffer = false) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (smallBuffer) {
        // Must be set before connect, because the receive window is negotiated while the
        // connection is set up.
        int size = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    a.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        // Later sends on -1 simply fail, and poll skips a negative descriptor, so closedWithin
        // reports false.
        return -1;
    }
    return fd;
}

// The server may already have closed the connection. Without MSG_NOSIGNAL the send would raise
// SIGPIPE and end the whole test program.
void sendAll(int fd, const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

// Reads until the server closes; false when it is still open at the end.
bool closedWithin(int fd, int ms, std::string* got = nullptr) {
    // The limit covers the whole wait, however many pieces arrive. It is checked between polls of
    // 100 ms, so a call can run over by about that much.
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // 0 is an orderly close and a negative result an error such as a reset; both mean that the
        // server has let go.
        if (n <= 0) return true;
        if (got) got->append(buf, std::size_t(n));
    }
    return false;
}

// Cuts the time limits to 1.5 seconds so that dropped clients show up quickly, and adds a server
// for a large file. The helpers wait for the server's count of live connections, which follows the
// clients' actions with some delay.
class HardeningTest : public WebserverTest {
protected:
    void addServers() override {
        TConnectionLimits& l = web->core().limits;
        l.headerTimeoutMs = 1500;
        l.bodyTimeoutMs = 1500;
        l.sendTimeoutMs = 1500;
        l.minBodyBytesPerSecond = 1024;
        // Taken from the member, so a derived fixture has to set its value before it calls this
        // method.
        web->core().maxConnections = maxConnections;
        bigFile = fs::temp_directory_path() / ("mosaro-harden-" + std::to_string(::getpid()) + ".bin");
        // 8 MiB, far more than a client with a 4096-byte receive setting takes in, so sending to
        // one that never reads must stall.
        std::ofstream(bigFile, std::ios::binary) << std::string(8 << 20, 'f');
        web->addVirtualServer(std::make_unique<FileServer>(bigFile.string()));
    }
    void TearDown() override {
        WebserverTest::TearDown();
        fs::remove(bigFile);
    }
    bool normalClientServed() {
        RawResponse r = exchange("GET /echo HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        return r.status == 200;
    }
    // Waits for exactly this count, for steps that depend on how many slots are taken. The final
    // comparison reads the count afresh, so a time-out gives false rather than an endless wait.
    bool liveReaches(std::size_t count, int ms) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (web->core().liveConnections() != count && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return web->core().liveConnections() == count;
    }
    // Accepts any count up to the given one, for waiting until connections have drained.
    bool liveWithin(std::size_t count, int ms) {
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (web->core().liveConnections() > count && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return web->core().liveConnections() <= count;
    }

    // Leaves room for 50 bad clients and a normal one, so these tests meet the time-outs and not
    // the connection limit.
    int maxConnections = 200;
    fs::path bigFile;
};

// One byte at a time keeps every single read within its time-out; the
// deadline of the whole head or body still ends the connection.
TEST_F(HardeningTest, DrippingHeadsAndBodiesAreDropped) {
    struct Case {
        const char* name;
        // What is sent before the dripping begins. The first row never finishes its head; the
        // others promise far more than the 60 bytes that can follow. The chunk size is
        // hexadecimal, so "100000" announces 1,048,576 bytes.
        std::string start;
    } cases[] = {
        {"head", "GET /echo HTTP/1.1\r\nX-Slow: "},
        {"core body", "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n"},
        {"streamed body", "POST /upload/read HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n"},
        {"chunked body", "POST /echo HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n"},
    };
    for (const auto& c : cases) {
        int fd = connectFrom("127.0.0.1", port);
        sendAll(fd, c.start);
        bool closed = false;
        // 60 rounds of about 200 ms give the server some 12 seconds, against a limit of 1.5. The
        // gap between two bytes stays far below that limit, so a time-out that restarted with
        // every read would never fire.
        for (int i = 0; i < 60 && !closed; ++i) {
            sendAll(fd, "a");
            closed = closedWithin(fd, 200);
        }
        EXPECT_TRUE(closed) << c.name;
        ::close(fd);
    }
    EXPECT_TRUE(logged("request head timed out, connection closed"));
    EXPECT_TRUE(logged("request body timed out, connection closed"));
}

TEST_F(HardeningTest, SlowBodiesAreDroppedWhileOthersAreAnswered) {
    std::vector<int> slow;
    for (int i = 0; i < 50; ++i) {
        int fd = connectFrom("127.0.0.1", port);
        // Odd numbers go to the echo path and even ones to the streaming upload, 25 each, so both
        // ways of reading a body are held. Each promises 5000 bytes and sends 2.
        sendAll(fd, "POST /" + std::string(i % 2 ? "echo" : "upload/read") +
                        " HTTP/1.1\r\nHost: h\r\nContent-Length: 5000\r\n\r\nab");
        slow.push_back(fd);
    }
    // Asked while the slow clients are still open: they must not use up whatever answers requests.
    EXPECT_TRUE(normalClientServed());
    for (int fd : slow) {
        EXPECT_TRUE(closedWithin(fd, 10000));
        ::close(fd);
    }
    EXPECT_TRUE(normalClientServed());
}

TEST_F(HardeningTest, ReadersThatNeverReadAreDropped) {
    std::vector<int> stalled;
    for (int i = 0; i < 50; ++i) {
        int fd = connectFrom("127.0.0.1", port, true);
        // File bodies go out through sendfile, the others through send.
        sendAll(fd, i % 5 ? "GET /file HTTP/1.1\r\nHost: h\r\n\r\n" : "GET /big?4000000 HTTP/1.1\r\nHost: h\r\n\r\n");
        stalled.push_back(fd);
    }
    EXPECT_TRUE(normalClientServed());
    // The client sockets are still open here and are closed only at the end of the test, so the
    // count can reach 0 only if the server itself drops them.
    EXPECT_TRUE(liveWithin(0, 15000));
    EXPECT_TRUE(normalClientServed());
    EXPECT_TRUE(logged("send timed out, connection closed"));
    for (int fd : stalled) ::close(fd);
}

class SlotTest : public HardeningTest {
protected:
    void addServers() override {
        // Has to come first, as the base method copies it into the core.
        maxConnections = 8;
        HardeningTest::addServers();
    }
    // A kept-alive connection that has had its one answer.
    int idleConnection(const char* from) {
        int fd = connectFrom(from, port);
        sendAll(fd, "GET /echo HTTP/1.1\r\nHost: h\r\n\r\n");
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        // One read is enough: it shows that the answer has arrived, so the connection now waits
        // between requests and counts as idle.
        if (::poll(&p, 1, 5000) > 0) ::recv(fd, buf, sizeof buf, 0);
        return fd;
    }
    int statusOfNew(const char* from) {
        int fd = connectFrom(from, port);
        sendAll(fd, "GET /echo HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        std::string got;
        closedWithin(fd, 5000, &got);
        ::close(fd);
        // In "HTTP/1.1 200" the code starts at offset 9 and ends at 12; a shorter reply, or none,
        // gives 0.
        return got.size() >= 12 ? std::stoi(got.substr(9, 3)) : 0;
    }
};

TEST_F(SlotTest, AtTheLimitIdleConnectionsMakeRoomButNotForAHeavyAddress) {
    std::vector<int> held;
    for (int i = 0; i < 8; ++i) held.push_back(idleConnection("127.0.0.2"));  // below the limit: all taken
    ASSERT_TRUE(liveReaches(8, 5000));
    EXPECT_EQ(statusOfNew("127.0.0.2"), 503);  // over its share at the limit
    EXPECT_EQ(statusOfNew("127.0.0.3"), 200);  // the oldest idle one made room
    // The first connection made is the one idle longest, so it is the one that has to go.
    EXPECT_TRUE(closedWithin(held.front(), 5000));
    for (int fd : held) ::close(fd);
    held.clear();
    // The old connections must be gone before the second round, or the wait for 8 could count them
    // among the new ones.
    ASSERT_TRUE(liveReaches(0, 5000));

    for (int i = 0; i < 8; ++i) held.push_back(idleConnection("127.0.0.1"));
    ASSERT_TRUE(liveReaches(8, 5000));
    EXPECT_EQ(statusOfNew("127.0.0.1"), 200);  // the local pollers have no share
    for (int fd : held) ::close(fd);
}

TEST_F(SlotTest, SlowHeadsHoldTheLimitButBelowItNothingIsRefused) {
    std::vector<int> held;
    for (int i = 0; i < 7; ++i) {
        held.push_back(connectFrom("127.0.0.2", port));
        // No blank line follows, so the head stays unfinished and the connection is busy, not
        // idle. The steps up to the 503 have to fit into the head time-out of 1.5 seconds, after
        // which the server drops these clients by itself.
        sendAll(held.back(), "GET /echo HTTP/1.1\r\n");
    }
    ASSERT_TRUE(liveReaches(7, 5000));
    EXPECT_EQ(statusOfNew("127.0.0.2"), 200);  // far over its share, but below the limit
    // The answered request has given back its slot, so this eighth slow head is what fills the
    // limit.
    held.push_back(connectFrom("127.0.0.2", port));
    sendAll(held.back(), "GET /echo HTTP/1.1\r\n");
    ASSERT_TRUE(liveReaches(8, 5000));
    EXPECT_EQ(statusOfNew("127.0.0.3"), 503);  // nothing idle to close
    for (int fd : held) ::close(fd);
}

// "headers" holds complete lines with their line ends, and "body" follows the blank line that the
// test adds.
struct FramingCase {
    const char* name;
    const char* headers;
    const char* body;
    int status;
};

class FramingTest : public WebserverTest, public ::testing::WithParamInterface<FramingCase> {};

// Each ends the connection after its answer, so a proxy and this server
// never disagree where the next request starts.
TEST_P(FramingTest, AnsweredAndClosed) {
    const FramingCase& c = GetParam();
    RawClient client(port);
    // A second request directly follows the body. If the server kept the connection after
    // misjudging the length, leftover body bytes or this request would be read as the next one;
    // closing after the first answer rules that out.
    client.send(std::string("POST /echo HTTP/1.1\r\nHost: h\r\n") + c.headers + "\r\n" + c.body +
                "GET /echo HTTP/1.1\r\nHost: h\r\n\r\n");
    RawResponse r = client.read();
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_TRUE(client.closedByPeer()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Strict, FramingTest,
    ::testing::Values(FramingCase{"negative", "Content-Length: -1\r\n", "", 400},
                      FramingCase{"list", "Content-Length: 5, 6\r\n", "hello", 400},
                      FramingCase{"hex", "Content-Length: 0x5\r\n", "hello", 400},
                      FramingCase{"plus", "Content-Length: +5\r\n", "hello", 400},
                      FramingCase{"blank", "Content-Length:  \r\n", "", 400},
                      FramingCase{"overflow", "Content-Length: 99999999999999999999\r\n", "", 400},
                      FramingCase{"two lengths", "Content-Length: 5\r\nContent-Length: 6\r\n", "hello", 400},
                      FramingCase{"blank before colon", "Content-Length : 5\r\n", "hello", 400},
                      FramingCase{"folded line", "X-A: 1\r\n continued\r\n", "", 400},
                      FramingCase{"unknown coding", "Transfer-Encoding: gzip\r\n", "", 501},
                      FramingCase{"coding after chunked", "Transfer-Encoding: chunked, gzip\r\n", "", 400},
                      FramingCase{"chunked twice", "Transfer-Encoding: chunked, chunked\r\n", "", 400},
                      FramingCase{"length and chunked", "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n",
                                  "5\r\nhello\r\n0\r\n\r\n", 200}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "two lengths" becomes
        // "two_lengths". The names must stay distinct after this change.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The two framings give different bodies: the length of 3 would take the chunk header "5\r\n" as
// the content, while the chunked reading gives the five bytes "a=xyz".
TEST_F(WebserverTest, LengthAndChunkedIsReadAsChunked) {
    RawResponse r = exchange(
        "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n\r\n5\r\na=xyz\r\n0\r\n\r\n");
    EXPECT_NE(r.body.find("paramText=a=xyz\n"), std::string::npos) << r.body;
}

// Three statements of the length, two of them in one list, all say 3. They count as one, unlike
// "5, 6" or two lines that differ, which get 400.
TEST_F(WebserverTest, RepeatedEqualLengthsAreOneLength) {
    RawResponse r = exchange(
        "POST /echo HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nContent-Length: 3, 3\r\n"
        "Connection: close\r\n\r\nabc");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("paramText=abc\n"), std::string::npos) << r.body;
}

TEST_F(WebserverTest, ErrorAnswersToHeadHaveNoBody) {
    RawClient client(port);
    // The bad length makes the request fail before a handler runs, yet the method must still be
    // respected: a body after a HEAD answer would be taken for the start of the next one.
    client.send("HEAD /echo HTTP/1.1\r\nHost: h\r\nContent-Length: x\r\n\r\n");
    RawResponse r = client.read(true);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_EQ(client.pending(), "");
}

}  // namespace
