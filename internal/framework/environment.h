#pragma once
// Facts about the machine and the user, and the operating system's name.
#include <cstdint>
#include <string>

namespace mosaro {

enum class TSpecialFolder { Home, Desktop, Documents, LocalAppData, CommonAppData, Temp };

class TEnvironment {
public:
    // No drive letters here: the root, with no volume serial number.
    std::string systemDrive() const { return "/"; }
    std::uint32_t volumeSerial() const { return 0; }
    // The folder with a trailing "/", or "" when it cannot be told.
    std::string specialFolder(TSpecialFolder folder) const;
    // Raises "Could not get environment variable: " + name when unset.
    std::string variable(const std::string& name) const;
    // common: /var/lib/ (MOSARO_APPDATA overrides); else $XDG_DATA_HOME or
    // ~/.local/share/. Always with a trailing "/".
    std::string appDataFolder(bool common) const;
    // The fully qualified DNS name; the short host name when the resolver knows no other.
    std::string fullComputerName() const;
    // $USERDOMAIN, else the short host name upper-cased (as local accounts report it).
    std::string userDomain() const;
    std::string userName() const;
    // The short host name, "Unknown" when it cannot be read.
    std::string computerName() const;
    // "model name" of the first processor, "Unknown" when it cannot be read.
    std::string processorIdentifier() const;
    // Processors online, 0 on failure.
    int processorCount() const;
};

// The process's instance, created on first use.
TEnvironment& getEnvironment();

struct JQVersionInfo {
    int code = 9999999;
    std::string name;
};

// The release table by the numbers a Windows system reports; kept for the
// codes other programs compare.
JQVersionInfo osVersionFromNumbers(unsigned major, unsigned minor, bool ntPlatform, bool workstation,
                                   unsigned suiteMask);
// Here: code 9999999 (no release of the table) and the name
// "<PRETTY_NAME of /etc/os-release> <kernel release>".
JQVersionInfo getOsVersion();

}  // namespace mosaro
