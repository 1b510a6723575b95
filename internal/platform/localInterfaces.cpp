/*
 * Collects the machine's IPv4 addresses, adapters and name settings from the system and renders
 * them as JSON text. Two paths use the interface list: one picks the local address for a
 * destination by matching the routed address to its interface, the other merges the list into one
 * record per adapter and then adds driver, gateways and DHCP servers from system files. Reading
 * and choosing or rendering are separate functions, so the latter work on any given data. A failed
 * interface listing throws; the address getters catch it, while the JSON path lets it through.
 */
#include "localInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "escaping.h"
#include "localNetworkAddress.h"
#include "win32Error.h"

namespace mosaro {

namespace {

struct IfAddrsFree {
    void operator()(ifaddrs* p) const { ::freeifaddrs(p); }
};
using IfAddrs = std::unique_ptr<ifaddrs, IfAddrsFree>;

IfAddrs listInterfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) throw Win32Exception(errno);
    return IfAddrs(list);
}

// A null or non-IPv4 address gives "", which the netmask of an interface may be.
std::string dotted(const sockaddr* sa) {
    if (!sa || sa->sa_family != AF_INET) return "";
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    return text;
}

bool countsAsLocal(const std::string& address) {
    unsigned first = static_cast<unsigned>(std::atoi(address.c_str()));
    return !address.empty() && first != 0 && first != 127;
}

// "[ a,b]" or "[]": each element followed by a comma, the last character dropped.
std::string jsonArray(const std::vector<std::string>& elements) {
    // The space is there for the empty case: pop_back then removes it and leaves "[]", where
    // otherwise it removes the last comma.
    std::string text = "[ ";
    for (const std::string& e : elements) text += e + ",";
    text.pop_back();
    return text + "]";
}

// Adds the quotes and escapes nothing, so names go through jsEscape first.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::vector<std::string> quotedAll(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& t : texts)
        if (!t.empty()) out.push_back(quoted(t));
    return out;
}

// The link's last path component is the driver's name. Interfaces with no device behind them, such
// as bridges, have no such link and keep their own name.
std::string driverName(const std::string& interfaceName) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/sys/class/net/" + interfaceName + "/device/driver", ec);
    return ec ? interfaceName : target.filename().string();
}

std::string hexToDotted(const std::string& hex) {
    in_addr a{};
    // The kernel prints the address word as the machine holds it, so it goes into s_addr without
    // htonl: on a little-endian machine "0101A8C0" becomes 192.168.1.1.
    a.s_addr = static_cast<in_addr_t>(std::stoul(hex, nullptr, 16));  // /proc/net/route is in host order of the wire
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::vector<std::string> defaultGateways(const std::string& interfaceName) {
    std::vector<std::string> out;
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway;
        unsigned flags = 0;
        fields >> iface >> destination >> gateway >> std::hex >> flags;
        // An all-zero destination marks the default route, and the flag tells that a gateway is
        // really set: flags 0003 pass, 0001 do not. An unparsable gateway is skipped and the
        // remaining routes are still read.
        if (iface == interfaceName && destination == "00000000" && (flags & RTF_GATEWAY)) try {
                out.push_back(hexToDotted(gateway));
            } catch (const std::exception&) {
            }
    }
    return out;
}

std::string valueAfter(const std::string& line, const std::string& key) {
    if (line.rfind(key, 0) != 0) return "";
    std::string value = line.substr(key.size());
    while (!value.empty() && (value.back() == ';' || value.back() == ' ' || value.back() == '\r')) value.pop_back();
    return value;
}

// systemd-networkd's lease of the interface, else the newest dhclient lease naming it.
std::vector<std::string> dhcpServers(const std::string& interfaceName) {
    std::vector<std::string> out;
    // networkd names its lease files by interface index, not by name.
    unsigned index = if_nametoindex(interfaceName.c_str());
    std::ifstream networkd("/run/systemd/netif/leases/" + std::to_string(index));
    for (std::string line; std::getline(networkd, line);)
        if (std::string v = valueAfter(line, "SERVER_ADDRESS="); !v.empty()) out.push_back(v);
    if (!out.empty()) return out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/var/lib/dhcp", ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".leases") continue;
        std::ifstream in(it->path());
        bool mine = false;
        std::string server;
        for (std::string line; std::getline(in, line);) {
            size_t start = line.find_first_not_of(" \t");
            line = start == std::string::npos ? "" : line.substr(start);
            // A new block forgets the previous one's interface and server, so values from two
            // leases cannot mix.
            if (line.rfind("lease", 0) == 0) mine = false, server.clear();
            if (line == "interface \"" + interfaceName + "\";") mine = true;
            if (std::string v = valueAfter(line, "option dhcp-server-identifier "); !v.empty()) server = v;
            // Decided at the closing brace, once both the interface and the server of the block
            // are known. Assigning rather than appending lets a later matching block replace an
            // earlier one.
            if (line == "}" && mine && !server.empty()) out = {server};
        }
    }
    return out;
}

// Finds or adds the record, keeping first-seen order. The reference is good only until the next
// addition, which may move the vector's elements, so callers use it at once.
TAdapterInfo& adapterNamed(std::vector<TAdapterInfo>& adapters, const std::string& name) {
    for (TAdapterInfo& a : adapters)
        if (a.name == name) return a;
    adapters.push_back(TAdapterInfo{});
    adapters.back().name = name;
    return adapters.back();
}

}  // namespace

