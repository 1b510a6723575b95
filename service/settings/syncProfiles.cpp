// TVRXSettings::rebuildSyncProfiles: the working copies of the FTP sync profiles.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "atomicFile.h"
#include "jqFormat.h"
#include "placeholderText.h"
#include "settingsLog.h"
#include "vrxSettings.h"
#include "win32Error.h"

namespace mosaro {

namespace {

// Names become parts of paths: a plain file name only.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void TVRXSettings::rebuildSyncProfiles() {
    const std::vector<std::string> names = getSyncFiles();
    if (names.empty()) return;
    const std::string root = getVRXRoot();
    const std::vector<TPlaceholder> placeholders = {
        {"%HOSTNAME%", getFilestoreAddress()},
        {"%USERNAME%", getFilestoreUsername()},
        {"%PASSWORD%", getFilestorePassword()},
        {"%DESTDIR%", root + getSyncDestSubfolder()},
        {"%LOGS%", getConfigDir() + "logs/sync"},
        {"%LOGGING%", getLogLevel() == "FINEST" ? "Yes" : "No"},
        {"%TEMP%", root + "temp"},
    };
    for (const std::string& name : names) {
        if (!isPlainFileName(name)) {
            settingsWarning(jqFormat("Sync profile name \"%s\" is not a plain file name: skipped", name));
            continue;
        }
        const std::string templatePath = locations_.programFolder + name;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(templatePath, ec)) continue;
        const std::string copyPath = getConfigDir() + name + getSyncFilesExt();
        writeFileAtomically(copyPath, fillPlaceholders(readWholeFile(templatePath), placeholders), 0600);
        // An older copy keeps its mode through the replacement; this one may hold a password.
        if (::chmod(copyPath.c_str(), 0600) != 0) throw Win32Exception(errno);
        // Made by root (an administrator's rebuild), the copy goes to the owner of the
        // settings folder, the services' user, whose sync tool reads it.
        struct stat folder {};
        if (::geteuid() == 0 && ::stat(getConfigDir().c_str(), &folder) == 0 &&
            ::chown(copyPath.c_str(), folder.st_uid, folder.st_gid) != 0)
            throw Win32Exception(errno);
    }
}

}  // namespace mosaro
