/*
 * Opens a UDP socket on one local address, fixes its destination once and then sends datagrams to
 * it without waiting. The constructor does all the set-up, so an object that exists has a bound
 * socket and a parsed destination. Sending reports its outcome only through the return value.
 */
#include "multicastSendSocket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "localInterfaces.h"
#include "localNetworkAddress.h"
#include "logHandler.h"
#include "win32Error.h"

namespace mosaro {

namespace {

in_addr parseAddress(const std::string& text) {
    in_addr a{};
    // inet_pton takes dotted IPv4 text only; a host name or an empty string raises here.
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) throw Win32Exception(EINVAL, "Not an IPv4 address: " + text);
    return a;
}

void setIntOption(int fd, int level, int option, int value) {
    wsaCheck(::setsockopt(fd, level, option, &value, sizeof value));
}

}  // namespace

TMulticastSendSocket::TMulticastSendSocket(const std::string& group, const std::string& interfaceAddress, int ttl,
                                           int port) {
    startWinsock();
    fd_ = wsaCheckHandle(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    try {
        setIntOption(fd_, SOL_SOCKET, SO_REUSEADDR, 1);
        setIntOption(fd_, SOL_SOCKET, SO_RCVBUF, 5000000);
        std::string local = interfaceAddress;
        if (!local.empty()) {
            getLog().finestFmt("Used explicit interface %s for %s", local, group);
        } else {
            local = getBestInterfaceAddress(group);
            getLog().finestFmt("Chose interface %s for ip %s", local, group);
        }
        // sin_port stays 0, so the system picks a free source port; the port argument is used for
        // the destination alone.
        sockaddr_in bindAddress{};
        bindAddress.sin_family = AF_INET;
        bindAddress.sin_addr = parseAddress(local);
        wsaCheck(::bind(fd_, reinterpret_cast<sockaddr*>(&bindAddress), sizeof bindAddress));
        setIntOption(fd_, SOL_SOCKET, SO_REUSEADDR, 1);
        destination_.sin_family = AF_INET;
        destination_.sin_port = htons(static_cast<uint16_t>(port));
        destination_.sin_addr = parseAddress(group);
        // This option affects multicast datagrams only, so it changes nothing for a unicast
        // destination.
        setIntOption(fd_, IPPROTO_IP, IP_MULTICAST_TTL, ttl);
        // Binding picks the outgoing device on Linux too; say it outright.
        if (IN_MULTICAST(ntohl(destination_.sin_addr.s_addr)))
            wsaCheck(::setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &bindAddress.sin_addr, sizeof(in_addr)));
    } catch (...) {
        ::close(fd_);
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed in this handler.
        throw;
    }
}

TMulticastSendSocket::~TMulticastSendSocket() {
    if (fd_ >= 0) ::close(fd_);
}

int TMulticastSendSocket::sendBuffer(const void* buffer, std::size_t length) {
    pollfd p{fd_, POLLOUT, 0};
    // The timeout of 0 makes poll return at once: when the send buffer is full the datagram is
    // dropped and the caller's loop is not held up.
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT)) return 0;
    // A failed sendto comes back as -1 and is not raised.
    return static_cast<int>(
        ::sendto(fd_, buffer, length, 0, reinterpret_cast<const sockaddr*>(&destination_), sizeof destination_));
}

}  // namespace mosaro