std::string macAddressText(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ':';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string chooseBestAddress(const std::vector<TAddressRow>& rows, unsigned bestIndex) {
    const TAddressRow* fallback = nullptr;
    for (const TAddressRow& row : rows) {
        if (!countsAsLocal(row.address)) continue;
        if (row.interfaceIndex == bestIndex) return row.address;
        if (!fallback) fallback = &row;
    }
    return fallback ? fallback->address : "0.0.0.0";
}

std::vector<TAddressRow> readAddressRows() {
    std::vector<TAddressRow> rows;
    IfAddrs list = listInterfaces();
    for (ifaddrs* p = list.get(); p; p = p->ifa_next)
        if (p->ifa_addr && p->ifa_addr->sa_family == AF_INET)
            rows.push_back({dotted(p->ifa_addr), if_nametoindex(p->ifa_name)});
    return rows;
}

std::string getBestInterfaceAddress(const std::string& ip) {
    try {
        std::string routed = routeAddressTowards(ip);
        if (routed == "0.0.0.0") return routed;  // malformed, or no route towards it
        std::vector<TAddressRow> rows = readAddressRows();
        // 0 is no real interface's index, so when no row carries the routed address the choice
        // falls to the first row that counts.
        unsigned bestIndex = 0;
        for (const TAddressRow& row : rows)
            if (row.address == routed) bestIndex = row.interfaceIndex;
        return chooseBestAddress(rows, bestIndex);
    } catch (const std::exception&) {
        return "0.0.0.0";
    }
}

std::vector<std::string> getLocalAddresses() {
    std::vector<std::string> out;
    try {
        for (const TAddressRow& row : readAddressRows())
            if (row.address != "0.0.0.0" && row.address != "127.0.0.1") out.push_back(row.address);
    } catch (const std::exception&) {
    }
    return out;
}

std::vector<TAdapterInfo> readAdapters() {
    std::vector<TAdapterInfo> adapters;
    IfAddrs list = listInterfaces();
    // getifaddrs gives one entry per address, so an adapter turns up several times: its AF_PACKET
    // entry brings the MAC, each AF_INET entry one address with netmask.
    for (ifaddrs* p = list.get(); p; p = p->ifa_next) {
        if ((p->ifa_flags & IFF_LOOPBACK) || !p->ifa_addr) continue;
        if (p->ifa_addr->sa_family == AF_PACKET) {
            auto* ll = reinterpret_cast<const sockaddr_ll*>(p->ifa_addr);
            adapterNamed(adapters, p->ifa_name).mac.assign(ll->sll_addr, ll->sll_addr + ll->sll_halen);
        } else if (p->ifa_addr->sa_family == AF_INET) {
            adapterNamed(adapters, p->ifa_name).addresses.push_back({dotted(p->ifa_addr), dotted(p->ifa_netmask)});
        }
    }
    for (TAdapterInfo& a : adapters) {
        a.description = driverName(a.name);
        a.gateways = defaultGateways(a.name);
        a.dhcpServers = dhcpServers(a.name);
        // DHCP is inferred from a lease that names a server, not read from the interface's
        // configuration.
        a.dhcp = !a.dhcpServers.empty();
    }
    return adapters;
}

TNetworkParams readNetworkParams() {
    TNetworkParams params;
    char host[256] = {};
    // One byte is held back so that the zeroed last one ends the text even if the name is cut.
    if (::gethostname(host, sizeof host - 1) != 0) throw Win32Exception(errno);
    std::string name = host;
    // "web1.example.org" splits into host "web1" and domain "example.org"; without a dot the
    // domain is left for resolv.conf to supply.
    params.hostName = name.substr(0, name.find('.'));
    if (name.find('.') != std::string::npos) params.domainName = name.substr(name.find('.') + 1);
    std::error_code ec;
    // Preferred because under systemd-resolved /etc/resolv.conf usually names just the local stub,
    // while this file lists the real servers.
    const char* resolved = "/run/systemd/resolve/resolv.conf";
    std::ifstream in(std::filesystem::exists(resolved, ec) ? resolved : "/etc/resolv.conf");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, value;
        words >> key >> value;
        in_addr probe{};
        // IPv6 servers fail the IPv4 parse and are left out.
        if (key == "nameserver" && inet_pton(AF_INET, value.c_str(), &probe) == 1) params.dnsServers.push_back(value);
        // The first domain found wins, and of a search list just its first word is taken.
        if ((key == "domain" || key == "search") && params.domainName.empty()) params.domainName = value;
    }
    return params;
}

std::string interfacesJsonOf(const std::vector<TAdapterInfo>& adapters, const TNetworkParams& params) {
    std::vector<std::string> objects;
    for (const TAdapterInfo& a : adapters) {
        std::vector<std::string> addresses;
        for (const TAdapterAddress& ad : a.addresses)
            addresses.push_back("{\"address\": \"" + ad.address + "\", \"netmask\": \"" + ad.netmask + "\"}");
        objects.push_back("{\"MAC\":" + quoted(macAddressText(a.mac.data(), a.mac.size())) + ",\"Adaptername\":" +
                          quoted(jsEscape(a.name)) + ",\"Description\":" + quoted(jsEscape(a.description)) +
                          ",\"DHCP\":" + (a.dhcp ? "true" : "false") + ",\"IPAddresses\":" + jsonArray(addresses) +
                          ",\"Gateways\":" + jsonArray(quotedAll(a.gateways)) +
                          ",\"DHCP Servers\":" + jsonArray(quotedAll(a.dhcpServers)) + "}");
    }
    return "\"interfaces\":" + jsonArray(objects) + ",\"Hostname\":" + quoted(jsEscape(params.hostName)) +
           ",\"Domainname\":" + quoted(jsEscape(params.domainName)) +
           ",\"DNSList\":" + jsonArray(quotedAll(params.dnsServers));
}

std::string interfacesJson() { return interfacesJsonOf(readAdapters(), readNetworkParams()); }

}  // namespace mosaro
