// The helper service as a whole program: its status page, a start on a
// port that is taken, and the announce it multicasts, received in a private
// network namespace, with the watchdog acting on a main service run by the
// pid-file controller.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "pidFileServiceManager.h"
#include "pidFileState.h"
#include "serviceRunner.h"

namespace mosaro::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Returns an empty string when the file cannot be opened.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string helperPath() { return std::string(MOSARO_BIN_DIR) + "/MR4Help"; }

// Collects standard output until end of file. The exit status is dropped, so a failed command
// shows up as empty or unexpected text in the caller's comparison.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The page is 108 bytes long, counting the CRLF after the declaration; the Content-Length check
// below relies on that number, so the two change together.
const std::string kStatusFalse =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<mr-status><ftpstatus "
    "running=\"false\"></ftpstatus></mr-status>";

// Covers the helper's web page with announcing and polling switched off, then a second helper that
// is started while the first still holds the port.
TEST(HelperRun, StatusPageAndATakenPort) {
    ServiceInstallation inst;
    const int trayPort = freePort();
    inst.writeSettings("[Tray]\nServerPort=" + std::to_string(trayPort) +
                       "\n[JQcontrol]\nEnable=false\n[Client Options]\nPollTimeSeconds=0\n[Log]\nLogLevel=FINEST\n");
    pid_t helper = inst.launchProgram(helperPath(), {});
    // This log line serves as the sign that the helper is up, with 400 x 50 ms, about 20 s, to
    // appear. Requests sent earlier could meet a closed port.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 400; ++i) {
            if (inst.helperLogText().find("FTP Sync is disabled") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }()) << inst.helperLogText()
         << inst.stderrText();
    const std::string url = "http://127.0.0.1:" + std::to_string(trayPort);
    // The headers go to standard output and the body is thrown away, so the result holds nothing
    // but the header block.
    const std::string head = run("curl -s -m 10 -D - -o /dev/null " + url + "/");
    // Searching backwards from position 0 can match at the start only, which makes this a prefix
    // test.
    EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
    for (const char* h :
         {"Content-Type: text/xml\r\n", "Content-Length: 108\r\n", "Connection: close\r\n", "Pragma: no-cache\r\n"})
        EXPECT_NE(head.find(h), std::string::npos) << h << "\n" << head;
    EXPECT_EQ(run("curl -s -m 10 " + url + "/"), kStatusFalse);
    EXPECT_EQ(run("curl -s -m 10 -X POST -d x=1 " + url + "/"), kStatusFalse);
    EXPECT_EQ(run("curl -s -m 10 -o /dev/null -w '%{http_code}' " + url + "/status"), "404");
    // Both bodies are the same text, so the joined output is equal whichever request finishes
    // first.
    EXPECT_EQ(run("curl -s --no-progress-meter -m 10 --parallel --parallel-immediate " + url + "/ " + url + "/"),
              kStatusFalse + kStatusFalse);

    // A second helper on the same port does not start.
    pid_t second = inst.launchProgram(helperPath(), {});
    // The first helper keeps running during this check, and the second has to give up by itself
    // with code 1.
    EXPECT_EQ(inst.waitForExit(second), 1) << inst.stderrText();
    EXPECT_NE(inst.helperLogText().find("WARNING:  Could not start helper service web server"), std::string::npos)
        << inst.helperLogText();

    ::kill(helper, SIGTERM);
    EXPECT_EQ(inst.waitForExit(helper), 0) << inst.stderrText();
}

