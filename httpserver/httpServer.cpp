// Listeners, the connection thread pool, activation and stop, sessions and
// file bodies of the server core.
#include "httpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <thread>

#include "serverLog.h"

namespace mosaro {

namespace {

// Stack of each listener and worker thread: 524288 bytes, so 200 connection threads reserve about
// 100 MiB. Handlers run on these stacks, so large buffers belong on the heap.
constexpr std::size_t kThreadStack = 512 * 1024;

// Once per process: a peer that goes away must never kill it, and 2000
// connections need more descriptors than the usual soft limit.
void prepareProcess() {
    // The once_flag lets setActive call this at every start, from several server objects too,
    // while the process-wide settings change just once.
    static std::once_flag once;
    std::call_once(once, [] {
        ::signal(SIGPIPE, SIG_IGN);
        rlimit rl{};
        // Raising the soft limit up to the hard one needs no privilege. A failure is ignored: the
        // server then runs with the limit it had, and acceptLoop waits whenever descriptors run
        // out.
        if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
            rl.rlim_cur = rl.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &rl);
        }
    });
}

// Returns the numeric address and sets port in host byte order. For a family other than IPv4 or
// IPv6 the text is empty and port keeps the caller's value.
std::string addressText(const sockaddr_storage& ss, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    } else if (ss.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(ss);
        ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        port = ntohs(a.sin6_port);
        // IPv4 peers on a dual-stack socket are shown in their own form.
        std::string s = text;
        if (s.rfind("::ffff:", 0) == 0 && s.find('.') != std::string::npos) return s.substr(7);
    }
    return text;
}

// The old text only where it is true; every other cause in Linux words.
std::string bindFailureText(int error, const std::string& ip, int port) {
    switch (error) {
        case EADDRINUSE:
            return jqFormat("Could not bind socket. Address and port are already in use. (%s:%d) %s", ip, port,
                            std::strerror(error));
        case EACCES:
            return jqFormat("Could not bind socket to %s:%d: %s (ports below 1024 need root or CAP_NET_BIND_SERVICE)",
                            ip, port, std::strerror(error));
        case EADDRNOTAVAIL:
            return jqFormat("Could not bind socket to %s:%d: %s (the address is not one of this machine's addresses)",
                            ip, port, std::strerror(error));
        default:
            return jqFormat("Could not bind socket to %s:%d: %s", ip, port, std::strerror(error));
    }
}

// Opens, binds and listens, or throws EIdSocketError. A colon in the address selects IPv6; an
// empty address means every IPv4 address. boundPort is set only on success.
FileHandle openListener(const TIdSocketHandle& b, int backlog, int& boundPort) {
    bool v6 = b.ip.find(':') != std::string::npos;
    FileHandle fd(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) throw EIdSocketError(errno, std::strerror(errno));
    // Lets a restarted server bind its port again while connections of the previous run are still
    // in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (v6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(ss);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(std::uint16_t(b.port));
        if (::inet_pton(AF_INET6, b.ip.c_str(), &a.sin6_addr) != 1)
            throw EIdSocketError(EINVAL, "Invalid bind address " + b.ip);
        len = sizeof a;
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(ss);
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(b.port));
        std::string ip = b.ip.empty() ? "0.0.0.0" : b.ip;
        if (::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1)
            throw EIdSocketError(EINVAL, "Invalid bind address " + b.ip);
        len = sizeof a;
    }
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd.get(), backlog) != 0) {
        // errno is saved first, because building the message makes calls that may change it.
        // listen shares this branch, since an address in use can also show up there.
        int e = errno;
        throw EIdSocketError(e, bindFailureText(e, b.ip.empty() ? std::string("0.0.0.0") : b.ip, b.port));
    }
    // The socket is asked for its port because a binding on port 0 gets one chosen by the kernel;
    // boundPort() reports this value.
    sockaddr_storage got{};
    socklen_t gotLen = sizeof got;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&got), &gotLen);
    addressText(got, boundPort);
    return fd;
}

