#pragma once
// The HTTP/1.1 server core: one listener thread per binding, one pooled
// thread per connection running the request loop, sessions, one step of
// the Windows login per request that carries a token, and the live
// connection registry through which a stop ends every connection.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fileHandle.h"
#include "httpConnection.h"
#include "httpRequestInfo.h"
#include "httpResponseInfo.h"
#include "httpSessions.h"
#include "mimeTypes.h"
#include "serverAuthContext.h"

namespace mosaro {

// Bodies the core reads itself are refused beyond this (413).
inline constexpr std::int64_t kMaxRequestBodyBytes = 16 * 1024 * 1024;
// An unread body of a kept-alive connection is read away up to this size;
// a larger one closes the connection after the reply.
inline constexpr std::int64_t kMaxDrainBytes = 1024 * 1024;
inline constexpr std::size_t kMaxHeaderLines = 200;
inline constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;
// At the connection limit, an address holding more than this share of the
// slots gets 503 for new connections, so one host cannot take them all.
inline constexpr double kAddressSlotShare = 0.25;

struct TIdSocketHandle {
    std::string ip;  // "" or "0.0.0.0": every address
    int port = 80;
};

class TIdCustomHTTPServer {
public:
    using CommandGetHandler = std::function<void(TIdTCPServerConnection&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo&)>;
    // Asked for POST before the body is read; a stream handed back means the
    // handler reads the body from the connection itself.
    using CreatePostStreamHandler =
        std::function<std::unique_ptr<TJQBaseStream>(TIdTCPServerConnection&, TIdHTTPRequestInfo&)>;

    TIdCustomHTTPServer();
    virtual ~TIdCustomHTTPServer();
    TIdCustomHTTPServer(const TIdCustomHTTPServer&) = delete;
    TIdCustomHTTPServer& operator=(const TIdCustomHTTPServer&) = delete;

    bool active() const { return active_.load(); }
    // Listens on every binding (none: all addresses on the default port).
    // A failure leaves the server inactive and raises.
    void setActive(bool on);

    bool sessionState() const { return sessionState_; }
    // "Cannot change session state when the server is active."
    void setSessionState(bool on);

    // The port a listener really got (bindings on port 0 in tests).
    int boundPort(std::size_t index = 0) const;
    std::size_t liveConnections() const;

    std::shared_ptr<TIdHTTPSession> createSession(TIdHTTPResponseInfo& response, TIdHTTPRequestInfo& request);
    // Content type from the name when empty, the length, the header, then
    // the file straight from the kernel. Returns the bytes.
    std::int64_t serveFile(TIdHTTPResponseInfo& response, const std::string& fileName);

    // The request loop of one connection; runs on its thread, no lock held.
    void handleConnection(TIdTCPServerConnection& connection);
    // An NTLM negotiate message (or a token too short to be anything else).
    static bool startsHandshake(const std::string& token);
    void sspiStep(TIdTCPServerConnection& connection, const std::string& token);
    // The session a request's cookie names, or a new one when sessions start
    // by themselves.
    void findSession(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response);

    TIdMimeTable& mimeTable() { return mimeTable_; }
    TIdHTTPDefaultSessionList& sessionList() { return sessions_; }

    // Set before setActive; the server's threads only read them.
    bool keepAlive = false;
    bool parseParams = true;
    std::string serverSoftware;
    int sessionTimeOut = 0;
    bool autoStartSession = false;
    CommandGetHandler onCommandGet;
    CreatePostStreamHandler onCreatePostStream;
    int defaultPort = 80;
    int listenQueue = 100;
    int maxConnections = 200;
    int poolSize = 50;
    std::vector<TIdSocketHandle> bindings;
    ServerAuthContextFactory authContextFactory;
    // Threads accepting on each listener, so a storm of short connections
    // is not held up by one accept loop.
    int acceptThreads = 4;
    // How long a stop waits for connection threads to end.
    int stopWaitMs = 10000;
    TConnectionLimits limits;

private:
    struct Job {
        FileHandle fd;
        std::string peerIp;
        int peerPort;
    };
    struct WorkerArg {
        TIdCustomHTTPServer* server;
        Job job;
    };
    struct Listener {
        FileHandle fd;
        int port = 0;
        std::vector<pthread_t> threads;  // set before setActive returns, joined by stop
    };

    void resetSSPI(TIdTCPServerConnection& connection);
    // Under poolLock_: whether a new connection from ip gets a slot, making
    // room by closing the oldest idle kept-alive connection at the limit.
    bool admit(const std::string& ip);
    bool closeOldestIdle();
    void release(const std::string& ip);
    void acceptLoop(Listener& listener);
    void dispatch(Job job);
    void workerLoop(Job first);
    void runConnection(Job job);
    void reapFinished();
    void stop();  // called with no lock held
    static void* listenerMain(void* arg);
    static void* workerMain(void* arg);

    std::atomic<bool> active_{false};
    std::atomic<bool> stopping_{false};  // set by stop, read by every server thread
    bool sessionState_ = false;          // set before setActive
    // Written by setActive before any thread starts and by stop after they
    // ended: session state on and a time-out above 0.
    bool sessionsOn_ = false;
    TIdMimeTable mimeTable_;                                  // filled before setActive, only read after
    TIdHTTPDefaultSessionList sessions_;                      // guarded by its own lock
    TManagedThreadPtr<TIdHTTPSessionCleanerThread> cleaner_;  // started by setActive, stopped by stop
    std::vector<std::unique_ptr<Listener>> listeners_;        // changed only by setActive and stop

    // Guards jobs_, idle_, workers_, finished_, live_, admitted_ and perAddress_.
    mutable std::mutex poolLock_;
    std::condition_variable poolWake_;
    std::condition_variable poolDone_;
    std::deque<Job> jobs_;
    int idle_ = 0;
    std::set<pthread_t> workers_;
    std::vector<pthread_t> finished_;
    std::set<TIdTCPServerConnection*> live_;
    int admitted_ = 0;                       // connections counted against maxConnections
    std::map<std::string, int> perAddress_;  // admitted connections by peer address
};

class TIdHTTPServer : public TIdCustomHTTPServer {};

}  // namespace mosaro
