/*
 * Answers questions about the machine and the user from environment variables, the passwd
 * database, the resolver, /proc and /etc. What is read is not cached, so a changed variable shows
 * in the next answer. Several lookups try one source after another and end in an empty or
 * substitute value; of the methods here, only variable and fullComputerName throw an Exception of
 * their own. The system name is built by separate functions that need no TEnvironment.
 */
#include "environment.h"

#include <netdb.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "exceptions.h"
#include "filePaths.h"
#include "unicodeText.h"

namespace mosaro {

namespace {

// A variable set to "" counts as unset here, whereas TEnvironment::variable returns it as it is.
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string homeFolder() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    std::vector<char> buf(16384);
    passwd pw{}, *result = nullptr;
    // getpwuid_r returns 0 even when the user has no entry, so result must be tested too. The
    // strings in pw point into buf and are copied into the returned string before buf goes.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result) return pw.pw_dir;
    return "";
}

std::string hostName() {
    // Passing one byte less than the zeroed buffer holds keeps the text terminated even when a
    // long name is cut.
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

}  // namespace

TEnvironment& getEnvironment() {
    // The object is never deleted, so code that runs at process exit can still use it.
    static TEnvironment* instance = new TEnvironment();
    return *instance;
}

std::string TEnvironment::specialFolder(TSpecialFolder folder) const {
    std::string home = homeFolder();
    switch (folder) {
        case TSpecialFolder::Home:
            return home.empty() ? "" : withTrailingSlash(home);
        case TSpecialFolder::Desktop:
            return home.empty() ? "" : withTrailingSlash(home + "/Desktop");
        case TSpecialFolder::Documents:
            return home.empty() ? "" : withTrailingSlash(home + "/Documents");
        case TSpecialFolder::LocalAppData:
            return appDataFolder(false);
        case TSpecialFolder::CommonAppData:
            return appDataFolder(true);
        case TSpecialFolder::Temp:
            return withTrailingSlash(envOr("TMPDIR", "/tmp"));
    }
    return "";
}

std::string TEnvironment::variable(const std::string& name) const {
    const char* v = std::getenv(name.c_str());
    if (!v) throw Exception("Could not get environment variable: " + name);
    return v;
}

std::string TEnvironment::appDataFolder(bool common) const {
    if (common) return withTrailingSlash(envOr("MOSARO_APPDATA", "/var/lib"));
    std::string data = envOr("XDG_DATA_HOME", "");
    if (!data.empty()) return withTrailingSlash(data);
    return withTrailingSlash(homeFolder() + "/.local/share");
}

std::string TEnvironment::fullComputerName() const {
    std::string host = hostName();
    if (host.empty()) throw Exception("Cannot read the computer name");
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    addrinfo* info = nullptr;
    std::string name = host;
    // A resolver failure is not an error here, as name already holds the plain host name. Only the
    // first entry is looked at, because getaddrinfo puts the canonical name there.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &info) == 0 && info) {
        if (info->ai_canonname && *info->ai_canonname) name = info->ai_canonname;
        freeaddrinfo(info);
    }
    return name;
}

std::string TEnvironment::userDomain() const {
    std::string domain = envOr("USERDOMAIN", "");
    if (!domain.empty()) return domain;
    std::string host = hostName();
    // Without a dot, find gives npos and substr keeps the whole name: "pc7" and "pc7.lan" both
    // give "PC7".
    return upperCase(host.substr(0, host.find('.')));
}

std::string TEnvironment::userName() const {
    std::vector<char> buf(16384);
    passwd pw{}, *result = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result) return pw.pw_name;
    // A user id without a passwd entry is reported as its decimal number.
    return std::to_string(geteuid());
}

std::string TEnvironment::computerName() const {
    std::string host = hostName();
    host = host.substr(0, host.find('.'));
    return host.empty() ? "Unknown" : host;
}

std::string TEnvironment::processorIdentifier() const {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        auto colon = line.find(':');
        if (colon == std::string::npos) break;
        auto start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? "Unknown" : line.substr(start);
    }
    return "Unknown";
}

int TEnvironment::processorCount() const {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 0;
}

// The first three tests look at minor alone, whatever major is. 6.1 gives 11 "Windows 7" for a
// workstation and 12 for a server; a 6.0 server has code 12 as well, so only the name tells those
// two apart. Numbers that match no test, such as 10.0, give code 9999999 and an empty name.
JQVersionInfo osVersionFromNumbers(unsigned major, unsigned minor, bool ntPlatform, bool workstation,
                                   unsigned suiteMask) {
    auto v = [](int code, const char* name) { return JQVersionInfo{code, name}; };
    if (minor == 51) return v(2, "Windows NT 3.5.1");
    if (minor == 10) return v(4, "Windows 98");
    if (minor == 90) return v(5, "Windows ME");
    if (minor == 0 && major == 4) return ntPlatform ? v(6, "Windows NT 4") : v(3, "Windows 95");
    if (major == 5 && minor == 0) return workstation ? v(7, "Windows 2000 Professional") : v(7, "Windows 2000 Server");
    if (major == 5 && minor == 1)
        return (suiteMask & 0x0200) ? v(8, "Windows XP Home Edition") : v(8, "Windows XP Professional");
    if (minor == 2 && major != 6) {
        if (suiteMask & 0x0002) return v(9, "Windows Server 2003 Enterprise");
        if (suiteMask & 0x0080) return v(9, "Windows Server 2003 Datacenter");
        return v(9, "Windows Server 2003");
    }
    if (major == 6 && minor == 0) return workstation ? v(10, "Windows Vista") : v(12, "Windows Server 2008");
    if (major == 6 && minor == 1) return workstation ? v(11, "Windows 7") : v(12, "Windows Server 2008 R2");
    if (major == 6 && minor == 2) return workstation ? v(14, "Windows 8") : v(13, "Windows Server 2012");
    return JQVersionInfo{};
}

JQVersionInfo getOsVersion() {
    JQVersionInfo info;
    std::string pretty;
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        // 12 is the length of "PRETTY_NAME=". Quotes are then dropped only as a matching pair, and
        // the size test keeps a lone quote from being taken for both ends.
        pretty = line.substr(12);
        if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\'') && pretty.back() == pretty.front())
            pretty = pretty.substr(1, pretty.size() - 2);
        break;
    }
    // Also reached when the file is missing, since getline then fails at once.
    if (pretty.empty()) pretty = "Linux";
    utsname u{};
    if (uname(&u) == 0) pretty += std::string(" ") + u.release;
    info.name = pretty;
    return info;
}

}  // namespace mosaro
