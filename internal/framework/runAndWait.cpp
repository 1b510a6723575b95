/*
 * Runs a child program on the thread's own and turns its end into the thread result. execute()
 * calls run(), which spawns the child and then loops: read both pipes, call the output callback,
 * check the time-out, test for the child's end, wait. A time-out, a stop or a refusing callback
 * leaves that loop as an InterruptedException. Afterwards endChild() signals and reaps the child,
 * so pid_ stays valid for the whole loop. The message is shared with other threads and needs
 * messageLock_.
 */
#include "runAndWait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <stop_token>
#include <thread>

#include "escaping.h"
#include "threadEvent.h"
#include "threadSynchronizer.h"
#include "win32Error.h"

// Passed to posix_spawnp(), so the child starts with this process's environment.
extern char** environ;

namespace mosaro {

namespace {

struct Pipe {
    int read = -1, write = -1;
};

// The -1 makes a second call harmless, ends the loop in drain() and lets poll() skip the entry.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

Pipe makePipe() {
    int fds[2];
    // Close-on-exec from the start keeps a child that another thread starts at the same moment
    // from inheriting a write end, which would hold back the end of file here.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw Win32Exception(errno);
    return {fds[0], fds[1]};
}

// Appends what the pipe holds now; closes it at its end.
void drain(int& fd, std::string& text) {
    char buf[65536];
    while (fd >= 0) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, std::size_t(n));
        } else if (n == 0) {
            closeFd(fd);
        } else if (errno != EINTR) {
            // EAGAIN only means that nothing is there right now, so the pipe stays open for the
            // next pass. Other errors close it.
            if (errno != EAGAIN) closeFd(fd);
            return;
        }
    }
}

// Cuts at the front, so the newest output survives: a text five bytes over the limit loses its
// first five.
void keepTail(std::string& text) {
    if (text.size() > TRunAndWaitThread::kMaxOutputBytes)
        text.erase(0, text.size() - TRunAndWaitThread::kMaxOutputBytes);
}

// Whether the child has ended, without reaping it: its pid, and with it the
// process group's id, stays reserved until waitpid.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    // With WNOHANG, waitid() also returns 0 while the child still runs. The zeroed si_pid tells
    // the two cases apart.
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gets 128 plus its number, as shells report it: SIGKILL (9) gives
    // 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An empty argument needs quotes too, or it would vanish from the text.
bool needsQuotes(const std::string& arg) { return arg.empty() || arg.find_first_of(" \t\"") != std::string::npos; }

}  // namespace

std::string joinCommandLine(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& arg : argv) {
        if (!text.empty()) text += ' ';
        text += needsQuotes(arg) ? quoteCommandArg(arg) : arg;
    }
    return text;
}

// commandLine_ is built from the member argv_, not from the moved parameter, so argv_ must stay
// declared before it.
TRunAndWaitThread::TRunAndWaitThread(std::vector<std::string> argv, int timeoutMs, Clock& clock,
                                     IThreadNotifiable* notifiable)
    : TManagedThread(notifiable),
      argv_(std::move(argv)),
      commandLine_(joinCommandLine(argv_)),
      timeoutMs_(timeoutMs),
      clock_(clock) {}

void TRunAndWaitThread::setCallbacks(ProgressCallback progress, OutputCallback output) {
    progress_ = std::move(progress);
    output_ = std::move(output);
}

std::string TRunAndWaitThread::message() const {
    std::lock_guard g(messageLock_);
    return message_;
}

