/*
 * Turns share requests into `net usershare` argument vectors, runs them through one helper and
 * judges the result by exit code and output. Every method checks the share name before a command
 * is built from it, and a program that cannot be run gives false or an empty text instead of an
 * exception. Adding depends on the existence check, which also looks at the shares testparm
 * reports.
 */
#include "netShares.h"

#include "asciiCase.h"
#include "childProcess.h"
#include "jqFormat.h"
#include "logHandler.h"
#include "urlOpener.h"

namespace mosaro {
namespace {

// Passed to each program run separately; adding a share can run three in a row: list, testparm and
// add.
constexpr int kNetTimeoutMs = 30000;

bool hasControl(const std::string& text) {
    // As unsigned char, the bytes of non-ASCII UTF-8 text stay above 127; as signed char they
    // would be negative and count as controls.
    for (unsigned char c : text)
        if (c < 32 || c == 127) return true;
    return false;
}

// "/srv/content//" becomes "/srv/content", while a lone "/" is kept, so the root folder never
// turns into an empty path.
std::string withoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

// Whether the text holds the line, in any case.
bool listsLine(const std::string& text, const std::string& line) {
    const std::string wanted = asciiLowerCase(line);
    std::size_t start = 0;
    const std::string lower = asciiLowerCase(text);
    while (start < lower.size()) {
        std::size_t end = lower.find('\n', start);
        if (end == std::string::npos) end = lower.size();
        // Leaves out the CR of a CR LF ending. The end > start test keeps an empty line from
        // looking at the character before it, which at the start of the text does not exist.
        std::size_t stop = end > start && lower[end - 1] == '\r' ? end - 1 : end;
        // The whole line must match, so "media" is not found in a line "media2".
        if (lower.compare(start, stop - start, wanted) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool isValidShareName(const std::string& name) {
    if (name.empty() || name.size() > 80 || hasControl(name) || name.find_first_not_of(' ') == std::string::npos)
        return false;
    return name.find_first_of("%<>*?|/\\+=;:\",") == std::string::npos;
}

std::string contentShareRemark(const std::string& appTitle) { return jqFormat("%s Content", appTitle); }

std::string contentSharePath(const std::string& vrxRoot) { return withoutTrailingSeparator(vrxRoot + "content"); }

std::vector<std::string> TNetShares::netCommand(std::vector<std::string> args) const {
    std::vector<std::string> argv = {"net"};
    if (!smbConf_.empty()) argv.insert(argv.end(), {"-s", smbConf_});
    argv.push_back("usershare");
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The output is handed over even when the exit code is not 0; true means the program ran and
// exited with 0.
bool TNetShares::run(const std::vector<std::string>& argv, std::string* output) const {
    try {
        TProgramResult r = runProgram(argv, kNetTimeoutMs);
        if (output) *output = r.output;
        if (r.exitCode != 0 && hasLog()) {
            std::string command;
            for (const std::string& a : argv) command += (command.empty() ? "" : " ") + a;
            getLog().warningFmt("%s failed (%d): %s", command, r.exitCode, r.output);
        }
        return r.exitCode == 0;
    } catch (const std::exception& e) {
        if (hasLog()) getLog().warning(e.what());
        return false;
    }
}

bool TNetShares::addNetShare(const std::string& name, const std::string& remark, const std::string& path, int level,
                             int, int shareType, int permissions, const std::string& password) {
    if ((level != 2 && level != kShareLevel502) || shareType != kShareTypeDisk || !password.empty()) return false;
    // A cut text could name another folder: refuse instead.
    for (const std::string* text : {&name, &remark, &path})
        if (text->size() > kMaxShareTextLength || hasControl(*text)) return false;
    const std::string folder = withoutTrailingSeparator(path);
    // The existence check comes last because it starts programs. It is needed because `net
    // usershare add` replaces a usershare that already has the name.
    if (!isValidShareName(name) || folder.empty() || netShareExists(name)) return false;
    // Bits 1 and 8 are masked out before the test: 1 and 9 leave 0 and share read-only, while 3
    // leaves 2 and gives full access.
    const bool readOnly = (permissions & ~(kSharePermissionRead | 8)) == 0;  // read and execute
    // S-1-1-0 is Everyone; the SID needs no name lookup through a running smbd.
    return run(netCommand({"add", name, folder, remark, readOnly ? "S-1-1-0:R" : "S-1-1-0:F", "guest_ok=n"}));
}

bool TNetShares::deleteNetShare(const std::string& name) {
    return isValidShareName(name) && run(netCommand({"delete", name}));
}

bool TNetShares::netShareExists(const std::string& name) {
    if (!isValidShareName(name)) return false;
    std::string listed;
    // Success alone is not enough: the name must also stand on a line of its own in the output.
    if (run(netCommand({"list", name}), &listed) && listsLine(listed, name)) return true;
    std::vector<std::string> testparm = {"testparm", "-s", "--section-name", name};
    // testparm takes the configuration file as its last plain argument, not through -s as net
    // does.
    if (!smbConf_.empty()) testparm.push_back(smbConf_);
    std::string sections;
    try {
        sections = runProgram(testparm, kNetTimeoutMs).output;  // exits 1 on mere warnings
    } catch (const std::exception&) {
        return false;
    }
    return listsLine(sections, "[" + name + "]");
}

std::string TNetShares::shareInfo(const std::string& name) {
    std::string info;
    if (!isValidShareName(name) || !run(netCommand({"info", name}), &info)) return "";
    return info;
}

void showPropertiesSheet(const std::string& path) { openUrlInBrowser(withoutTrailingSeparator(path)); }

}  // namespace mosaro
