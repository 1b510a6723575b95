/*
 * Runs the socket side of one connection: buffered reads, polled writes and their deadlines. The
 * methods that return data take it from the bytes between begin_ and end_ and call fillBuffer once
 * these are used up, so line reads and raw reads can follow each other without losing bytes. write
 * and sendFile try the socket first and wait in waitWritable when it is full. Failures leave as
 * EIdSocketError with an errno value. These loops check disconnected_ before each receive or send,
 * which is how a disconnect from another thread ends them.
 */
#include "httpConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "serverAuthContext.h"

namespace mosaro {

EIdSocketError::EIdSocketError(int errorCode, const std::string& message)
    : Exception("Socket Error # %d\r\n%s", errorCode, message), errorCode_(errorCode) {}

// ENOTCONN is also what this class raises itself once disconnected_ is set, so a local disconnect
// is classed like a peer that went away.
bool EIdSocketError::isPeerDisconnect() const {
    return errorCode_ == ECONNRESET || errorCode_ == EPIPE || errorCode_ == ECONNABORTED || errorCode_ == ENOTCONN;
}

namespace {

[[noreturn]] void raiseErrno(int code) { throw EIdSocketError(code, std::strerror(code)); }

// Waits for the descriptor; ETIMEDOUT when the time passes first.
void waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        // A hang-up or an error on the descriptor counts as ready too; the recv or send that
        // follows then reports the cause.
        if (r > 0) return;
        if (r == 0) raiseErrno(ETIMEDOUT);
        if (errno != EINTR) raiseErrno(errno);
    }
}

}  // namespace

TIdTCPServerConnection::TIdTCPServerConnection(int fd, std::string peerIp, int peerPort, TConnectionLimits limits)
    : limits_(limits), fd_(fd), peerIp_(std::move(peerIp)), peerPort_(peerPort), buffer_(new char[kBufferSize]) {
    // A blocking send (sendfile above all) ignores any time-out once it has
    // started; non-blocking calls with a poll before each one cannot hang.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void TIdTCPServerConnection::beginBody() {
    inBody_ = true;
    bodyStart_ = std::chrono::steady_clock::now();
    bodyBytes_ = 0;
}

// Gives the shorter of the caller's time-out and the time the body has left. With a grace of 64000
// ms and 1024 bytes per second, a body of which 1048576 bytes have arrived may take 64000 +
// 1024000 = 1088000 ms. After 1080000 ms a time-out of 64000 is therefore cut to 8000.
int TIdTCPServerConnection::bodyWaitMs(int timeoutMs) {
    if (!inBody_) return timeoutMs;
    std::int64_t allowedMs = limits_.bodyTimeoutMs;
    // A rate of 0 or less switches the allowance off, leaving the grace alone, and also avoids a
    // division by zero.
    if (limits_.minBodyBytesPerSecond > 0) allowedMs += bodyBytes_ * 1000 / limits_.minBodyBytesPerSecond;
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - bodyStart_);
    std::int64_t left = allowedMs - spent.count();
    if (left <= 0) {
        timedOut_ = "request body";
        raiseErrno(ETIMEDOUT);
    }
    return int(std::min<std::int64_t>(left, timeoutMs));
}

void TIdTCPServerConnection::setIdle(bool idle) {
    // 0 stands for busy, so a clock reading below 1 is raised to 1 to keep an idle connection
    // recognizable.
    idleSince_ = idle ? std::max<std::int64_t>(1, std::chrono::steady_clock::now().time_since_epoch().count()) : 0;
}

TIdTCPServerConnection::~TIdTCPServerConnection() {
    // The context goes before the descriptor, as the login state belongs to it.
    sspiContext.reset();
}

// Leaves failed without a context, the state in which sspiStep ignores further tokens until one
// starts a new handshake.
void TIdTCPServerConnection::failLogin(bool keepUserName) {
    loginState = LoginState::failed;
    replyToken.clear();
    if (!keepUserName) windowsUserName.clear();
    sspiContext.reset();
}

bool TIdTCPServerConnection::fillBuffer(int timeoutMs) {
    // The callers come here with the buffer used up, so this gives recv the full 16 KiB. Room must
    // be left: a recv of 0 bytes returns 0, which would be taken for the end of input.
    if (begin_ == end_) begin_ = end_ = 0;
    if (end_ == kBufferSize) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    for (;;) {
        if (disconnected_) raiseErrno(ENOTCONN);
        // Worked out anew on each turn, as time spent on a fruitless wake-up counts against the
        // body as well.
        int waitMs = bodyWaitMs(timeoutMs);
        try {
            waitFor(fd_.get(), POLLIN, waitMs);
        } catch (const EIdSocketError& e) {
            // bodyWaitMs sets this mark when the time is already gone; here it ran out during the
            // poll.
            if (e.errorCode() == ETIMEDOUT && inBody_) timedOut_ = "request body";
            throw;
        }
        ssize_t n = ::recv(fd_.get(), buffer_.get() + end_, kBufferSize - end_, 0);
        if (n > 0) {
            end_ += std::size_t(n);
            if (inBody_) bodyBytes_ += n;
            return true;
        }
        if (n == 0) return false;
        // A descriptor reported as ready can still have nothing to read, so EAGAIN goes back to
        // the poll.
        if (errno == EINTR || errno == EAGAIN) continue;
        raiseErrno(errno);
    }
}

