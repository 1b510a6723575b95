#pragma once
// One accepted TCP connection: a buffered reader with time-outs, blocking
// writes that never raise SIGPIPE, and the Windows-login state that lives as
// long as the connection. Handlers that read a body themselves (uploads)
// read through the same buffer, because bytes already buffered belong to it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "exceptions.h"
#include "fileHandle.h"

namespace mosaro {

class IServerAuthContext;

// Where the Windows login of a connection stands between requests.
enum class LoginState {
    idle,      // nothing to send: logged in as windowsUserName, or never asked
    replying,  // replyToken goes out in WWW-Authenticate with the next reply
    failed,    // the handshake failed: the connection closes after the reply
};

// A socket failure, classified by its errno (ECONNRESET, EPIPE, ETIMEDOUT...).
class EIdSocketError : public Exception {
public:
    EIdSocketError(int errorCode, const std::string& message);
    int errorCode() const { return errorCode_; }
    const char* className() const noexcept override { return "EIdSocketError"; }
    // The peer went away (reset, broken pipe, aborted): nothing to report.
    bool isPeerDisconnect() const;

private:
    int errorCode_;
};

// The peer closed its side in order.
MOSARO_EXCEPTION_CLASS(EIdConnClosedGracefully, Exception);

inline constexpr int kHeaderTimeoutMs = 30000;
inline constexpr int kIdleTimeoutMs = 60000;
inline constexpr int kBodyTimeoutMs = 64000;
inline constexpr int kSendTimeoutMs = 64000;
// A body gets kBodyTimeoutMs plus the time its bytes take at this rate, so
// a real upload on a slow link passes and a drip of bytes does not.
inline constexpr std::int64_t kMinBodyBytesPerSecond = 1024;
inline constexpr std::size_t kMaxLineLength = 64 * 1024;

// The time-outs of a connection; the server's are copied into each one.
struct TConnectionLimits {
    int headerTimeoutMs = kHeaderTimeoutMs;  // the whole request head
    int idleTimeoutMs = kIdleTimeoutMs;      // between requests
    int bodyTimeoutMs = kBodyTimeoutMs;      // the body's grace, and one read's longest wait
    int sendTimeoutMs = kSendTimeoutMs;      // a socket that takes no bytes for this long is dropped
    std::int64_t minBodyBytesPerSecond = kMinBodyBytesPerSecond;
};

class TIdTCPServerConnection {
public:
    // Takes the descriptor over; it is made non-blocking, as every wait
    // goes through poll with its time-out.
    TIdTCPServerConnection(int fd, std::string peerIp, int peerPort, TConnectionLimits limits = {});
    ~TIdTCPServerConnection();
    TIdTCPServerConnection(const TIdTCPServerConnection&) = delete;
    TIdTCPServerConnection& operator=(const TIdTCPServerConnection&) = delete;

    int fd() const { return fd_.get(); }
    const std::string& peerIp() const { return peerIp_; }
    int peerPort() const { return peerPort_; }
    const TConnectionLimits& limits() const { return limits_; }

    // From here every read also counts against the body's deadline: the
    // grace plus the time the bytes read so far take at the lowest rate.
    void beginBody();
    void endBody() { inBody_ = false; }
    // What passed its time-out last ("request head", "request body",
    // "send"), or nullptr.
    const char* timedOut() const { return timedOut_; }
    void setTimedOut(const char* what) { timedOut_ = what; }

    // Waiting for the next request of a kept-alive connection: such a
    // connection may be closed to make room. Nanoseconds of the steady
    // clock since it waits, 0 while busy.
    void setIdle(bool idle);
    std::int64_t idleSince() const { return idleSince_.load(); }

    // One line up to LF, a CR before it dropped, within timeoutMs in all.
    // Longer than maxLength
    // raises EIdSocketError(EMSGSIZE); the end of input raises
    // EIdConnClosedGracefully.
    std::string readLine(int timeoutMs, std::size_t maxLength = kMaxLineLength);
    // Exactly count bytes.
    std::string readBytes(std::size_t count, int timeoutMs);
    // Up to max bytes (buffered ones first); 0 only at the end of input.
    std::size_t readSome(char* out, std::size_t max, int timeoutMs);
    // Whether a byte can be read within the time-out (buffered or arriving).
    bool waitReadable(int timeoutMs);

    void write(std::string_view bytes);
    // The file's bytes [offset, offset + count) straight from the file.
    void sendFile(int fileFd, std::int64_t offset, std::int64_t count);

    // Ends both directions; a blocked reader or writer wakes up. Safe from
    // any thread (a stop ends every connection this way).
    void shutdownBoth();
    // After an error answer: ends our side, then reads away what the client
    // still sends for a short while before the descriptor is closed.
    void lingeringClose(int timeoutMs);
    bool connected() const { return !disconnected_.load(); }
    void disconnect();  // safe from any thread

    // Windows login state of this connection; used only by its own thread.
    std::unique_ptr<IServerAuthContext> sspiContext;
    std::string windowsUserName;
    LoginState loginState = LoginState::idle;
    std::string replyToken;  // raw bytes, while replying
    // The handshake failed or cannot go on: no context, no token. A kept
    // user name still reaches the handlers of this last request.
    void failLogin(bool keepUserName = false);

private:
    bool fillBuffer(int timeoutMs);  // false at the end of input
    int bodyWaitMs(int timeoutMs);   // the wait left within the body's deadline
    void waitWritable();

    TConnectionLimits limits_;
    bool inBody_ = false;
    std::chrono::steady_clock::time_point bodyStart_;
    std::int64_t bodyBytes_ = 0;
    const char* timedOut_ = nullptr;
    std::atomic<std::int64_t> idleSince_{0};

    // All but disconnected_ are used only by the connection's own thread.
    FileHandle fd_;
    std::string peerIp_;
    int peerPort_;
    std::atomic<bool> disconnected_{false};
    static constexpr std::size_t kBufferSize = 16 * 1024;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0, end_ = 0;
};

}  // namespace mosaro
