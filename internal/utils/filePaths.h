#pragma once
// File-system helpers. File-system paths use "/"; package keys (paths below
// the content folder) keep "\" and are converted only at the boundary, by
// packageKeyToPath and pathToPackageKey.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mosaro {

struct FileStatus {
    std::uint64_t size = 0;
    std::int64_t modifiedUnixSeconds = 0;  // universal time
    std::int32_t modifiedNanoseconds = 0;
    bool isDirectory = false;
    bool isRegular = false;

    std::int64_t modifiedUnixMillis() const { return modifiedUnixSeconds * 1000 + modifiedNanoseconds / 1000000; }
};

// The entry a path names, symbolic links followed. IOException
// "File %s not found while statting file." when there is none.
FileStatus statFile(const std::string& path);
std::uint64_t fileSize(const std::string& path);
// A regular file, or a symbolic link to one (FIFOs and devices are not files
// here: opening them could block).
bool fileExistsLongPath(const std::string& path);
bool wideDirectoryExists(const std::string& path);
// The same test under the system's name.
inline bool wideFileExists(const std::string& path) { return fileExistsLongPath(path); }
// Creates the directory and every missing parent; true when it is a
// directory afterwards. An empty path raises "Unable to create directory".
bool wideForceDirectories(const std::string& path);

// The absolute, lexically normalised path ("." and ".." folded without
// looking at the disk). A trailing "/" stays only when the path had one.
std::string fullPathName(const std::string& path);
// The same under the system's name.
inline std::string wideExpandFileName(const std::string& path) { return fullPathName(path); }

// The folder part with its trailing "/": the text up to the last "/"; "" when
// there is none.
std::string wideExtractFilePath(std::string_view path);
// Adds one "/" unless present.
std::string withTrailingSlash(std::string_view path);
// Removes one trailing "/"; the root "/" stays.
std::string withoutTrailingSlash(std::string_view path);
// Removes every trailing "/" ("/a//" gives "/a"); the root "/" stays.
std::string withoutTrailingSlashes(std::string_view path);

// "Inbox\Talk one.xml" -> "Inbox/Talk one.xml".
std::string packageKeyToPath(std::string_view key);
// "Inbox/Talk one.xml" -> "Inbox\Talk one.xml"; nothing when the path holds
// "\" or invalid UTF-8, which no key can stand for (callers skip such names).
std::optional<std::string> pathToPackageKey(std::string_view relativePath);

}  // namespace mosaro