// Datagrams to a multicast group on loopback, with their TTL.
class GroupReceiver {
public:
    // After the bind each step runs only if the earlier ones succeeded, so ok() is true just when
    // the bind, every group membership and the TTL option worked. Tests check it before they rely
    // on silence or on datagrams.
    GroupReceiver(const std::string& group, int port, const std::vector<std::string>& interfaces = {"127.0.0.1"}) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        for (const std::string& address : interfaces) {
            ip_mreq m{};
            inet_pton(AF_INET, group.c_str(), &m.imr_multiaddr);
            inet_pton(AF_INET, address.c_str(), &m.imr_interface);
            // The local address selects the interface on which the group is joined, so one
            // membership is needed for each interface to be heard.
            ok_ = ok_ && ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0;
        }
        // Makes the kernel attach the TTL of each datagram as a control message; next() finds
        // nothing to report without it.
        ok_ = ok_ && ::setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) == 0;
    }
    ~GroupReceiver() { ::close(fd_); }
    bool ok() const { return ok_; }
    // The next datagram within 5 s, "" when none came; ttl gets its TTL,
    // source its sender's address.
    std::string next(int& ttl, std::string* source = nullptr) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout and a poll error both return here, leaving ttl and source as they were.
        if (::poll(&p, 1, 5000) <= 0) return "";
        // Larger than the biggest UDP payload, so a datagram is not cut off.
        std::string buf(65536, '\0');
        char control[256];
        iovec iov{buf.data(), buf.size()};
        msghdr msg{};
        sockaddr_in from{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd_, &msg, 0);
        // Stays -1 if no TTL message came along, which no real TTL can equal.
        ttl = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) ttl = *reinterpret_cast<int*>(CMSG_DATA(c));
        // Cuts the buffer to the bytes received. A failed receive gives an empty string, which
        // callers treat like a timeout.
        buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        if (source) *source = text;
        return buf;
    }
    // The next datagram of the given message type.
    ordered_json nextOfType(const std::string& type, int& ttl, std::string* raw = nullptr) {
        for (int i = 0; i < 50; ++i) {
            std::string text = next(ttl);
            if (text.empty()) break;
            ordered_json j = ordered_json::parse(text);
            if (j.value("messageType", "") == type) {
                if (raw) *raw = text;
                return j;
            }
        }
        return {};
    }

private:
    int fd_;
    bool ok_ = false;
};