pthread_t startRawThread(void* (*fn)(void*), void* arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kThreadStack);
    pthread_t t{};
    // pthread_create returns the error code and does not set errno, so rc goes into the message.
    int rc = pthread_create(&t, &attr, fn, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) throw Exception("Could not start a server thread (errno %d)", rc);
    return t;
}

// The argument goes to the thread only once it runs; a thread that cannot
// start frees it here.
template <class Arg>
pthread_t startThread(void* (*fn)(void*), std::unique_ptr<Arg> arg) {
    // The new thread may have finished and deleted the argument before release() runs. That does
    // no harm, as release() only gives up the pointer and never looks at the object. If
    // startRawThread throws, arg still owns it.
    pthread_t t = startRawThread(fn, arg.get());
    arg.release();
    return t;
}

// Joins with a deadline; a thread still running then is left detached.
void joinBefore(pthread_t t, const timespec& deadline) {
    if (pthread_timedjoin_np(t, nullptr, &deadline) != 0) {
        serverLog(ServerLogLevel::Warning, "A server thread did not end in time");
        pthread_detach(t);
    }
}

// An absolute CLOCK_REALTIME time, the form pthread_timedjoin_np expects. The nanoseconds must
// stay below one second: 1500 ms added to 10 s + 700000000 ns gives 11 s + 1200000000 ns, which is
// carried to 12 s + 200000000 ns.
timespec deadlineIn(int ms) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += long(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// What listenerMain receives. The listener is a void pointer because Listener is a private type of
// the server and cannot be named here; listenerMain, a member, casts it back.
struct ListenerArg {
    TIdCustomHTTPServer* server;
    void* listener;
};

}  // namespace

TIdCustomHTTPServer::TIdCustomHTTPServer() = default;

// Stops a server that is still active. Nothing may leave a destructor, as an escaping exception
// would end the process.
TIdCustomHTTPServer::~TIdCustomHTTPServer() {
    try {
        setActive(false);
    } catch (...) {
    }
}

// Refused while active because setActive works out sessionsOn_ from this value once, at the start.
void TIdCustomHTTPServer::setSessionState(bool on) {
    if (active_) throw Exception("Cannot change session state when the server is active.");
    sessionState_ = on;
}

// Gives 0 for an index without a listener, and so also after a stop, which empties the list. The
// index follows the order of bindings.
int TIdCustomHTTPServer::boundPort(std::size_t index) const {
    return index < listeners_.size() ? listeners_[index]->port : 0;
}

// Counts connections inside runConnection, idle kept-alive ones included. Jobs still waiting in
// jobs_ are in admitted_ but not here.
std::size_t TIdCustomHTTPServer::liveConnections() const {
    std::lock_guard g(poolLock_);
    return live_.size();
}

// Does nothing when the state is already the wanted one. All listeners are opened before the first
// accept thread starts, so a binding that fails is reported before any connection is taken.
void TIdCustomHTTPServer::setActive(bool on) {
    if (on == active_) return;
    if (!on) {
        stop();
        return;
    }
    prepareProcess();
    stopping_ = false;
    // Fixed before any thread starts; request threads only read it.
    sessionsOn_ = sessionState_ && sessionTimeOut > 0;
    std::vector<TIdSocketHandle> where = bindings;
    if (where.empty()) where.push_back({"0.0.0.0", defaultPort});
    try {
        for (const auto& b : where) {
            auto l = std::make_unique<Listener>();
            l->fd = openListener(b, listenQueue, l->port);
            listeners_.push_back(std::move(l));
        }
        for (auto& l : listeners_)
            for (int i = 0; i < std::max(1, acceptThreads); ++i)
                l->threads.push_back(startThread(&TIdCustomHTTPServer::listenerMain,
                                                 std::make_unique<ListenerArg>(ListenerArg{this, l.get()})));
    } catch (...) {
        // stop() undoes whatever part was reached: if the second of two ports is taken, the first
        // listener is closed again. It also sets active_ back to false before the error goes on to
        // the caller.
        active_ = true;
        stop();
        throw;
    }
    if (sessionsOn_) {
        sessions_.setTimeOutMs(sessionTimeOut);
        cleaner_ = makeManagedThread(3000, new TIdHTTPSessionCleanerThread(sessions_));
        cleaner_->start();
    }
    active_ = true;
}

