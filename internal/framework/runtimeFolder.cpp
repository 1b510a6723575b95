#include "runtimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "exceptions.h"

namespace mosaro {

namespace {

// Highest uid of system users (Debian's SYS_UID_MAX).
constexpr uid_t kSystemUidMax = 999;

// Creates the folder 0700 when missing, then checks it. An empty text when
// it cannot be created; raises when it exists but is not safe.
std::string makeSafeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return "";
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "";
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0)
        throw IOException("Runtime folder " + path + " is not a folder of this user only");
    return path + "/";
}

}  // namespace

std::string runtimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg == '/') {
        std::string folder = makeSafeFolder(std::string(xdg) + "/mosaro");
        if (!folder.empty()) return folder;
    }
    if (geteuid() <= kSystemUidMax) {
        std::string folder = makeSafeFolder("/run/mosaro4");
        if (!folder.empty()) return folder;
    }
    std::string folder = makeSafeFolder("/tmp/mosaro-" + std::to_string(geteuid()));
    if (folder.empty()) throw IOException(std::string("Cannot create a runtime folder: ") + std::strerror(errno));
    return folder;
}

}  // namespace mosaro
