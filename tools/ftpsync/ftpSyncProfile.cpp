/*
 * Turns a command line and a profile file into the settings of an FTP download, and those into a
 * script for lftp. The arguments give the data folder and profile name, profileExtension finds the
 * ending of profile files in that folder, and readFtpSyncProfile loads and checks a profile.
 * lftpScript then writes the commands from the checked values and does no checking itself. Bad
 * arguments throw std::invalid_argument, while unreadable files and profiles that break a rule
 * checked here throw std::runtime_error.
 */
#include "ftpSyncProfile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "asciiCase.h"
#include "iniFile.h"

namespace mosaro {

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string valueOr(const TSettingsAccessor& ini, const char* section, const char* key, const std::string& fallback) {
    return ini.hasValue(section, key) ? ini.getString(section, key) : fallback;
}

// Lets callers append a file name directly; an empty folder becomes "/".
std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

TFtpSyncArguments parseFtpSyncArguments(const std::vector<std::string>& args) {
    static const std::string dataSwitch = "/revererdata:";
    TFtpSyncArguments out;
    for (const std::string& arg : args) {
        std::string lower = asciiLowerCase(arg);
        // Switches match in any letter case, but the folder is cut from the original argument,
        // because paths are case-sensitive.
        if (lower.rfind(dataSwitch, 0) == 0)
            out.dataFolder = withSlash(arg.substr(dataSwitch.size()));
        else if (lower == "/quiet")
            out.quiet = true;
        else if (lower == "/debug")
            out.debug = true;
        else if (lower == "/init")
            continue;  // no state to initialise: each run starts afresh
        else if (!arg.empty() && arg[0] == '/')
            throw std::invalid_argument("Unknown switch " + arg);
        else if (out.name.empty())
            out.name = arg;
        else
            throw std::invalid_argument("Unexpected argument " + arg);
    }
    // The name must be a single path component, neither empty nor a dot entry.
    if (out.name.empty() || out.name == "." || out.name == ".." || out.name.find('/') != std::string::npos)
        throw std::invalid_argument("No profile name given");
    // withSlash makes "/" of an empty value, so the length test rejects a missing switch, an empty
    // folder and the root alike.
    if (out.dataFolder.size() < 2 || out.dataFolder.front() != '/')
        throw std::invalid_argument("No /REVERERDATA: folder given");
    return out;
}

// The first of the two files that exists decides. If it has no FilesExt the result is ".ini",
// without a look at the second file. The folder must already end in "/".
std::string profileExtension(const std::string& dataFolder) {
    for (const char* file : {"Mosaro4.jqconfig", "Mosaro4.ini"}) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(dataFolder + file, ec)) continue;
        TSettingsAccessor ini("");
        ini.parseText(readText(dataFolder + file));
        return valueOr(ini, "Sync", "FilesExt", ".ini");
    }
    return ".ini";
}

TFtpSyncProfile readFtpSyncProfile(const std::string& path) {
    TSettingsAccessor ini("");
    ini.parseText(readText(path));
    TFtpSyncProfile p;
    p.host = valueOr(ini, "Remote", "Host", "");
    p.port = std::stoi(valueOr(ini, "Remote", "Port", "21"));
    // The file store's address may carry its port ("host:2121").
    if (std::size_t colon = p.host.rfind(':'); colon != std::string::npos && p.host.find(':') == colon) {
        // "host:2121" gives port 2121, overriding the Port key, and leaves "host". An address with
        // several colons, such as a bare IPv6 one, is left alone.
        p.port = std::stoi(p.host.substr(colon + 1));
        p.host.erase(colon);
    }
    p.user = valueOr(ini, "Remote", "User", "anonymous");
    p.password = valueOr(ini, "Remote", "Password", "");
    p.remoteFolder = valueOr(ini, "Remote", "Folder", "/");
    p.localFolder = valueOr(ini, "Local", "Folder", "");
    p.logFolder = valueOr(ini, "Log", "Folder", "");
    // Only "yes", in any letter case, turns logging on.
    p.logging = asciiLowerCase(valueOr(ini, "Log", "Enabled", "No")) == "yes";
    if (p.host.empty()) throw std::runtime_error(path + ": no [Remote] Host");
    if (p.localFolder.empty() || p.localFolder.front() != '/')
        throw std::runtime_error(path + ": [Local] Folder is not an absolute folder");
    // Checked after both places a port can come from, so it covers either.
    if (p.port <= 0 || p.port > 65535) throw std::runtime_error(path + ": [Remote] Port out of range");
    return p;
}

std::string lftpQuoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Inside lftp's double quotes a backslash or quote needs a backslash before it: a"b
        // becomes "a\"b".
        if (c == '\\' || c == '"') out += '\\';
        // A line break would end the command in the middle of the value, so it is dropped.
        if (c == '\n' || c == '\r') continue;
        out += c;
    }
    return out + "\"";
}

std::string lftpScript(const TFtpSyncProfile& p) {
    // The temporary name never ends in ".xml", so the content watcher skips
    // a package file until it is complete and renamed.
    std::string mirror = "mirror --only-newer --no-perms --no-umask --parallel=1 ";
    // Source first, then target: mirror downloads from the remote to the local folder. Both passes
    // share this text.
    std::string folders = lftpQuoted(p.remoteFolder) + " " + lftpQuoted(p.localFolder) + "\n";
    // Two passes run in order: first everything except .xml files, then the .xml files, so these
    // arrive after the files they may belong with. fail-exit ends the script at the first failing
    // command, so the second pass does not follow a failed first one. --env-password makes lftp
    // take the password from its environment, which keeps it out of the script; the caller has to
    // supply it there.
    return "set cmd:fail-exit yes\n"
           "set net:max-retries 2\n"
           "set net:timeout 30\n"
           "set net:reconnect-interval-base 2\n"
           "set xfer:use-temp-file yes\n"
           "set xfer:temp-file-name \".*.ftpsync-part\"\n"
           "open --env-password -u " +
           lftpQuoted(p.user) + " -p " + std::to_string(p.port) + " " + lftpQuoted("ftp://" + p.host) + "\n" + mirror +
           "--exclude-glob *.xml " + folders + mirror + "--include-glob *.xml " + folders + "bye\n";
}

}  // namespace mosaro