void TRunAndWaitThread::spawn() {
    if (argv_.empty()) throw Exception("Could not start program: no program given");
    Pipe in = makePipe(), out = makePipe(), err = makePipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    // Also closes descriptors that were opened without close-on-exec elsewhere in the process.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals survive an exec. Without this reset the child could start with
    // SIGTERM blocked and sit out the grace time in endChild().
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup_) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child's pid the id of a new group, which is why endChild() can address
        // the group as -pid_.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
    std::vector<char*> args;
    for (std::string& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    closeFd(in.read);
    closeFd(in.write);  // the child reads the end of its input at once
    // While this process held a write end itself, reading would never reach the end of file.
    closeFd(out.write);
    closeFd(err.write);
    if (rc != 0) {
        closeFd(out.read);
        closeFd(err.read);
        throw Exception("Could not start %s: %s", argv_[0], win32ErrorText(rc));
    }
    pid_ = pid;
    outFd_ = out.read;
    errFd_ = err.read;
    ::fcntl(outFd_, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

void TRunAndWaitThread::reportProgress(double fraction) {
    if (!progress_) return;
    int percent = int(std::trunc(fraction * 100));
    // Copied now, so a queued call shows the text of this moment even if message_ changes before
    // it runs.
    std::string text = message();
    // The main service serves no call queue: there the callback runs here.
    if (threadSynchronizer().hasMainThread())
        queue([cb = progress_, text, percent] { cb(text, percent); });
    else
        progress_(text, percent);
}

void TRunAndWaitThread::run() {
    spawn();
    const std::int64_t started = clock_.tickCount64();
    double fraction = 0;
    TEvent stopWake(TEvent::Reset::Manual);
    // Declared after stopWake, so it is destroyed first and cannot set an event that is already
    // gone. A stop requested earlier fires it at once.
    std::stop_callback onStop(stopToken(), [&stopWake] { stopWake.set(); });
    bool running = true;
    for (;;) {
        drain(outFd_, out_);
        drain(errFd_, err_);
        keepTail(out_);
        keepTail(err_);
        if (output_) {
            std::string msg = message();
            const std::string before = msg;
            double f = fraction;
            // The callback changes copies of message and fraction, so a refused pass leaves both
            // as they were. The collected texts are passed directly.
            if (!output_(out_, err_, msg, f)) throw InterruptedException("Aborted");
            if (msg != before) {
                std::lock_guard g(messageLock_);
                message_ = msg;
            }
            if (f != fraction) {
                fraction = f;
                reportProgress(fraction);
            }
        }
        // Strictly greater: with 1000 ms the run goes on at 1000 and ends at 1001.
        if (timeoutMs_ > 0 && clock_.tickCount64() - started > timeoutMs_) throw InterruptedException("Timed out");
        if (!running) return;
        if (hasEnded(pid_)) {
            running = false;  // one more pass collects what it wrote last
            continue;
        }
        // The child's end wakes none of these descriptors by itself, for instance when a
        // grandchild keeps the pipes open. The 100 ms limit bounds how late hasEnded() notices it.
        pollfd fds[3] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}, {stopWake.fd(), POLLIN, 0}};
        ::poll(fds, 3, 100);
        if (terminated()) throw InterruptedException("sleep interrupted");
    }
}

void TRunAndWaitThread::endChild(bool terminate) {
    // After a failed spawn there is no child, and waitpid() with -1 would reap any other child of
    // the process.
    if (pid_ <= 0) return;
    const pid_t group = ownGroup_ ? -pid_ : pid_;
    if (terminate && !hasEnded(pid_)) {
        ::kill(group, SIGTERM);
        for (int waited = 0; waited < kTerminateGraceMs && !hasEnded(pid_); waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(pid_, SIGKILL);
    }
    // What the child left running in its group goes with it.
    if (ownGroup_) ::kill(group, SIGKILL);
    // Reaped last: until here the pid is reserved, so the signals above cannot reach an unrelated
    // process.
    int code = reap(pid_);
    // A run that was cut short keeps -1, even if the child ended by itself in the meantime.
    if (!terminate) exitCode_ = code;
    pid_ = -1;
}

void TRunAndWaitThread::execute() {
    TThreadResult& result = getResult();
    if (terminated()) {
        result.setFailed("sleep interrupted", "Interrupted");  // stopped before it began: nothing ran
        return;
    }
    bool ended = false;
    try {
        run();
        ended = true;
        // Success means that the program ran to its end. A nonzero exit status also lands here, so
        // callers must look at exitCode().
        result.success = true;
        result.message = out_;
        result.detail = err_;
    } catch (const InterruptedException& e) {
        result.setFailed(e.what(), "Interrupted");
    } catch (const Exception& e) {
        result.setFailed(e.what(), "");
    } catch (const std::exception& e) {
        result.setFailed(e.what(), "");
    }
    // Comes after the handlers, so a failed run has its child ended and reaped as well.
    endChild(!ended);
    closeFd(outFd_);
    closeFd(errFd_);
}

}  // namespace mosaro
