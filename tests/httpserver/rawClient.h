/*
 * Sends request bytes exactly as given over a loopback socket and cuts the answers apart again.
 * Received bytes collect in one buffer; read takes a single response off its front and leaves the
 * rest, so pipelined answers come out in order. Unread bytes also make closedByPeer return false,
 * so expected responses have to be read before asking it.
 */
#pragma once
// A raw TCP client for exact request bytes and pipelining.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>

// complete stays false when the time-out or a close comes before the whole response; the body is
// then left empty.
struct RawResponse {
    int status = 0;
    std::string statusLine;
    std::string head;  // every header line, CRLF-ended
    std::string body;
    bool complete = false;
    std::string header(const std::string& name) const {
        // The leading CRLF on both strings ties the match to the start of a line, so Length does
        // not match Content-Length. Lowering keeps the length, so offsets found in hl are valid in
        // h.
        std::string lower = "\r\n" + name + ":";
        std::string h = "\r\n" + head;
        for (auto& c : lower) c = char(std::tolower((unsigned char)c));
        std::string hl = h;
        for (auto& c : hl) c = char(std::tolower((unsigned char)c));
        auto at = hl.find(lower);
        if (at == std::string::npos) return {};
        auto start = at + lower.size();
        while (start < h.size() && h[start] == ' ') ++start;
        return h.substr(start, h.find("\r\n", start) - start);
    }
    int count(const std::string& line) const {
        int n = 0;
        for (auto at = head.find(line); at != std::string::npos; at = head.find(line, at + 1)) ++n;
        return n;
    }
};

class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& s) {
        std::size_t off = 0;
        while (off < s.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // would end the test process.
            ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += std::size_t(n);
        }
    }
    void closeWrite() { ::shutdown(fd_, SHUT_WR); }
    // One response; bodyless when head is set.
    RawResponse read(bool head = false, int timeoutMs = 10000) {
        RawResponse r;
        auto end = buf_.find("\r\n\r\n");
        while (end == std::string::npos) {
            if (!fill(timeoutMs)) return r;
            end = buf_.find("\r\n\r\n");
        }
        // One CRLF of the blank line is kept so that the last header line ends like the others;
        // the erase drops all four bytes.
        std::string all = buf_.substr(0, end + 2);
        buf_.erase(0, end + 4);
        auto firstEnd = all.find("\r\n");
        r.statusLine = all.substr(0, firstEnd);
        r.head = all.substr(firstEnd + 2);
        // The code follows the nine characters of "HTTP/1.1 ", so 9 + 3 = 12 is the shortest
        // usable line.
        if (r.statusLine.size() >= 12) r.status = std::stoi(r.statusLine.substr(9, 3));
        std::string cl = r.header("Content-Length");
        if (head || r.status == 100 || r.status == 304) {
            r.complete = true;
            return r;
        }
        if (!cl.empty()) {
            std::size_t n = std::stoull(cl);
            while (buf_.size() < n)
                if (!fill(timeoutMs)) return r;
            r.body = buf_.substr(0, n);
            buf_.erase(0, n);
            r.complete = true;
        } else {
            // With no length the body runs until the peer closes or goes quiet for timeoutMs; the
            // two are not told apart.
            while (fill(timeoutMs)) {
            }
            r.body = buf_;
            buf_.clear();
            r.complete = true;
        }
        return r;
    }
    // True when the server closed the connection (within the time-out).
    bool closedByPeer(int timeoutMs = 10000) {
        while (true) {
            if (!buf_.empty()) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return false;
            char c[4096];
            ssize_t n = ::recv(fd_, c, sizeof c, 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed.
            if (n <= 0) return true;
            buf_.append(c, std::size_t(n));
        }
    }
    const std::string& pending() const { return buf_; }

private:
    // The time-out applies to each wait, not to a whole response.
    bool fill(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char c[65536];
        ssize_t n = ::recv(fd_, c, sizeof c, 0);
        if (n <= 0) return false;
        buf_.append(c, std::size_t(n));
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
    std::string buf_;
};
