/*
 * Hands out numbered instance slots, each backed by a write-locked file whose lock the kernel
 * drops when the process ends. claim() tries the slots in order, and the winner also opens a local
 * socket on which a Server thread answers later starts. A start that finds all slots taken sends
 * its request to the holder of the last one. If no answer comes, it may ask the user and kill that
 * process. The lock decides who owns a slot; the socket only carries requests, and a slot works
 * without it.
 */
#include "singleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "exceptions.h"
#include "filePaths.h"
#include "managedThread.h"

namespace mosaro {

namespace {

constexpr const char* kQuestion =
    "An instance of this Ardentis application is already running.\r\n\r\nWould you like to terminate it now?";

// Keeps slashes and blanks out of the file name: "My App/2" becomes "My_App_2". Names that differ
// only in replaced characters share their slots.
std::string safeName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) out += (std::isalnum(c) || c == '-' || c == '.') ? static_cast<char>(c) : '_';
    return out;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    // The path must fit with its closing zero: with Linux's 108 bytes, 107 characters pass and 108
    // do not.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads up to a line end, waiting at most timeoutMs in all.
std::string readLine(int fd, int timeoutMs) {
    std::string line;
    // One deadline for the whole line, so a peer that sends single bytes slowly cannot stretch the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A line that reaches 64 characters without an end is dropped. Like a time-out or an early
    // close it gives an empty text, never a partial one.
    while (line.size() < 64) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            if (errno == EINTR) continue;
            break;
        }
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) break;
        if (c == '\n') return line;
        line += c;
    }
    return "";
}

// Requests are obeyed only from our own user or root.
bool trustedPeer(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel records these ids when the connection is made; they are not something the client
    // sends. A failed query counts as a refusal.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == 0 || peer.uid == ::geteuid();
}

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // Without MSG_NOSIGNAL a peer that has already closed would raise SIGPIPE, which by
        // default ends the process. Failures go unreported; the asking side notices them by the
        // missing answer.
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

// Answers later starts on the slot's socket.
class TSingleInstanceGuard::Server : public TManagedThread {
public:
    // Takes over the listening descriptor and closes it in the destructor.
    Server(int listenFd, TInstanceHooks hooks) : listenFd_(listenFd), hooks_(std::move(hooks)) {}
    ~Server() override { ::close(listenFd_); }
    const char* className() const noexcept override { return "TInstanceServer"; }
    void wakeUp() override {
        // The poll in execute() has no time-out, so this event is what ends it. Being a
        // manual-reset event, it also works when set before the poll begins.
        stop_.set();
        TManagedThread::wakeUp();
    }

protected:
    void execute() override {
        while (!terminated()) {
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (!trustedPeer(client)) {
                ::close(client);
                continue;
            }
            // Clients are served one at a time, so a silent one holds up the others for at most
            // this second.
            std::string request = readLine(client, 1000);
            if (request == "activate" || request == "close") {
                // The hook runs on this thread. What it throws is dropped, so the server lives on
                // and "ok" tells only that the request arrived.
                try {
                    if (hooks_.onRequest) hooks_.onRequest(request);
                } catch (...) {
                }
                // Sent after the hook returns: a hook slower than kAnswerTimeoutMs looks like no
                // answer to the asking process.
                writeAll(client, "ok\n");
            }
            ::close(client);
        }
    }

private:
    int listenFd_;
    TInstanceHooks hooks_;
    TEvent stop_{TEvent::Reset::Manual};
};

TSingleInstanceGuard::TSingleInstanceGuard(const std::string& applicationName, const std::string& folder) {
    base_ = withTrailingSlash(folder) + "JQ_" + safeName(applicationName);
}

TSingleInstanceGuard::~TSingleInstanceGuard() {
    // The order matters: the socket file goes while the lock is still held. Once the lock is free,
    // another process may bind its own socket under that path, and the unlink would remove it.
    if (server_) {
        try {
            stopAndFree(server_);
        } catch (...) {
        }
        ::unlink(slotPath(slot_, "sock").c_str());
    }
    if (lockFd_ >= 0) ::close(lockFd_);  // frees the slot
}

