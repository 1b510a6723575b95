#include "localNetworkAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "logHandler.h"
#include "win32Error.h"

namespace mosaro {

namespace {

// TEST-NET-1: routable in form, never a real host.
constexpr const char* defaultWellKnownAddress = "192.0.2.1";

std::mutex addressMutex;
std::string lastAddress;
std::function<std::string()> lookupOverride;
std::string wellKnownAddress = defaultWellKnownAddress;

}  // namespace

void startWinsock() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

int wsaCheck(int result) {
    if (result != 0) throw Win32Exception(errno);
    return result;
}

int wsaCheckHandle(int fd) {
    if (fd < 0) throw Win32Exception(errno);
    return fd;
}

std::string routeAddressTowards(const std::string& ipv4) {
    startWinsock();
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    // connect needs a complete destination, but with no datagram sent the port is never contacted.
    dest.sin_port = htons(9);
    if (inet_pton(AF_INET, ipv4.c_str(), &dest.sin_addr) != 1) return "0.0.0.0";
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "0.0.0.0";
    std::string result = "0.0.0.0";
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&dest), sizeof dest) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) result = text;
    }
    ::close(fd);
    return result;
}

std::string localNetworkAddress() {
    // Held during the look-up too, so a replacement look-up must not call back into the functions
    // here that take this mutex.
    std::lock_guard lock(addressMutex);
    std::string address;
    try {
        address = lookupOverride ? lookupOverride() : routeAddressTowards(wellKnownAddress);
    } catch (const std::exception&) {
        address = "0.0.0.0";
    }
    if (address.empty() || address == "0.0.0.0") {
        address = "127.0.0.1";
    } else if (address != lastAddress && hasLog()) {
        getLog().statusFmt("Using %s as network interface", address);
    }
    lastAddress = address;
    return address;
}

void setLocalNetworkWellKnownAddress(const std::string& ipv4) {
    std::lock_guard lock(addressMutex);
    wellKnownAddress = ipv4.empty() ? defaultWellKnownAddress : ipv4;
}

void setLocalAddressLookup(std::function<std::string()> lookup) {
    std::lock_guard lock(addressMutex);
    lookupOverride = std::move(lookup);
}

void resetLocalNetworkAddress() {
    std::lock_guard lock(addressMutex);
    lastAddress.clear();
}

}  // namespace mosaro
