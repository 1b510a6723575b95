#include "instanceMutexes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "exceptions.h"
#include "fileHandle.h"
#include "runtimeFolder.h"

namespace mosaro {

namespace {

constexpr const char* kGlobalLockFolder = "/run/lock/";

std::mutex heldLock;
// Never closed: the locks live as long as the process.
std::vector<int>& heldDescriptors() {
    static auto* fds = new std::vector<int>();
    return *fds;
}

// ownedByUs: a file someone else planted must not stand for us. The
// machine-wide file is shared by every user, so any owner holds it.
bool holdLockFile(const std::string& path, bool ownedByUs) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
    const int fd = file.get();
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (ownedByUs && st.st_uid != ::geteuid()) ||
        ::flock(fd, LOCK_SH | LOCK_NB) != 0)
        return false;
    std::lock_guard guard(heldLock);
    heldDescriptors().push_back(file.release());
    return true;
}

}  // namespace

bool createInstanceMutexes(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
    std::string folder;
    try {
        folder = runtimeFolder();
    } catch (const Exception&) {
        return false;
    }
    const bool own = holdLockFile(folder + name + ".mutex", true);
    holdLockFile(kGlobalLockFolder + name + ".mutex", false);
    return own;
}

}  // namespace mosaro
