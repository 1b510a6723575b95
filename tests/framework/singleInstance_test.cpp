/*
 * Runs a guarded application as real child processes and checks how instances that share one
 * folder activate, refuse or replace each other. An Instance starts this same test binary with an
 * environment variable set, and a global object in the child sees it before main and turns the
 * process into the helper. The helper reports over its standard output, a pipe whose other end the
 * test reads line by line, so the printed texts and their order are the protocol between the two.
 * Instances are locals of a test body and are therefore ended before TearDown removes their
 * folder.
 */
#include "singleInstance.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "exceptions.h"

using namespace mosaro;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// This test program started again with MOSARO_GUARD_HELPER=<folder> is one
// instance of a guarded application: it prints what happens and, holding a
// slot, waits to be ended. MOSARO_GUARD_ANSWER answers the question ("ok",
// "cancel"); MOSARO_GUARD_POST sets the post flag.
void runHelper(const char* folder) {
    const char* answer = std::getenv("MOSARO_GUARD_ANSWER");
    const bool post = std::getenv("MOSARO_GUARD_POST") != nullptr;
    TInstanceHooks hooks;
    hooks.onRequest = [](const std::string& request) {
        std::printf("REQUEST %s\n", request.c_str());
        // Standard output is a pipe here and so fully buffered; without the flush the line would
        // stay in the helper, and _exit would drop it.
        std::fflush(stdout);
    };
    hooks.askToTerminate = [answer](const std::string& question) {
        std::printf("ASKED %zu\n", question.size());
        std::fflush(stdout);
        return answer && std::string(answer) == "ok";
    };
    TSingleInstanceGuard guard("Test App", folder);
    // The limit of 1 leaves slot 0 as the one slot, so any further start has to deal with its
    // holder.
    bool goOn = guard.claim(hooks, 1, post);
    std::printf(goOn ? "CLAIMED %d\n" : "REFUSED\n", guard.slot());
    std::fflush(stdout);
    // The sleep keeps the slot held while the test works, and its end bounds the life of a helper
    // that nobody kills.
    if (goOn) std::this_thread::sleep_for(std::chrono::seconds(30));
    // _exit skips static destructors and keeps control from returning to the hook, which would go
    // on to start the tests in the child.
    _exit(goOn ? 0 : 2);
}

// The global's constructor runs during static initialisation, so in a child the helper takes over
// before main and no test is run. Without the variable it does nothing and the tests start as
// usual.
struct HelperHook {
    HelperHook() {
        if (const char* folder = std::getenv("MOSARO_GUARD_HELPER")) runHelper(folder);
    }
} helperHook;