void* TIdCustomHTTPServer::listenerMain(void* arg) {
    std::unique_ptr<ListenerArg> a(static_cast<ListenerArg*>(arg));
    a->server->acceptLoop(*static_cast<Listener*>(a->listener));
    return nullptr;
}

// Run by acceptThreads threads on the same socket. Each accepted connection first gets a slot
// through admit and is then passed to dispatch; the loop itself never serves a request.
void TIdCustomHTTPServer::acceptLoop(Listener& l) {
    while (!stopping_) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        FileHandle fd(::accept4(l.fd.get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC));
        if (!fd.valid()) {
            if (stopping_) break;
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            // Out of descriptors or memory, the connection stays in the queue and accept would
            // fail again at once. The 50 ms pause keeps the loop from spinning until something is
            // freed.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            // Accepting on a listening socket that stop() has shut down fails with EINVAL.
            if (errno == EINVAL || errno == EBADF) break;  // shut down
            continue;
        }
        // Turns off Nagle's algorithm, so a small write after the header is not held back until
        // the peer acknowledges the header.
        int one = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int port = 0;
        std::string ip = addressText(peer, port);
        {
            std::lock_guard g(poolLock_);
            if (!admit(ip)) {
                // Sent with MSG_DONTWAIT because poolLock_ is held here and a slow peer must not
                // block the pool. The size leaves out the string's closing NUL. The descriptor
                // closes as the loop goes on.
                static const char kBusy[] =
                    "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
                ::send(fd.get(), kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                continue;
            }
        }
        try {
            // A job that cannot be handed on closes its descriptor.
            dispatch(Job{std::move(fd), std::move(ip), port});
        } catch (const std::exception& e) {
            serverLogException(ServerLogLevel::Warning, e);
            std::lock_guard g(poolLock_);
            release(ip);
        }
    }
}

namespace {

// The local programs (helper, tray) poll from here; they never count
// against an address's share.
bool isLocalPoller(const std::string& ip) { return ip == "127.0.0.1" || ip == "::1"; }

}  // namespace

// Below maxConnections every address is admitted, however many slots it holds. With the limit at
// 200 the share is 50: once all 200 are taken, an address holding 50 is refused, and another one
// gets in only if an idle connection can be closed. admitted_ may then stand at 201 until the
// closed connection's thread calls release. The share is at least 1, so a small limit does not
// round it down to 0.
bool TIdCustomHTTPServer::admit(const std::string& ip) {
    if (stopping_) return false;
    if (admitted_ >= maxConnections) {
        int share = std::max(1, int(maxConnections * kAddressSlotShare));
        if (!isLocalPoller(ip) && perAddress_[ip] >= share) return false;
        if (!closeOldestIdle()) return false;
    }
    ++admitted_;
    ++perAddress_[ip];
    return true;
}

// The counterpart of admit, to be called once per admitted connection with poolLock_ held. An
// address whose last connection ends leaves the map.
void TIdCustomHTTPServer::release(const std::string& ip) {
    --admitted_;
    auto it = perAddress_.find(ip);
    if (it != perAddress_.end() && --it->second <= 0) perAddress_.erase(it);
}

// Needs poolLock_, which keeps the connections in live_ from being destroyed during the search. A
// closed connection stays in live_ until its thread leaves runConnection, hence the test of
// connected() beside the idle time.
bool TIdCustomHTTPServer::closeOldestIdle() {
    TIdTCPServerConnection* oldest = nullptr;
    for (auto* c : live_) {
        std::int64_t since = c->idleSince();
        if (since > 0 && c->connected() && (!oldest || since < oldest->idleSince())) oldest = c;
    }
    if (!oldest) return false;
    // Its thread sees the close and frees the slot; the new connection
    // takes it already.
    oldest->disconnect();
    return true;
}

