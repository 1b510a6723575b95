#pragma once
// The machine's IPv4 network as the helper announces it: the local address
// towards a given address, the local addresses, and the adapters with their
// addresses, gateways, DHCP and DNS servers as a JSON fragment.
#include <cstdint>
#include <string>
#include <vector>

namespace mosaro {

struct TAddressRow {
    std::string address;  // dotted
    unsigned interfaceIndex = 0;
};

struct TAdapterAddress {
    std::string address;
    std::string netmask;
};

struct TAdapterInfo {
    std::string name;
    std::string description;
    std::vector<std::uint8_t> mac;
    bool dhcp = false;
    std::vector<TAdapterAddress> addresses;
    std::vector<std::string> gateways;
    std::vector<std::string> dhcpServers;
};

struct TNetworkParams {
    std::string hostName;
    std::string domainName;
    std::vector<std::string> dnsServers;
};

// The local address the system would use towards ip; "0.0.0.0" on any
// failure. Never raises.
std::string getBestInterfaceAddress(const std::string& ip);
// Every local IPv4 address except "0.0.0.0" and "127.0.0.1". Never raises.
std::vector<std::string> getLocalAddresses();
// Lower-case hex pairs joined by ":".
std::string macAddressText(const std::uint8_t* bytes, std::size_t count);
// "interfaces", "Hostname", "Domainname" and "DNSList" without enclosing
// braces. Raises Win32Exception when the interfaces cannot be listed.
std::string interfacesJson();

// The pieces above, over given data (also what the tests feed).
// The first row on the best interface, else the first row; rows of 0/8 and
// 127/8 never count.
std::string chooseBestAddress(const std::vector<TAddressRow>& rows, unsigned bestIndex);
std::string interfacesJsonOf(const std::vector<TAdapterInfo>& adapters, const TNetworkParams& params);

// The system's sources: getifaddrs in its order, default routes from
// /proc/net/route, DHCP leases of systemd-networkd and dhclient, resolv.conf.
std::vector<TAddressRow> readAddressRows();
std::vector<TAdapterInfo> readAdapters();
TNetworkParams readNetworkParams();

}  // namespace mosaro