// The ordered JSON type keeps keys in the order of the text, so comparing this list checks the
// order of the fields as well as their names.
std::vector<std::string> keysOf(const ordered_json& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Gives each test its own network namespace and a pid-file controller with "mosaro4" installed in
// it. Tests start the main service and the helper themselves; TearDown stops whatever is left,
// also after a failed assertion.
class HelperInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        // Creating a namespace needs privileges, so the tests are skipped where it is refused.
        // Programs launched from here on inherit the namespace.
        if (::unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "no private network namespace here";
        // In a new namespace even loopback is down, and it does not carry multicast until that is
        // switched on.
        ASSERT_EQ(std::system("ip link set lo up && ip link set lo multicast on"), 0);
        // The pid-file controller of this test, for the helper and for us.
        serviceDir = (inst.dir / "services").string();
        runDir = (inst.dir / "run").string();
        // The variables go both to the programs that inst launches and to this process, so that
        // all of them work on the same service and run folders.
        for (auto& [k, v] : std::map<std::string, std::string>{{"MOSARO_SERVICE_MANAGER", "pidfile"},
                                                               {"MOSARO_SERVICE_DIR", serviceDir},
                                                               {"MOSARO_SERVICE_RUNDIR", runDir},
                                                               {"MOSARO_SERVICE_USER", ""}}) {
            inst.env[k] = v;
            ::setenv(k.c_str(), v.c_str(), 1);
        }
        for (const auto& [k, v] : inst.env) ::setenv(k.c_str(), v.c_str(), 1);
        // Settings are in place before the service program runs for the first time, here for its
        // installation.
        settings("");
        ASSERT_EQ(inst.runToEnd({"/install", "/name", "mosaro4", "/displayname", "Mosaro 4", "/silent"}), 0)
            << inst.stderrText();
        manager = std::make_unique<PidFileServiceManager>(serviceDir, runDir);
    }
    // Runs after a skipped SetUp too, when there is neither a helper nor a manager, hence the
    // guards. The helper goes first, since its watchdog could otherwise act on the service during
    // the clean-up.
    void TearDown() override {
        if (helper > 0) {
            ::kill(helper, SIGTERM);
            inst.waitForExit(helper);
        }
        if (manager) try {
                manager->stop("mosaro4");
            } catch (const std::exception&) {
            }
        stopMain();
    }
    // The helper lines come after [Log], so they need a section header of their own. Every call
    // picks a new tray port but keeps the group port, on which the receiver listens.
    void settings(const std::string& helperLines, const std::string& forceOutIP = "127.0.0.1") {
        inst.writeSettings("[Tray]\nServerPort=" + std::to_string(freePort()) +
                           "\n[JQcontrol]\nMsintervals=true\nInterval=200\nMRpollInt=200\nForceOutIP=" + forceOutIP +
                           "\nGroup=239.255.77.1\nPort=" + std::to_string(groupPort) +
                           "\n[Client Options]\nPollTimeSeconds=0\n[Log]\nLogLevel=FINEST\n" + helperLines);
    }
    // Returns 0 unless the state file says running and the process is still the one that was
    // started. Comparing the start time as well guards against a pid that the system has given to
    // another process.
    int mainPid() {
        auto st = readPidFileState(manager->statePath("mosaro4"));
        return st && st->status.state == ServiceState::running && isSameLiveProcess(st->pid, st->startTime) ? st->pid
                                                                                                            : 0;
    }
    // Waits up to 400 x 50 ms, about 20 s, for the process to show; a result of 0 means it did
    // not, which callers assert on.
    int startMain() {
        manager->start("mosaro4");
        for (int i = 0; i < 400 && mainPid() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return mainPid();
    }
    // Does nothing without a manager or a live process. An exception from stop() is ignored
    // because the loop after it looks at the process itself, again for about 20 s.
    void stopMain() {
        if (!manager || mainPid() == 0) return;
        try {
            manager->stop("mosaro4");
        } catch (const std::exception&) {
        }
        for (int i = 0; i < 400 && mainPid() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    ServiceInstallation inst;
    std::string serviceDir, runDir;
    std::unique_ptr<PidFileServiceManager> manager;
    // Chosen while the fixture is constructed, before SetUp enters the new namespace, and constant
    // so that settings and receivers agree on it.
    const int groupPort = freePort();
    // A value of -1 means there is no helper to stop. A test that has already waited for its
    // helper must set it back.
    pid_t helper = -1;
};

// Follows the announces through three stages: the first one, the stretch in which the service's
// reply arrives, and the time after the service has stopped.
TEST_F(HelperInNamespace, AnnouncesTheRunningServiceAndItsAbsence) {
    settings("");
    // The file holds two objects separated by a comma and a line break, without enclosing
    // brackets; they arrive below as an array of two.
    std::ofstream(inst.settingsDir / "CxPublishPoint.jqconfig")
        << "{\"Name\":\"Hall\",\"Password\":\"JQEncABCDEF\"},\r\n{\"Name\":\"Lab\"}\r\n";
    const int pid = startMain();
    ASSERT_GT(pid, 0) << inst.logText();
    ASSERT_TRUE(inst.waitForLog("HTTP Server active on port")) << inst.logText();
    // The group is joined before the helper starts, so that its first announce is not missed.
    GroupReceiver rx("239.255.77.1", groupPort);
    ASSERT_TRUE(rx.ok());
    helper = inst.launchProgram(helperPath(), {});

    int ttl = 0;
    std::string raw;
    ordered_json first = rx.nextOfType("announce", ttl, &raw);
    ASSERT_FALSE(first.is_null()) << inst.helperLogText() << inst.stderrText();
    EXPECT_EQ(ttl, 15);
    EXPECT_EQ(keysOf(first), (std::vector<std::string>{"messageSource", "messageType", "messageFormatVersion",
                                                       "sourceName", "sourceId", "uptime", "messageId", "message"}));
    // Parsing discards the spacing, so the space after the colon can be checked in the raw text
    // only.
    EXPECT_NE(raw.find(",\"message\": {\"OS\":"), std::string::npos) << raw;
    const ordered_json& body = first["message"];
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"OS",
                                                      "HelperServiceVersion",
                                                      "CPU",
                                                      "CPUcount",
                                                      "VRXRootdrive",
                                                      "VRXRootspaceMegs",
                                                      "Logdrive",
                                                      "LogspaceMegs",
                                                      "MaxMem",
                                                      "MemUsed",
                                                      "MaxHandles",
                                                      "UsedHandles",
                                                      "ServicePID",
                                                      "ServiceVersion",
                                                      "VideoLinkString",
                                                      "Port",
                                                      "DefaultFolder",
                                                      "Location",
                                                      "v4FlashLinkString",
                                                      "v4MMSLinkString",
                                                      "v4DocumentLinkString",
                                                      "UploadDestination",
                                                      "UploadTempPath",
                                                      "DefaultCXUploadShare",
                                                      "AnnounceRemoteServer",
                                                      "BestInterface",
                                                      "interfaces",
                                                      "Hostname",
                                                      "Domainname",
                                                      "DNSList",
                                                      "MRJSON"}));
    EXPECT_EQ(body["ServicePID"], pid);
    EXPECT_GT(body["MemUsed"].get<std::int64_t>(), 0);
    EXPECT_GT(body["UsedHandles"].get<std::int64_t>(), 0);
    EXPECT_EQ(body["Port"], inst.port);
    EXPECT_EQ(body["interfaces"], ordered_json::array());  // only loopback here
    EXPECT_TRUE(body["CPUcount"].is_string());

    ordered_json entries = rx.nextOfType("CxPublishPoint", ttl);
    ASSERT_FALSE(entries.is_null());
    EXPECT_EQ(entries["message"]["CxPublishPoint"].size(), 2u);
    EXPECT_EQ(entries["message"]["CxPublishPoint"][0]["Password"], "JQEncABCDEF");  // sent as stored

    // The poll reply arrives; bodies that stay the same keep their number.
    ordered_json previous = first, now;
    bool sawStatus = false;
    for (int i = 0; i < 20; ++i) {
        now = rx.nextOfType("announce", ttl);
        ASSERT_FALSE(now.is_null());
        // The number starts after the first three characters of the id.
        int before = std::stoi(previous["messageId"].get<std::string>().substr(3));
        int after = std::stoi(now["messageId"].get<std::string>().substr(3));
        // Equal bodies must carry the same number and a changed body the next one: after 7 comes 7
        // again if nothing changed, otherwise 8.
        EXPECT_EQ(after, previous["message"] == now["message"] ? before : before + 1);
        sawStatus = sawStatus || now["message"]["MRJSON"] == ordered_json::parse("{\"status\": \"ok\"}");
        previous = now;
    }
    EXPECT_TRUE(sawStatus) << now.dump();

    stopMain();
    // The web server goes before the process: wait for both to be gone.
    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i) {
        now = rx.nextOfType("announce", ttl);
        ASSERT_FALSE(now.is_null());
        // Both signs must be in the same announce, as the error can show while the process still
        // uses memory.
        gone = now["message"]["MRJSON"].contains("error") && now["message"]["MemUsed"] == 0;
    }
    EXPECT_TRUE(gone) << now.dump();
    EXPECT_EQ(now["message"]["UsedHandles"], 0);
    // The announce goes on naming the last pid after that process has ended, while its memory and
    // handle counts fall to 0.
    EXPECT_EQ(now["message"]["ServicePID"], pid);
}

