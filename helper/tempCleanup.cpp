/*
 * Decides whether a folder may be cleaned and deletes the old regular files in it. The two
 * functions are independent: deleteOldTempFiles does not ask refusedCleanupReason, so a caller has
 * to do that first.
 */
#include "tempCleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace mosaro {

namespace {

std::filesystem::path normalised(const std::string& folder) {
    std::error_code ec;
    // Links are resolved and a part that does not exist yet is accepted. If resolving fails the
    // path is empty, equals its own root path and is therefore refused as a folder to clean.
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
    p = p.lexically_normal();
    // Drops a trailing slash, so "/srv/tmp/" and "/srv/tmp" compare equal.
    if (p.has_filename() == false && p != p.root_path()) p = p.parent_path();
    return p;
}

}  // namespace

std::string refusedCleanupReason(const std::string& folder, const std::vector<std::string>& protectedFolders) {
    std::filesystem::path p = normalised(folder);
    if (p == p.root_path()) return "it is the root of the file system";
    for (const std::string& other : protectedFolders)
        if (!other.empty() && normalised(other) == p) return "it is the folder " + other;
    return "";
}

std::vector<std::string> deleteOldTempFiles(const std::string& folder, UtcUnixSecs now, std::int64_t maxAgeSecs) {
    std::vector<std::string> deleted;
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return deleted;
    // On success the stream owns dirFd and closedir closes it; only a failed fdopendir leaves it
    // to be closed separately.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return deleted;
    }
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    while (dirent* e = ::readdir(dir)) {
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        // With now at 1000000 and an age of 604800 the limit is 395200: a file changed at 395200
        // stays, one changed at 395199 goes.
        if (st.st_mtime >= now.value - maxAgeSecs) continue;
        ::unlinkat(dirFd, e->d_name, 0);
        deleted.push_back(prefix + e->d_name);
    }
    ::closedir(dir);
    return deleted;
}

}  // namespace mosaro
