/*
 * Walks a folder tree and collects its entries in the order found. Both factory functions run the
 * whole scan before they return, so the object handed out is a finished snapshot. scan takes the
 * sorted names of a folder, puts each through the name check, the pattern, statusOf and the filter
 * in that order, hands what is left to add, and calls itself for subfolders. A folder that cannot
 * be read throws at the root and is only logged below it, while a missing one is passed over
 * silently in both cases.
 */
#include "findFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "fileHandle.h"
#include "filePaths.h"
#include "logHandler.h"
#include "utf8Text.h"
#include "win32Error.h"

namespace mosaro {

namespace {

void warn(const std::string& line) {
    if (hasLog()) getLog().warning(line);
}

// tv_nsec counts forward even before 1970: -1 s and 500000000 ns give -500.
UtcUnixMillis millisOf(const struct statx_timestamp& t) {
    return UtcUnixMillis(std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

struct EntryStatus {
    bool isDirectory = false;
    std::int64_t size = 0;
    UtcUnixMillis modified;
    UtcUnixMillis created;
};

// Regular files (directly or through a link) and real folders; nothing
// else is listed, and a linked folder is never entered.
std::optional<EntryStatus> statusOf(int dirFd, const char* name) {
    const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
    struct statx st {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &st) != 0) return std::nullopt;
    if (S_ISLNK(st.stx_mode)) {
        // This call follows the link and overwrites st, so the checks and values below are those
        // of the target. A dangling link or one to a folder ends here.
        if (::statx(dirFd, name, AT_NO_AUTOMOUNT, mask, &st) != 0 || !S_ISREG(st.stx_mode)) return std::nullopt;
    }
    if (!S_ISREG(st.stx_mode) && !S_ISDIR(st.stx_mode)) return std::nullopt;
    EntryStatus status;
    status.isDirectory = S_ISDIR(st.stx_mode);
    status.size = status.isDirectory ? -1 : std::int64_t(st.stx_size);
    status.modified = millisOf(st.stx_mtime);
    // statx may leave out the birth time although it was asked for; stx_mask tells which fields
    // were filled.
    status.created = (st.stx_mask & STATX_BTIME) ? millisOf(st.stx_btime) : status.modified;
    return status;
}

// The folder's names in byte order, or the errno of the failure.
int readNames(int dirFd, std::vector<std::string>& names) {
    // Takes over dirFd: closedir closes it along with the stream, and the failure branch closes it
    // by hand, saving errno first because close may change it.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        int err = errno;
        ::close(dirFd);
        return err;
    }
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it has
    // to be zero beforehand.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int err = errno;
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return err;
}

}  // namespace

TFoundFile::TFoundFile(std::string fullPath, std::string relativePath, std::int64_t size, UtcUnixMillis modified,
                       UtcUnixMillis created)
    : fullPath_(std::move(fullPath)),
      relativePath_(std::move(relativePath)),
      size_(size),
      modified_(modified),
      created_(created) {}

TFoundFile::~TFoundFile() = default;

std::string TFoundFile::getName() const { return fullPath_.substr(fullPath_.rfind('/') + 1); }

LocalUnixSecs TFoundFile::getModifiedUnixTime() const { return utcUnixToLocalUnix(toSeconds(modified_)); }

LocalUnixSecs TFoundFile::getCreatedUnixTime() const { return utcUnixToLocalUnix(toSeconds(created_)); }

TFoundDirectory::TFoundDirectory(std::string fullPath, std::string relativePath, UtcUnixMillis modified,
                                 UtcUnixMillis created)
    : TFoundFile(std::move(fullPath), std::move(relativePath), -1, modified, created) {}

// With "*.*" fnmatch would insist on a dot and lose names such as "README", so that pattern is
// turned into "*".
TFindFiles::TFindFiles(Filter filter, std::string pattern, Progress progress)
    : filter_(std::move(filter)),
      pattern_(pattern == "*.*" ? "*" : std::move(pattern)),
      progress_(std::move(progress)) {}

std::unique_ptr<TFindFiles> TFindFiles::Create(const std::string& folder, bool recursive, bool includeFolders,
                                               const std::string& pattern, Progress progress) {
    return CreateFiltered(folder, recursive, includeFolders, nullptr, pattern, std::move(progress));
}

std::unique_ptr<TFindFiles> TFindFiles::CreateFiltered(const std::string& folder, bool recursive, bool includeFolders,
                                                       Filter filter, const std::string& pattern, Progress progress) {
    std::unique_ptr<TFindFiles> found(new TFindFiles(std::move(filter), pattern, std::move(progress)));
    found->scan(withTrailingSlash(folder), "", recursive, includeFolders, true);
    return found;
}

bool TFindFiles::add(const std::string& key, std::unique_ptr<TFoundFile> entry) {
    // Read before the move, which leaves entry empty.
    const std::int64_t size = entry->size();
    files_.put(key, std::move(entry));
    if (!progress_) return true;
    totalSize_ += size;
    return progress_(std::to_string(files_.count()), files_.count(), totalSize_);
}

void TFindFiles::scan(const std::string& folder, const std::string& relative, bool recursive, bool includeFolders,
                      bool isRoot) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
    const FileHandle dir(::open(folder.c_str(), flags));
    const int dirFd = dir.get();
    std::vector<std::string> names;
    // readNames closes the descriptor it is given, so it gets a duplicate; statusOf still needs
    // dirFd for every name that passes the pattern.
    const int err = dirFd < 0 ? errno : readNames(::dup(dirFd), names);
    if (err == ENOENT || err == ENOTDIR) return;
    if (err != 0) {
        if (isRoot) throw Win32Exception(err);
        warn(jqFormat("Cannot list folder %s: %s", sanitizeUtf8(folder), win32ErrorText(err)));
        return;
    }
    for (const std::string& name : names) {
        // Keys join their parts with "\", so a file named "a\b" would look like b inside a folder
        // a.
        if (!pathToPackageKey(name)) {
            warn(jqFormat("Skipping %s%s: the name holds \"\\\" or is not UTF-8", sanitizeUtf8(folder),
                          sanitizeUtf8(name)));
            continue;
        }
        // Folders must match as well to be entered: with "*.xml" the file data/x.xml is not found,
        // because "data" is dropped here.
        if (::fnmatch(pattern_.c_str(), name.c_str(), FNM_CASEFOLD) != 0) continue;
        const std::optional<EntryStatus> status = statusOf(dirFd, name.c_str());
        if (!status) continue;
        if (filter_ && !filter_(name, status->isDirectory)) continue;
        const std::string fullPath = folder + name;
        // In a scan of "/srv/" the file "/srv/a/b.txt" gets the key "a\b.txt".
        const std::string key = relative.empty() ? name : relative + "\\" + name;
        if (status->isDirectory) {
            if (includeFolders &&
                !add(key, std::make_unique<TFoundDirectory>(fullPath, key, status->modified, status->created)))
                return;
            // The folder is entered even when includeFolders is false. If the progress callback
            // returns false inside it, only that inner scan ends and this loop goes on with the
            // next name.
            if (recursive) scan(fullPath + "/", key, recursive, includeFolders, false);
        } else if (!add(key,
                        std::make_unique<TFoundFile>(fullPath, key, status->size, status->modified, status->created))) {
            return;
        }
    }
}

}  // namespace mosaro