// A ceiling of 1 MB lies below what the running service uses, so the check made every second has
// to trigger a restart.
TEST_F(HelperInNamespace, WatchdogRestartsAServicePastItsMemoryCeiling) {
    settings("[Helper]\nMaxMemoryUsageMB=1\nCheckMemoryEverySecs=1\n");
    const int pid = startMain();
    ASSERT_GT(pid, 0) << inst.logText();
    ASSERT_TRUE(inst.waitForLog("HTTP Server active on port")) << inst.logText();
    helper = inst.launchProgram(helperPath(), {});
    int restarted = 0;
    // mainPid() gives 0 between the stop and the new start, so the loop passes over 0 as well as
    // the old pid, for about 30 s at most.
    for (int i = 0; i < 600 && (restarted == 0 || restarted == pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        restarted = mainPid();
    }
    EXPECT_NE(restarted, pid) << inst.helperLogText();
    // The setting is in megabytes and the log in bytes: 1 x 1024 x 1024 = 1048576.
    EXPECT_NE(inst.helperLogText().find("FINE:  Restart due to MaxMemBytes. Max: 1048576: Used: "), std::string::npos)
        << inst.helperLogText();
    ::kill(helper, SIGTERM);
    EXPECT_EQ(inst.waitForExit(helper), 0) << inst.stderrText();
    // This helper has been waited for, and its pid may be reused, so TearDown must not signal it.
    helper = -1;
}

// Installs the helper through its own command line, then lets the controller start it, answer a
// request and stop it.
TEST_F(HelperInNamespace, RunsAsAServiceOfThePidFileController) {
    const int trayPort = freePort();
    inst.writeSettings("[Tray]\nServerPort=" + std::to_string(trayPort) + "\n[JQcontrol]\nEnable=false\n");
    pid_t install = inst.launchProgram(
        helperPath(), {"/install", "/name", "mr4help", "/displayname", "Mosaro 4 Helper Service", "/silent"});
    ASSERT_EQ(inst.waitForExit(install), 0) << inst.stderrText();
    // The unit file is named after the /name argument, and its description is not the display name
    // passed above.
    EXPECT_NE(readAll(fs::path(serviceDir) / "mr4help.service").find("Description=Mosaro Helper"), std::string::npos);
    manager->start("mr4help");
    std::string page;
    // Until the web server listens, curl prints nothing and the page stays empty, so the request
    // is repeated.
    for (int i = 0; i < 200 && page != kStatusFalse; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        page = run("curl -s -m 5 http://127.0.0.1:" + std::to_string(trayPort) + "/");
    }
    EXPECT_EQ(page, kStatusFalse) << inst.helperLogText();
    EXPECT_EQ(manager->query("mr4help").state, ServiceState::running);
    manager->stop("mr4help");
    ServiceState state = ServiceState::running;
    // The state is polled for up to 200 x 50 ms, about 10 s, so the process gets time to end after
    // the stop request.
    for (int i = 0; i < 200 && state != ServiceState::stopped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state = manager->query("mr4help").state;
    }
    EXPECT_EQ(state, ServiceState::stopped) << inst.helperLogText();
}

// A veth pair with both ends in this namespace stands in for two network adapters. The default
// route leaves through d0, which makes the two distinguishable.
TEST_F(HelperInNamespace, OneDatagramPerLocalAddressNoneOnLoopback) {
    ASSERT_EQ(std::system("ip link add d0 type veth peer name d1 && "
                          "ip addr add 10.9.0.1/24 dev d0 && ip addr add 10.9.1.1/24 dev d1 && "
                          "ip link set d0 up && ip link set d1 up && ip route add default via 10.9.0.254 dev d0"),
              0);
    // With ForceOutIP empty the helper chooses the sending addresses itself; the other tests force
    // loopback.
    settings("", "");
    // Loopback is joined too, so that a datagram sent there would be received and its source would
    // spoil the set compared below.
    GroupReceiver rx("239.255.77.1", groupPort, {"10.9.0.1", "10.9.1.1", "127.0.0.1"});
    ASSERT_TRUE(rx.ok());
    helper = inst.launchProgram(helperPath(), {});
    std::set<std::string> sources;
    ordered_json body;
    // The counter goes up for announces only; other message types are skipped. Twelve announces
    // leave room for several rounds over the two addresses.
    for (int announces = 0; announces < 12;) {
        int ttl = 0;
        std::string source;
        std::string text = rx.next(ttl, &source);
        ASSERT_FALSE(text.empty()) << inst.helperLogText();
        ordered_json j = ordered_json::parse(text);
        if (j["messageType"] != "announce") continue;
        ++announces;
        EXPECT_EQ(ttl, 15);
        sources.insert(source);
        body = j["message"];
    }
    EXPECT_EQ(sources, (std::set<std::string>{"10.9.0.1", "10.9.1.1"}));
    // This is the address on d0, the adapter with the default route.
    EXPECT_EQ(body["BestInterface"], "10.9.0.1");
    // The adapters as ip sees them.
    ASSERT_EQ(body["interfaces"].size(), 2u) << body.dump();
    ordered_json links = ordered_json::parse(run("ip -j addr show"));
    for (const ordered_json& adapter : body["interfaces"]) {
        const std::string name = adapter["Adaptername"];
        // Adapters are matched by name, so their order in the announce does not matter.
        auto link =
            std::find_if(links.begin(), links.end(), [&](const ordered_json& l) { return l["ifname"] == name; });
        ASSERT_NE(link, links.end()) << name;
        EXPECT_EQ(adapter["MAC"], (*link)["address"]) << name;
        EXPECT_EQ(adapter["IPAddresses"][0]["address"], (*link)["addr_info"][0]["local"]) << name;
        // Both addresses were added with a prefix of 24 bits, which is 255.255.255.0.
        EXPECT_EQ(adapter["IPAddresses"][0]["netmask"], "255.255.255.0") << name;
        EXPECT_EQ(adapter["Gateways"], name == "d0" ? ordered_json::parse("[\"10.9.0.254\"]") : ordered_json::array());
        EXPECT_EQ(adapter["DHCP"], false);
    }
}

}  // namespace
}  // namespace mosaro::e2e