class Instance {
public:
    Instance(const std::string& folder, const std::string& answer = "", bool post = false) {
        int fds[2];
        // O_CLOEXEC keeps both ends out of other children. The dup2 below gives this child a copy
        // as descriptor 1 that stays open over the exec.
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("MOSARO_GUARD_HELPER=" + folder);
        if (!answer.empty()) env.push_back("MOSARO_GUARD_ANSWER=" + answer);
        if (post) env.push_back("MOSARO_GUARD_POST=1");
        // The pointers are taken once env is complete, because a push_back could move the strings
        // and leave earlier pointers dangling.
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        char* argv[] = {self.data(), nullptr};
        if (posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            throw std::runtime_error("spawn");
        // The parent's write end is closed as well: as long as it stayed open, read() would wait
        // instead of reporting the end of the child's output.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    // SIGKILL also ends a child stopped by SIGSTOP, and the wait reaps it. After an earlier wait()
    // pid_ is -1, so a process number that may be in use again isn't signalled.
    ~Instance() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        ::close(out_);
    }
    // The next line it prints, "" after 10 s or at its end.
    std::string nextLine() {
        std::string line;
        for (;;) {
            // The 10 s run anew for each byte. On a timeout or at the end of the output, what has
            // been collected of an unfinished line is returned.
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return line;
            char c;
            if (::read(out_, &c, 1) != 1) return line;
            if (c == '\n') return line;
            line += c;
        }
    }
    // Gives the exit code, or the negated signal number when a signal ended the child: 2 for a
    // refused helper, -9 after SIGKILL. Once the child is reaped, a further call finds status
    // still 0 and returns 0.
    int wait() {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    void signal(int sig) { ::kill(pid_, sig); }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's, so the pattern has to be a writable array
        // and not a literal.
        char pattern[] = "/tmp/mosaro-guard-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string folder_;
};

}  // namespace

TEST_F(SingleInstanceTest, SecondStartActivatesTheFirstAndEnds) {
    Instance first(folder_);
    ASSERT_EQ(first.nextLine(), "CLAIMED 0");
    Instance second(folder_);
    EXPECT_EQ(second.nextLine(), "REFUSED");
    EXPECT_EQ(second.wait(), 2);
    // The pipe holds the line until it is read, so it doesn't matter that the first instance
    // printed it while the test was waiting for the second.
    EXPECT_EQ(first.nextLine(), "REQUEST activate");

    Instance third(folder_, "", true);  // the post flag sends the close request
    EXPECT_EQ(third.nextLine(), "REFUSED");
    EXPECT_EQ(first.nextLine(), "REQUEST close");
}

// Sends request on the slot's socket as another user; true when it was answered.
bool requestAsOtherUser(const std::string& socketPath, const char* request) {
    const pid_t pid = fork();
    // The child leaves by _exit on each path. A normal return would run the copied Instance's
    // destructor and kill the process under test.
    if (pid == 0) {
        // The group goes first, since after setuid the process no longer has the right to change
        // it.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
        [[maybe_unused]] auto n = ::write(fd, request, std::strlen(request));
        char answer[8] = {};
        _exit(::read(fd, answer, sizeof answer - 1) > 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Just exit code 0, an answer of at least one byte, counts as true; 1 (no answer), 3 (user not
    // changed) and 4 (not connected) all give false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(SingleInstanceTest, RequestsFromAnotherUserAreIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Instance first(folder_);
    ASSERT_EQ(first.nextLine(), "CLAIMED 0");
    // Open the way to the socket, so that only the peer check stands.
    fs::permissions(folder_, fs::perms::all);
    // The name follows from the "Test App" given in runHelper and from slot 0, and has to change
    // with them.
    const std::string socketPath = folder_ + "/JQ_Test_App.0.sock";
    fs::permissions(socketPath, fs::perms::all);
    EXPECT_FALSE(requestAsOtherUser(socketPath, "close\n"));
    Instance second(folder_);  // the same user is obeyed
    EXPECT_EQ(second.nextLine(), "REFUSED");
    // This is the first request line to arrive, which shows that the earlier "close" never reached
    // onRequest.
    EXPECT_EQ(first.nextLine(), "REQUEST activate");
}

TEST_F(SingleInstanceTest, DeadInstanceLeavesNoTrace) {
    {
        Instance first(folder_);
        ASSERT_EQ(first.nextLine(), "CLAIMED 0");
        first.signal(SIGKILL);
        // Reaping makes sure the process is gone before the next one starts.
        first.wait();
    }
    Instance next(folder_, "cancel");
    EXPECT_EQ(next.nextLine(), "CLAIMED 0");  // no question asked
}

TEST_F(SingleInstanceTest, HungInstanceIsEndedOnOkAndKeptOnCancel) {
    Instance first(folder_);
    ASSERT_EQ(first.nextLine(), "CLAIMED 0");
    // A stopped process still exists and holds what it had open, but it can't answer a request.
    first.signal(SIGSTOP);

    Instance cancelled(folder_, "cancel");
    EXPECT_EQ(cancelled.nextLine().rfind("ASKED ", 0), 0u);
    EXPECT_EQ(cancelled.nextLine(), "");  // ends without going on
    // The helper itself prints CLAIMED or REFUSED once claim() returns. Neither line together with
    // exit code 0 means that the process ended inside claim().
    EXPECT_EQ(cancelled.wait(), 0);

    Instance replacing(folder_, "ok");
    EXPECT_EQ(replacing.nextLine().rfind("ASKED ", 0), 0u);
    EXPECT_EQ(replacing.nextLine(), "CLAIMED 0");  // took the slot of the ended one
    EXPECT_EQ(first.wait(), -SIGKILL);
}

TEST_F(SingleInstanceTest, MoreThanHundredInstancesAreRefused) {
    TSingleInstanceGuard guard("Test App", folder_);
    try {
        // One above the highest allowed value; the call throws, so the empty hooks aren't needed.
        guard.claim({}, 101, false);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Maxinstances cannot exceed 100");
    }
    EXPECT_EQ(guard.slot(), -1);
}
