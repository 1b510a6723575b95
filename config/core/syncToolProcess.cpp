/*
 * Spawns the sync tool in its own process group, waits for it and ends it. waitExit reaps the
 * child and records its status; terminate and end signal the group. Both sides take lock_ and
 * check reaped_, so no signal follows the reaping, after which the pid could belong to another
 * process.
 */
#include "syncToolProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "jqFormat.h"
#include "win32Error.h"

extern char** environ;

namespace mosaro {

namespace {

int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Frees the spawn structures on each way out of the constructor, including a throw.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

}  // namespace

std::string describeWaitStatus(int status) {
    if (WIFSIGNALED(status)) return jqFormat("signal %d", WTERMSIG(status));
    return jqFormat("exit code %d", WEXITSTATUS(status));
}

TSyncToolProcess::TSyncToolProcess(const std::vector<std::string>& argv, const std::string& outputPath) {
    if (argv.empty()) throw Win32Exception(ENOENT);
    SpawnSetup setup;
    const char* out = outputPath.empty() ? "/dev/null" : outputPath.c_str();
    int outFlags = outputPath.empty() ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 1, out, outFlags, 0600);
    // Follows the open of descriptor 1, so stderr shares its file and write position.
    posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    // Nothing of ours beyond stdio reaches the tool, even a descriptor opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A blocked mask and ignored signals survive exec; the reset lets SIGTERM work on the tool.
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    // Zero makes the child's pid its group id, which signalGroup relies on.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, args[0], &setup.actions, &setup.attr, args.data(), environ);
    if (rc != 0) throw Win32Exception(rc);
    pidfd_ = openPidfd(pid_);
    if (pidfd_ >= 0) ::fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
}

TSyncToolProcess::~TSyncToolProcess() {
    end(0);
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool TSyncToolProcess::exited() const {
    std::lock_guard g(lock_);
    return reaped_;
}

bool TSyncToolProcess::waitExit(int ms) {
    if (exited()) return true;
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        // Waits without lock_, so another thread can call terminate meanwhile.
        while (::poll(&p, 1, ms) < 0 && errno == EINTR) {
        }
    }
    std::lock_guard g(lock_);
    if (reaped_) return true;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, pidfd_ >= 0 || ms == 0 ? WNOHANG : 0);
    // ECHILD means the child was already collected elsewhere. It counts as ended with status 0, or
    // the last loop of end() would not finish.
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        reaped_ = true;
        status_ = r == pid_ ? status : 0;
    }
    return reaped_;
}

// Call with lock_ held, reaped_ false and a valid pid_: with -1 the signal would go to process 1.
void TSyncToolProcess::signalGroup(int sig) {
    // The group outlives its leader only while members remain; an unreaped
    // leader keeps its id from being reused.
    ::kill(-pid_, sig);
}

bool TSyncToolProcess::terminate() {
    std::lock_guard g(lock_);
    if (reaped_ || pid_ <= 0) return false;
    signalGroup(SIGTERM);
    return true;
}

void TSyncToolProcess::end(int graceMs) {
    // A tool already reaped returns here, so the destructor may follow an earlier end().
    if (pid_ <= 0 || !terminate()) return;
    // A grace of 2000 gives up to 40 waits of 50 ms; 0 goes straight on to SIGKILL.
    for (int waited = 0; waited < graceMs; waited += 50)
        if (waitExit(50)) break;
    {
        std::lock_guard g(lock_);
        if (!reaped_) signalGroup(SIGKILL);
    }
    while (!waitExit(1000)) {
    }
}

}  // namespace mosaro
