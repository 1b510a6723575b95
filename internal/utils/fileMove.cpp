/*
 * Moves a file by renaming it or, between file systems, by copying it, and then gives it the
 * permissions a new file in that folder would get. Control runs from the rename to the copy, which
 * is tried only on EXDEV and when the flags allow it, then to the permission reset and an optional
 * sync of the folder. The helpers report failure as an errno value, with 0 for success, so each
 * step can hand its result straight on. The free-space queries stand apart from this and throw
 * instead.
 */
#include "fileMove.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "fileHandle.h"
#include "win32Error.h"

namespace mosaro {

namespace {

// A bare name such as "a.txt" has an empty parent path, which open and stat would refuse, so "."
// stands in for it.
std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

// The process umask without changing it (umask() would, for every thread).
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The kernel prints the mask in octal, hence base 8: "0022" becomes 18, which is 022.
        // stoul skips the tab after the colon.
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

int syncFolder(const std::string& folder) {
    FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) return errno;
    return 0;
}

// With replace unset, an existing target gives EEXIST. EXDEV comes back unchanged, because
// moveFileResetAcl takes it as the sign to try a copy.
int renameFile(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only these two codes mean that the flag or the call is unsupported. Others, such as EEXIST
    // or EXDEV, are the real answer and must not reach the link fallback.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without RENAME_NOREPLACE: link() refuses an existing target too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

// Copies until read reports the end of the file. One write may take fewer bytes than offered, so
// the inner loop goes on from done: of 65536 bytes with 40000 taken, the next write offers 25536.
int copyContents(int from, int to) {
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += put;
        }
    }
}

// Copy into a temporary file beside the target, sync, rename into place,
// then delete the source. On any failure the source stays and no partial
// target is left behind.
int copyAcross(const std::string& source, const std::string& target, bool replace) {
    // O_NOFOLLOW makes a symbolic link fail here, and O_NONBLOCK keeps the open of a FIFO from
    // waiting for a writer before the type check below can refuse it.
    FileHandle in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (in.get() < 0) return errno;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EISDIR;
    // Saves a useless copy when the target is already there. A target that appears later is still
    // refused by renameFile.
    if (!replace && ::access(target.c_str(), F_OK) == 0) return EEXIST;

    // The temporary file must lie in the target's folder so that the final rename stays within one
    // file system. mkostemp writes the chosen name back into temp, which the rename and the
    // cleanup then use.
    std::string temp = folderOf(target) + "/.mosaro-move-XXXXXX";
    FileHandle out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) return errno;
    int rc = copyContents(in.get(), out.get());
    // The data is synced before the rename, so the target's name is not given to contents that
    // have yet to reach the disk.
    if (rc == 0 && ::fsync(out.get()) != 0) rc = errno;
    if (rc == 0) rc = renameFile(temp, target, replace);
    if (rc != 0) {
        ::unlink(temp.c_str());
        return rc;
    }
    if (::unlink(source.c_str()) != 0) {
        rc = errno;
        ::unlink(target.c_str());
        return rc;
    }
    return 0;
}

// The default ACL as a new file would inherit it with creation mode 0666:
// no execute in the owner, mask (or owning group) and other entries.
int inheritedAcl(acl_t acl) {
    // The mask has to be looked for before any entry is changed: with a mask present, it limits
    // the owning group, whose own entry then keeps its execute bit.
    const bool hasMask = [&] {
        acl_entry_t e;
        for (int id = ACL_FIRST_ENTRY; acl_get_entry(acl, id, &e) == 1; id = ACL_NEXT_ENTRY) {
            acl_tag_t tag;
            if (acl_get_tag_type(e, &tag) == 0 && tag == ACL_MASK) return true;
        }
        return false;
    }();
    acl_entry_t e;
    for (int id = ACL_FIRST_ENTRY; acl_get_entry(acl, id, &e) == 1; id = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(e, &tag) != 0) return errno;
        const bool classEntry =
            tag == ACL_USER_OBJ || tag == ACL_OTHER || tag == ACL_MASK || (tag == ACL_GROUP_OBJ && !hasMask);
        if (!classEntry) continue;
        acl_permset_t perms;
        if (acl_get_permset(e, &perms) != 0 || acl_delete_perm(perms, ACL_EXECUTE) != 0 ||
            acl_set_permset(e, perms) != 0)
            return errno;
    }
    return 0;
}

int resetAcl(const std::string& target) {
    const std::string folder = folderOf(target);
    struct stat dirStat {};
    if (::stat(folder.c_str(), &dirStat) != 0) return errno;

    FileHandle file(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0) return errno;
    struct stat fileStat {};
    if (::fstat(file.get(), &fileStat) != 0) return errno;

    acl_t acl = acl_get_file(folder.c_str(), ACL_TYPE_DEFAULT);
    if (acl == nullptr && errno != ENOTSUP) return errno;
    int rc = 0;
    // A folder without a default ACL can give an empty list rather than null, so the entry count
    // decides between inheriting and the plain mode.
    if (acl != nullptr && acl_entries(acl) > 0) {
        rc = inheritedAcl(acl);
        if (rc == 0 && acl_set_fd(file.get(), acl) != 0) rc = errno;
    } else {
        // With a umask of 022 this gives 0644.
        const mode_t mode = 0666 & ~currentUmask();
        acl_t plain = acl_from_mode(mode);
        if (plain == nullptr || acl_set_fd(file.get(), plain) != 0) {
            rc = errno;
            // A file system without ACL support still has mode bits, so the same mode is set with
            // fchmod.
            if (rc == ENOTSUP) rc = ::fchmod(file.get(), mode) == 0 ? 0 : errno;
        }
        if (plain) acl_free(plain);
    }
    if (acl) acl_free(acl);
    if (rc != 0) return rc;

    // Best effort, as a new file would get it: the group of a setgid folder.
    if ((dirStat.st_mode & S_ISGID) && fileStat.st_gid != dirStat.st_gid)
        (void)::fchown(file.get(), static_cast<uid_t>(-1), dirStat.st_gid);
    return 0;
}

}  // namespace

int moveFileResetAcl(const std::string& source, const std::string& target, unsigned flags) {
    if (flags & kMoveFileDelayUntilReboot) return EOPNOTSUPP;
    const bool replace = flags & kMoveFileReplaceExisting;
    int rc = renameFile(source, target, replace);
    if (rc == EXDEV && (flags & kMoveFileCopyAllowed)) rc = copyAcross(source, target, replace);
    if (rc != 0) return rc;
    rc = resetAcl(target);
    if (rc == 0 && (flags & kMoveFileWriteThrough)) rc = syncFolder(folderOf(target));
    return rc;
}

std::int64_t freeDiskSpaceBytes(const std::string& path) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) {
        // A missing path is answered by its folder: for an absent "/data/new.bin" the query goes
        // to "/data". Only one level is climbed, so a missing folder throws.
        if ((errno != ENOENT && errno != ENOTDIR) || ::statvfs(folderOf(path).c_str(), &vfs) != 0)
            throw Win32Exception(errno);
    }
    // f_bavail counts units of f_frsize bytes: 1000 units of 4096 give 4096000 bytes, which
    // freeDiskSpaceMB rounds down to 4.
    return static_cast<std::int64_t>(static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize);
}

std::int64_t freeDiskSpaceMB(const std::string& path) { return freeDiskSpaceBytes(path) / 1000000; }

}  // namespace mosaro