// With base "/run/x/JQ_app", slot 0 gives "/run/x/JQ_app.0.lock" and "/run/x/JQ_app.0.sock".
std::string TSingleInstanceGuard::slotPath(int slot, const char* suffix) const {
    return base_ + "." + std::to_string(slot) + "." + suffix;
}

// False means that another process holds the slot; any other trouble raises. The lock belongs to
// the process, so a second guard for the same name within one process is not refused.
bool TSingleInstanceGuard::tryLock(int slot) {
    int fd = ::open(slotPath(slot, "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw IOException("Cannot open instance lock %s: %s", slotPath(slot, "lock"), std::strerror(errno));
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) == 0) {
        lockFd_ = fd;  // kept open: closing any descriptor of the file would drop the lock
        slot_ = slot;
        return true;
    }
    // Saved at once, because close() may change errno.
    int err = errno;
    ::close(fd);
    // POSIX allows either code for a lock held elsewhere.
    if (err != EAGAIN && err != EACCES)
        throw IOException("Cannot lock %s: %s", slotPath(slot, "lock"), std::strerror(err));
    return false;
}

// Call it only for a slot this process does not hold: closing the descriptor would drop its own
// lock, which F_GETLK does not report anyway. Gives -1 when the slot is free or the file cannot be
// opened.
int TSingleInstanceGuard::holderPid(int slot) const {
    int fd = ::open(slotPath(slot, "lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int pid = -1;
    if (::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) pid = lock.l_pid;
    ::close(fd);
    return pid;
}

// Failures are silent by design of the return type: the slot stays claimed, and later starts
// simply get no answer.
void TSingleInstanceGuard::serve(int slot, const TInstanceHooks& hooks) {
    const std::string path = slotPath(slot, "sock");
    sockaddr_un addr{};
    if (!fillAddress(path, addr)) return;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ::unlink(path.c_str());  // left by a holder that died; the slot is ours now
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    server_ = makeManagedThread(3000, new Server(fd, hooks));
    server_->start();
}

bool TSingleInstanceGuard::askHolder(int slot, const std::string& request) const {
    sockaddr_un addr{};
    if (!fillAddress(slotPath(slot, "sock"), addr)) return false;
    // Non-blocking, so connect() fails at once when the holder's queue is full instead of hanging
    // this start.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool answered = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        writeAll(fd, request + "\n");
        answered = readLine(fd, kAnswerTimeoutMs) == "ok";
    }
    ::close(fd);
    return answered;
}

bool TSingleInstanceGuard::claim(const TInstanceHooks& hooks, int maxInstances, bool postFlag) {
    if (maxInstances > 100) throw Exception("Maxinstances cannot exceed 100");
    // A repeated call keeps the slot and its running server.
    if (slot_ >= 0) return true;
    if (maxInstances < 1) maxInstances = 1;
    for (int i = 0; i < maxInstances; ++i) {
        if (tryLock(i)) {
            serve(i, hooks);
            return true;
        }
    }
    // With three instances allowed, slots 0 to 2 are tried and the holder of slot 2 gets the
    // request.
    const int last = maxInstances - 1;
    if (askHolder(last, postFlag ? "close" : "activate")) return false;
    if (!hooks.askToTerminate) return false;
    // Ends the process on the spot, without destructors or exit handlers.
    if (!hooks.askToTerminate(kQuestion)) _exit(0);
    // Looked up only after the question, as the holder may have ended or changed meanwhile. The
    // test for a positive pid matters: kill() with -1 would signal every process it may reach.
    int pid = holderPid(last);
    if (pid > 0 && pid != getpid()) ::kill(pid, SIGKILL);
    // The lock goes with the process: take the slot once it is free.
    for (int waited = 0; waited <= kAnswerTimeoutMs; waited += 20) {
        if (tryLock(last)) {
            serve(last, hooks);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;  // goes on without a slot
}

}  // namespace mosaro
