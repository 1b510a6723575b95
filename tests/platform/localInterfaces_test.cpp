/*
 * Checks how a local address is chosen from a table of addresses, how a MAC address is written,
 * and how adapter data becomes JSON text. Nearly all input is made up in the tests, so the results
 * don't depend on the machine's own network. The expected JSON is compared as one exact string,
 * which fixes the order of keys and even the blanks.
 */
#include "localInterfaces.h"

#include <gtest/gtest.h>

namespace mosaro {
namespace {

TEST(LocalInterfaces, BestAddressChoice) {
    struct Case {
        const char* name;
        std::vector<TAddressRow> rows;
        unsigned best;
        const char* expected;
    } cases[] = {
        {"address ending in .127", {{"127.0.0.1", 1}, {"192.168.1.127", 2}}, 2, "192.168.1.127"},
        {"loopback only", {{"127.0.0.1", 1}}, 1, "0.0.0.0"},
        {"no rows", {}, 0, "0.0.0.0"},
        {"first address of the best interface", {{"10.0.0.5", 3}, {"10.1.0.1", 2}, {"10.1.0.2", 2}}, 2, "10.1.0.1"},
        {"fallback to the first row", {{"0.1.2.3", 4}, {"10.0.0.5", 3}, {"10.0.0.6", 2}}, 9, "10.0.0.5"},
        {"125/8 is a real range", {{"125.1.2.3", 2}}, 2, "125.1.2.3"},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseBestAddress(c.rows, c.best), c.expected) << c.name;
    EXPECT_EQ(getBestInterfaceAddress("not an address"), "0.0.0.0");
}

TEST(LocalInterfaces, MacText) {
    const std::uint8_t mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(macAddressText(mac, 6), "00:1a:2b:3c:4d:5e");
    // The length argument decides, not the array: 0 bytes give an empty text without colons.
    EXPECT_EQ(macAddressText(mac, 0), "");
}

TEST(LocalInterfaces, JsonFragment) {
    TAdapterInfo a;
    a.name = "eth0";
    a.description = "virtio \"net\"";
    a.mac = {0x02, 0, 0xc0, 0, 2, 2};
    a.addresses = {{"192.0.2.2", "255.255.255.0"}, {"192.0.2.3", "255.255.255.0"}};
    // The empty gateway is to be left out of the list, not written as an empty string.
    a.gateways = {"192.0.2.1", ""};
    TAdapterInfo b;
    b.name = "eth1";
    b.dhcp = true;
    b.dhcpServers = {"10.0.0.1"};
    EXPECT_EQ(interfacesJsonOf({a, b}, {"media01", "example.org", {"192.0.2.53", "192.0.2.54"}}),
              "\"interfaces\":[ {\"MAC\":\"02:00:c0:00:02:02\",\"Adaptername\":\"eth0\",\"Description\":\"virtio "
              "\\u0022net\\u0022\",\"DHCP\":false,\"IPAddresses\":[ {\"address\": \"192.0.2.2\", \"netmask\": "
              "\"255.255.255.0\"},{\"address\": \"192.0.2.3\", \"netmask\": \"255.255.255.0\"}],\"Gateways\":[ "
              "\"192.0.2.1\"],\"DHCP Servers\":[]},{\"MAC\":\"\",\"Adaptername\":\"eth1\",\"Description\":\"\","
              "\"DHCP\":true,\"IPAddresses\":[],\"Gateways\":[],\"DHCP Servers\":[ \"10.0.0.1\"]}],\"Hostname\":"
              "\"media01\",\"Domainname\":\"example.org\",\"DNSList\":[ \"192.0.2.53\",\"192.0.2.54\"]");
    // The result is a fragment without outer braces, and with no data all its keys are still
    // there.
    EXPECT_EQ(interfacesJsonOf({}, {}), "\"interfaces\":[],\"Hostname\":\"\",\"Domainname\":\"\",\"DNSList\":[]");
}

}  // namespace
}  // namespace mosaro
