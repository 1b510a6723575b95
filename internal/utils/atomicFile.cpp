/*
 * Replaces a file by preparing a complete temporary file and renaming it over the target. The
 * order matters: owner and mode are set before the contents are written, and the data is flushed
 * before the rename, so the final name does not point to unwritten data after a crash. TempFile's
 * destructor cleans up when any step before the rename throws.
 */
#include "atomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "exceptions.h"

namespace mosaro {

namespace {

[[noreturn]] void fail(const std::string& what, int err) { throw IOException(what + ": " + std::strerror(err)); }

// Owns the descriptor and the file's name until closeAndRename() succeeds.
class TempFile {
public:
    explicit TempFile(const std::string& target) {
        std::filesystem::path p(target);
        folder_ = p.has_parent_path() ? p.parent_path().string() : std::string(".");
        // mkostemp replaces the X's in place, so path_ then holds the real name. A target
        // "conf/a.ini" gives "conf/.a.ini." plus six characters.
        path_ = folder_ + "/." + p.filename().string() + ".XXXXXX";
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0) fail("Cannot create a temporary file in " + folder_, errno);
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(path_.c_str());
    }
    int fd() const { return fd_; }
    const std::string& folder() const { return folder_; }

    void closeAndRename(const std::string& target) {
        int fd = fd_;
        // Cleared before closing, so the destructor does not close the same number again if close
        // fails.
        fd_ = -1;
        if (::close(fd) != 0) fail("Cannot close " + path_, errno);
        if (::rename(path_.c_str(), target.c_str()) != 0) fail("Cannot replace " + target, errno);
        renamed_ = true;
    }

private:
    std::string folder_;
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

void writeAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("Cannot write " + path, errno);
        // write may take only part of the data; the rest goes in the next round.
        data.remove_prefix(std::size_t(n));
    }
}

// A temporary file starts with the caller's owner and mode 0600, so the old file's values must be
// copied over.
void keepOwnerAndMode(int fd, const struct stat& old, const std::string& path) {
    if (::fchmod(fd, old.st_mode & 07777) != 0) fail("Cannot set the mode of " + path, errno);
    struct stat now {};
    if (::fstat(fd, &now) != 0) fail("Cannot read the owner of " + path, errno);
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return;
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) return;
    // Not root: the group still counts, since the services read through it.
    if (now.st_gid != old.st_gid && ::fchown(fd, uid_t(-1), old.st_gid) != 0)
        fail("Cannot keep the group of " + path, errno);
}

}  // namespace

void writeFileAtomically(const std::string& path, std::string_view contents, mode_t newFileMode) {
    std::string target = path;
    struct stat old {};
    bool exists = ::lstat(path.c_str(), &old) == 0;
    // Renaming over a link would replace the link itself, so the real path is used. A dangling
    // link fails here.
    if (exists && S_ISLNK(old.st_mode)) {
        std::error_code ec;
        auto resolved = std::filesystem::canonical(path, ec);
        if (ec) fail("Cannot resolve " + path, ec.value());
        target = resolved.string();
        exists = ::stat(target.c_str(), &old) == 0;
    }
    // Folders, devices and pipes are refused.
    if (exists && !S_ISREG(old.st_mode)) fail("Cannot replace " + path, EINVAL);

    TempFile temp(target);
    if (exists) {
        keepOwnerAndMode(temp.fd(), old, target);
    } else if (::fchmod(temp.fd(), newFileMode) != 0) {
        fail("Cannot set the mode of " + target, errno);
    }
    writeAll(temp.fd(), contents, target);
    if (::fsync(temp.fd()) != 0) fail("Cannot flush " + target, errno);
    temp.closeAndRename(target);
    // The rename itself must reach the disk too.
    int dir = ::open(temp.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace mosaro
