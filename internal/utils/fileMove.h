#pragma once
// Moving a file so that it takes its new folder's permissions (uploads moved
// into the content folder), and the free space of a volume.
#include <cstdint>
#include <string>

namespace mosaro {

// Flags of moveFileResetAcl.
inline constexpr unsigned kMoveFileReplaceExisting = 1;
inline constexpr unsigned kMoveFileCopyAllowed = 2;       // across file systems: copy, then delete
inline constexpr unsigned kMoveFileDelayUntilReboot = 4;  // not supported here: EOPNOTSUPP
inline constexpr unsigned kMoveFileWriteThrough = 8;      // sync the target folder before returning

// Moves source to target, then drops the file's own access entries: it gets
// the target folder's default ACL as its access ACL (as a new file in that
// folder would), or 0666 & ~umask without one, and the folder's group when
// the folder is setgid. Returns 0 or the errno value of the failed step;
// a failed move leaves the source where it was.
int moveFileResetAcl(const std::string& source, const std::string& target, unsigned flags);

// Bytes available to the caller on the volume of the path (or of its folder
// when the path does not exist). Win32Exception when the volume cannot be
// queried.
std::int64_t freeDiskSpaceBytes(const std::string& path);
// freeDiskSpaceBytes divided by 1000000.
std::int64_t freeDiskSpaceMB(const std::string& path);

}  // namespace mosaro