std::string TIdTCPServerConnection::readLine(int timeoutMs, std::size_t maxLength) {
    // The time-out holds for the whole line, so a client that drips bytes
    // cannot hold the thread longer.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string line;
    for (;;) {
        const char* start = buffer_.get() + begin_;
        const void* lf = std::memchr(start, '\n', end_ - begin_);
        if (lf) {
            std::size_t n = static_cast<const char*>(lf) - start;
            line.append(start, n);
            begin_ += n + 1;
            // The CR is taken off the collected line and not looked for in the buffer, so it is
            // also found when CR and LF arrived in different reads.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > maxLength) raiseErrno(EMSGSIZE);
            return line;
        }
        line.append(start, end_ - begin_);
        begin_ = end_;
        // Checked after each buffer is added, so an endless line never holds more than maxLength
        // plus one buffer in memory.
        if (line.size() > maxLength) raiseErrno(EMSGSIZE);
        // The deadline matters only when more input is needed; a line that is already buffered is
        // returned even after it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) raiseErrno(ETIMEDOUT);
        if (!fillBuffer(int(left.count()))) throw EIdConnClosedGracefully("Connection Closed Gracefully.");
    }
}

std::string TIdTCPServerConnection::readBytes(std::size_t count, int timeoutMs) {
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        // timeoutMs applies to each refill and not to the whole count; the total is bounded only
        // between beginBody and endBody.
        if (begin_ == end_ && !fillBuffer(timeoutMs)) throw EIdConnClosedGracefully("Connection Closed Gracefully.");
        std::size_t n = std::min(count - out.size(), end_ - begin_);
        out.append(buffer_.get() + begin_, n);
        begin_ += n;
    }
    return out;
}

std::size_t TIdTCPServerConnection::readSome(char* out, std::size_t max, int timeoutMs) {
    if (max == 0) return 0;
    if (begin_ == end_ && !fillBuffer(timeoutMs)) return 0;
    std::size_t n = std::min(max, end_ - begin_);
    std::memcpy(out, buffer_.get() + begin_, n);
    begin_ += n;
    return n;
}

// The end of input also makes a socket readable, so true may be followed by a read that finds the
// connection closed.
bool TIdTCPServerConnection::waitReadable(int timeoutMs) {
    if (begin_ != end_) return true;
    pollfd p{fd_.get(), POLLIN, 0};
    int r;
    do r = ::poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    return r > 0;
}

// Each call starts the send time-out afresh, so a slow reader that keeps taking bytes is not cut
// off however long the whole reply takes.
void TIdTCPServerConnection::waitWritable() {
    try {
        waitFor(fd_.get(), POLLOUT, limits_.sendTimeoutMs);
    } catch (const EIdSocketError& e) {
        if (e.errorCode() == ETIMEDOUT) timedOut_ = "send";
        throw;
    }
}

void TIdTCPServerConnection::write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (disconnected_) raiseErrno(ENOTCONN);
        // MSG_NOSIGNAL turns a broken pipe into EPIPE instead of a signal that would by default
        // end the process. send may take only part of the bytes; the loop goes on with the rest.
        ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            bytes.remove_prefix(std::size_t(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitWritable();
            continue;
        }
        raiseErrno(errno);
    }
}

void TIdTCPServerConnection::sendFile(int fileFd, std::int64_t offset, std::int64_t count) {
    // Bounded chunks, so a stop or a dead reader is noticed between them.
    constexpr std::int64_t kChunk = 1024 * 1024;
    off_t at = offset;
    std::int64_t left = count;
    while (left > 0) {
        if (disconnected_) raiseErrno(ENOTCONN);
        // sendfile moves the variable at forward by what it sent, so only left is counted here,
        // and the descriptor's own file position stays as it was.
        ssize_t n = ::sendfile(fd_.get(), fileFd, &at, std::size_t(std::min(left, kChunk)));
        if (n > 0) {
            left -= n;
            continue;
        }
        if (n == 0) raiseErrno(EIO);  // the file became shorter
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitWritable();
            continue;
        }
        raiseErrno(errno);
    }
}

void TIdTCPServerConnection::shutdownBoth() { ::shutdown(fd_.get(), SHUT_RDWR); }

// The drain ends at the deadline, after about 256 KiB, when the client closes, or on an error, so
// a client that keeps sending cannot hold the thread.
void TIdTCPServerConnection::lingeringClose(int timeoutMs) {
    // Unread request bytes at close() would make the kernel reset the
    // connection, and the client could lose the answer before it.
    ::shutdown(fd_.get(), SHUT_WR);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t drained = 0;
    char buf[4096];
    while (drained < 256 * 1024) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0) break;
        ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
        if (n <= 0) break;
        drained += std::size_t(n);
    }
    // From here reads that need the socket and all writes raise ENOTCONN, and a later disconnect
    // does nothing.
    disconnected_ = true;
}

void TIdTCPServerConnection::disconnect() {
    // The exchange lets only the first caller shut the socket down. The flag is set before the
    // shutdown, so a thread woken by it finds the flag on its next turn. The descriptor stays
    // open, so its number cannot be reused under a thread still polling it.
    if (!disconnected_.exchange(true)) ::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace mosaro
