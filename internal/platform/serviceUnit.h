#pragma once
// The one unit text of an installed service: generated at install for the
// systemd back end and kept by the pid-file controller as its descriptor,
// which parses it back to start the program.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mosaro {

struct ServiceUnitDefinition {
    std::string name;  // service name; the unit file is <name>.service
    std::string displayName;
    std::string description;  // empty: the display name
    std::string programPath;  // absolute path of the service program
    std::string user;         // system user the service runs as; empty: no User=/Group=
    std::string group;        // empty: same as user
    // Folders the service writes (content, uploads, settings, runtime): kept
    // writable under ProtectSystem=full; one under /tmp or /home keeps that
    // tree shared and unprotected.
    std::vector<std::string> writablePaths;
    std::vector<std::pair<std::string, std::string>> environment;  // besides MOSARO_SERVICE_MODE
};

struct ServiceUnit {
    std::string description;
    std::vector<std::string> execStart;  // program and arguments
    std::vector<std::pair<std::string, std::string>> environment;
    std::string user;
    std::string group;
    int nice = 0;
};

// Letters, digits and "_.@-", 1 to 100 characters, not starting with "." or "-".
bool isValidServiceName(std::string_view name);
// 1 to 256 characters, no control characters, no trailing backslash.
bool isValidDisplayName(std::string_view displayName);

// "\"<path>\" /name <name> /displayname \"<display name>\"" with the quoting
// and escaping a unit file needs. Throws EOSError (invalid name) for a name,
// display name or path that cannot go into a unit file.
std::string installedCommandLine(const ServiceUnitDefinition& unit);
std::string serviceUnitText(const ServiceUnitDefinition& unit);
std::string serviceUnitFileName(std::string_view name);

// Writes text to tmp and links it as path: link() refuses an existing name
// atomically, so two installs cannot both win. tmp is removed afterwards.
// Returns 0 or the errno of the link; raises IOException ("Cannot write
// <tmp>") when tmp cannot be written.
int createNewUnitFile(const std::string& path, const std::string& tmp, std::string_view text);

// Throws IOException for a text without [Service] ExecStart= or with a
// malformed command line.
ServiceUnit parseServiceUnit(std::string_view text);

// The same text with its Description= line replaced (or added to [Unit]).
std::string withUnitDescription(std::string_view text, std::string_view description);

}  // namespace mosaro
