/*
 * Starts outside programs with posix_spawnp, either collecting their output under a deadline or
 * letting them go into a session of their own. Both ways prepare a SpawnAttributes, add their own
 * redirections and call spawn, which turns an error code into IOException. runProgram then reads
 * the pipe to its end, waits for the exit and kills the process group on a timeout, while
 * startDetached waits only for the setsid intermediate.
 */
#include "childProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "exceptions.h"

extern char** environ;

namespace mosaro {
namespace {

constexpr std::size_t kMaxOutput = 1 << 20;

// The pointers refer to the caller's strings, which must outlive the result unchanged. The closing
// nullptr marks the end of the vector for exec.
std::vector<char*> argvOf(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) throw IOException("No program to run");
    std::vector<char*> out;
    for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        // A spawned program would otherwise inherit our blocked and ignored signals; it starts
        // with none blocked and all at their defaults.
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        // Group 0 means a new group whose id is the child's own pid, which the kill of -pid in
        // runProgram relies on.
        posix_spawnattr_setpgroup(&attr, 0);
        // The three settings above take effect only through these flags.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    ~SpawnAttributes() {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
};

pid_t spawn(const std::vector<std::string>& argv, SpawnAttributes& sa) {
    std::vector<char*> args = argvOf(argv);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &sa.actions, &sa.attr, args.data(), environ);
    // posix_spawnp returns the error number itself, so the text comes from rc and not from errno.
    if (rc != 0) throw IOException("Cannot run %s: %s", argv[0], std::strerror(rc));
    return pid;
}

bool reaped(pid_t pid, int& status) {
    pid_t r;
    while ((r = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    // 0 means the child is still running. An error other than EINTR counts as ended, so the
    // caller's loop does not wait for a child that cannot be waited for.
    return r != 0;
}

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The detached start cannot report a missing program itself, so look first.
bool onPath(const std::string& name) {
    // A name with a slash is a path and is not searched for, the same rule posix_spawnp follows.
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        // "/usr/bin:/bin" gives "/usr/bin", then "/bin"; the last piece has no colon, so rest
        // becomes empty and the loop ends.
        std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace

TProgramResult runProgram(const std::vector<std::string>& argv, int timeoutMs) {
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the program; the dup2 copies on 1 and 2 do not
    // carry the flag and stay open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw IOException("Cannot run %s: %s", argv.empty() ? std::string() : argv[0], std::strerror(errno));
    SpawnAttributes sa;
    posix_spawn_file_actions_adddup2(&sa.actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&sa.actions, pipeFds[1], 2);
    pid_t pid = -1;
    // If the spawn throws, both ends are closed here. Otherwise only our write end is, since read
    // would never report the end of the output while we held it open.
    try {
        pid = spawn(argv, sa);
    } catch (...) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        throw;
    }
    ::close(pipeFds[1]);

    TProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool timedOut = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        int n = ::poll(&p, 1, int(left.count()));
        if (n < 0 && errno == EINTR) continue;
        // A poll that ran out of time also goes back to the top, where the deadline test decides.
        if (n <= 0) continue;
        char buffer[4096];
        ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // The end comes only when every holder of the write end has closed it, so a grandchild
        // that keeps it open keeps this loop going until the deadline.
        if (got <= 0) break;
        // Beyond the limit data is still read but dropped, because a full pipe would block the
        // program. The size is tested before the append, so the output can exceed 1048576 bytes by
        // up to 4095.
        if (result.output.size() < kMaxOutput) result.output.append(buffer, std::size_t(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // The output can end before the program does: the deadline covers both.
    while (!timedOut && !reaped(pid, status)) {
        if (std::chrono::steady_clock::now() >= deadline)
            timedOut = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child has not been reaped on this path, so its pid still names its group. The negative
    // pid reaches the programs it started in that group as well.
    if (timedOut) {
        ::kill(-pid, SIGKILL);
        // Collects the killed child so that no zombie remains.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (timedOut) throw IOException("%s did not finish within %d ms", argv[0], timeoutMs);
    result.exitCode = exitCodeOf(status);
    return result;
}

void startDetached(const std::vector<std::string>& argv) {
    // setsid through an intermediate: the program leaves our session, and the
    // short-lived intermediate is reaped here, so no zombie stays behind.
    std::vector<std::string> wrapped = {"setsid", "-f"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    // Called only for its check: it throws on an empty vector or name before argv[0] is used
    // below.
    argvOf(argv);
    if (!onPath(argv[0])) throw IOException("Cannot run %s: no such program on the search path", argv[0]);
    SpawnAttributes sa;
    posix_spawn_file_actions_addopen(&sa.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&sa.actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = spawn(wrapped, sa);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // This is the exit status of setsid, not of the program, which may still be running.
    if (exitCodeOf(status) != 0) throw IOException("Cannot run %s", argv[0]);
}

}  // namespace mosaro
