#pragma once
// Network start-up checks and the IPv4 address this machine is reached at,
// which the service reports in its log, on its status page and in links.
#include <functional>
#include <string>

namespace mosaro {

// Ignores SIGPIPE process-wide (once): a write to a closed socket must fail
// with EPIPE rather than end the process.
void startWinsock();
// 0 passes; anything else raises Win32Exception with errno's text.
int wsaCheck(int result);
// A descriptor passes unless it is negative (0 is a valid descriptor).
int wsaCheckHandle(int fd);

// The local address the system would use towards ipv4, found with a
// connected UDP socket (no packet is sent); "0.0.0.0" when there is none.
std::string routeAddressTowards(const std::string& ipv4);

// The dotted address of this machine, "127.0.0.1" without a network. Logs
// STATUS "Using <address> as network interface" when the address changes.
std::string localNetworkAddress();

// The address the route is looked up towards (a documentation address by
// default; no packet is sent to it). "" restores the default.
void setLocalNetworkWellKnownAddress(const std::string& ipv4);

// Tests replace the look-up; nullptr restores the route towards a
// documentation address (no outside host is ever named).
void setLocalAddressLookup(std::function<std::string()> lookup);
// Forgets the last reported address (tests).
void resetLocalNetworkAddress();

}  // namespace mosaro
