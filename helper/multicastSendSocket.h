#pragma once
// One UDP socket bound to a local interface address and aimed at a
// multicast group (or any address) and port, with the multicast TTL and the
// outgoing interface set.
#include <netinet/in.h>

#include <cstddef>
#include <string>

namespace mosaro {

class TMulticastSocket {
public:
    virtual ~TMulticastSocket() = default;
};

class TMulticastSendSocket : public TMulticastSocket {
public:
    // interfaceAddress "" binds to the best interface towards the group.
    // Raises Win32Exception with the system's reason on any failed call.
    TMulticastSendSocket(const std::string& group, const std::string& interfaceAddress, int ttl, int port);
    ~TMulticastSendSocket() override;
    TMulticastSendSocket(const TMulticastSendSocket&) = delete;
    TMulticastSendSocket& operator=(const TMulticastSendSocket&) = delete;

    int sendText(const std::string& text) { return sendBuffer(text.data(), text.size()); }
    // sendto's result, or 0 when the socket is not ready for writing.
    int sendBuffer(const void* buffer, std::size_t length);

private:
    int fd_ = -1;
    sockaddr_in destination_{};
};

}  // namespace mosaro