// Joins workers that have ended, which frees their stacks. The list is swapped out first so that
// poolLock_ is free during the joins; these are short, as such a thread has only to return.
void TIdCustomHTTPServer::reapFinished() {
    std::vector<pthread_t> done;
    {
        std::lock_guard g(poolLock_);
        done.swap(finished_);
    }
    for (pthread_t t : done) pthread_join(t, nullptr);
}

void TIdCustomHTTPServer::dispatch(Job job) {
    // Comes before the lock because reapFinished takes poolLock_ itself and the mutex is not
    // recursive.
    reapFinished();
    std::unique_lock g(poolLock_);
    // idle_ still counts workers that were notified but have not woken. With 2 idle and 2 jobs
    // queued both are spoken for, so a third job gets its own thread instead of waiting for some
    // connection to end.
    if (idle_ > int(jobs_.size())) {
        jobs_.push_back(std::move(job));
        poolWake_.notify_one();
        return;
    }
    auto arg = std::make_unique<WorkerArg>(WorkerArg{this, std::move(job)});
    // The thread starts while poolLock_ is held, so it cannot reach the end of workerLoop and look
    // for itself in workers_ before it has been inserted.
    workers_.insert(startThread(&TIdCustomHTTPServer::workerMain, std::move(arg)));
}

void* TIdCustomHTTPServer::workerMain(void* arg) {
    std::unique_ptr<WorkerArg> a(static_cast<WorkerArg*>(arg));
    a->server->workerLoop(std::move(a->job));
    return nullptr;
}

// Serves its first job, then parks for further ones. poolSize limits the parked threads, not the
// running ones: with 50 already idle, a worker that finishes its connection ends.
void TIdCustomHTTPServer::workerLoop(Job job) {
    for (;;) {
        // Copied because the job is moved away, while release needs the address afterwards.
        std::string ip = job.peerIp;
        runConnection(std::move(job));
        std::unique_lock g(poolLock_);
        release(ip);
        poolDone_.notify_all();
        if (stopping_ || idle_ >= poolSize) break;
        ++idle_;
        poolWake_.wait(g, [&] { return stopping_ || !jobs_.empty(); });
        --idle_;
        // The wait ends with an empty queue only during a stop.
        if (jobs_.empty()) break;  // stopping
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    std::lock_guard g(poolLock_);
    pthread_t self = pthread_self();
    // When stop() gave up waiting it has emptied workers_ and taken over the handle. The erase
    // then finds nothing, and the thread must not enter finished_, or it would be joined a second
    // time.
    if (workers_.erase(self)) finished_.push_back(self);
    poolDone_.notify_all();
}

void TIdCustomHTTPServer::runConnection(Job job) {
    // Lives on this thread's stack while live_ holds a plain pointer to it, so it must be taken
    // out of live_ before this function returns.
    TIdTCPServerConnection conn(job.fd.release(), job.peerIp, job.peerPort, limits);
    {
        std::lock_guard g(poolLock_);
        live_.insert(&conn);
        // stop() may have gone through live_ before this connection was entered. Without this
        // check nobody would wake it, and the stop would wait out its full time.
        if (stopping_) conn.shutdownBoth();
    }
    try {
        // An error ends only this connection. It is logged here, so the worker goes on to release
        // the slot.
        handleConnection(conn);
    } catch (const std::exception& e) {
        serverLogException(ServerLogLevel::Warning, e);
    }
    std::lock_guard g(poolLock_);
    live_.erase(&conn);
}

// The order matters: accept threads end first, so that no new job or worker can appear, then the
// connections, then the session cleaner. Must not run on a server thread, which would wait for
// itself.
void TIdCustomHTTPServer::stop() {
    // Set before any wake-up, so a thread that wakes finds it set and leaves its loop.
    stopping_ = true;
    // Wake every accept, then every connection.
    for (auto& l : listeners_)
        if (l->fd.valid()) ::shutdown(l->fd.get(), SHUT_RDWR);
    // Joined without poolLock_, because an accept thread may need that lock to finish its current
    // connection.
    for (auto& l : listeners_)
        for (pthread_t t : l->threads) pthread_join(t, nullptr);
    listeners_.clear();  // closes them, now that no accept uses them
    // One deadline for all the threads: the wait below and the joins share the same stopWaitMs
    // instead of each thread getting its own.
    timespec deadline = deadlineIn(stopWaitMs);
    std::vector<pthread_t> all;
    {
        std::unique_lock g(poolLock_);
        // Shutting the sockets down wakes threads blocked on them. The parked workers are notified
        // under the same lock, so none can miss the signal between its check and its wait.
        for (auto* c : live_) c->shutdownBoth();
        poolWake_.notify_all();
        // Queued connections nobody took are closed unserved.
        for (const Job& j : jobs_) release(j.peerIp);
        jobs_.clear();
        poolDone_.wait_until(g, std::chrono::steady_clock::now() + std::chrono::milliseconds(stopWaitMs),
                             [&] { return workers_.empty(); });
        // Takes both the workers still running and those that ended but were not joined yet.
        // Clearing the two lists makes this function the only one to join them.
        all.assign(workers_.begin(), workers_.end());
        all.insert(all.end(), finished_.begin(), finished_.end());
        workers_.clear();
        finished_.clear();
    }
    for (pthread_t t : all) joinBefore(t, deadline);
    // Null when sessions were off. A failure to stop the cleaner is logged and the rest of the
    // shutdown still runs.
    if (cleaner_) {
        try {
            stopAndFree(cleaner_);
        } catch (const std::exception& e) {
            serverLogException(ServerLogLevel::Warning, e);
        }
    }
    sessions_.clear();
    sessionsOn_ = false;
    active_ = false;
}

// Returns null when sessions are off, so callers must check. Call it before the header is sent,
// since the new id reaches the client as a cookie there. The session is tied to the peer's
// address, which findSession compares later.
std::shared_ptr<TIdHTTPSession> TIdCustomHTTPServer::createSession(TIdHTTPResponseInfo& response,
                                                                   TIdHTTPRequestInfo& request) {
    if (!sessionsOn_) return nullptr;
    auto s = sessions_.createSession(request.peerIP);
    response.cookieList.push_back("IDHTTPSESSIONID=" + s->sessionID() + "; path=/");
    request.httpSession = s;
    response.httpSession = s;
    return s;
}

void TIdCustomHTTPServer::findSession(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
    if (!sessionsOn_) return;
    std::shared_ptr<TIdHTTPSession> found;
    // A client may send several cookies of this name; each is tried until one names a known
    // session. In "IDHTTPSESSIONID=abc" the equals sign is at 15, so the id starts at 16. The name
    // must match in case.
    for (const auto& piece : request.cookieList) {
        auto eq = piece.find('=');
        if (eq == std::string::npos || piece.compare(0, eq, "IDHTTPSESSIONID") != 0) continue;
        found = sessions_.findSession(piece.substr(eq + 1), request.peerIP);
        if (found) break;
    }
    if (!found && autoStartSession) {
        createSession(response, request);
        return;
    }
    // Without a match both pointers become null, so handlers must expect a request without a
    // session.
    request.httpSession = found;
    response.httpSession = found;
}

// A file that cannot be opened throws before the response is changed, so the caller can still send
// another answer. A content type set beforehand is kept. The result is the file's size, also for a
// HEAD request, where no body is sent.
std::int64_t TIdCustomHTTPServer::serveFile(TIdHTTPResponseInfo& response, const std::string& fileName) {
    std::int64_t size = 0;
    FileHandle f = openRegularFile(fileName, size);
    if (f.get() < 0) throw IOException("File \"%s\" not found", fileName);
    if (response.contentType.empty()) response.contentType = mimeTable_.mimeTypeForFile(fileName);
    response.contentLength = size;
    response.setBodyFile(std::move(f), 0, size);
    response.sendContent();
    return size;
}

}  // namespace mosaro
