/*
 * Answers questions about file-system entries, creates folders, and reshapes path text. The
 * queries share one stat helper and differ in how they treat a missing entry: the status functions
 * throw, while the existence tests return false. The remaining functions work on the text alone,
 * except that making a path absolute may need the current directory.
 */
#include "filePaths.h"

#include "exceptions.h"
#include "utf8Text.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace mosaro {

namespace {

// Any stat failure counts as not found, including a lack of access to a parent folder.
bool statPath(const std::string& path, struct stat& st) { return !path.empty() && ::stat(path.c_str(), &st) == 0; }

}  // namespace

FileStatus statFile(const std::string& path) {
    struct stat st {};
    if (!statPath(path, st)) throw IOException(jqFormat("File %s not found while statting file.", path));
    FileStatus fs;
    fs.size = static_cast<std::uint64_t>(st.st_size);
    fs.modifiedUnixSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    fs.modifiedNanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
    fs.isDirectory = S_ISDIR(st.st_mode);
    fs.isRegular = S_ISREG(st.st_mode);
    return fs;
}

std::uint64_t fileSize(const std::string& path) { return statFile(path).size; }

bool fileExistsLongPath(const std::string& path) {
    struct stat st {};
    return statPath(path, st) && S_ISREG(st.st_mode);
}

bool wideDirectoryExists(const std::string& path) {
    struct stat st {};
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool wideForceDirectories(const std::string& path) {
    if (path.empty()) throw Exception("Unable to create directory");
    std::error_code ec;
    // The error code only keeps this call from throwing. The check below decides the result, so a
    // folder that already exists counts as success.
    std::filesystem::create_directories(path, ec);
    return wideDirectoryExists(path);
}

std::string fullPathName(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    const auto abs = std::filesystem::absolute(path, ec);
    if (ec) throw IOException(jqFormat("Could not get the full path of %s: %s", path, ec.message()));
    std::string out = abs.lexically_normal().string();
    // Normalising can leave a slash the caller did not write: "/a/b/.." becomes "/a/" and is cut
    // to "/a". The size test keeps the root.
    if (out.size() > 1 && out.back() == '/' && path.back() != '/') out.pop_back();
    return out;
}

std::string wideExtractFilePath(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string withTrailingSlash(std::string_view path) {
    std::string out(path);
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

std::string withoutTrailingSlash(std::string_view path) {
    std::string out(path);
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

std::string withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
}

std::string packageKeyToPath(std::string_view key) {
    std::string out(key);
    // Replacing single bytes cannot damage UTF-8 text, since the bytes of a multi-byte character
    // are all 0x80 or above.
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::optional<std::string> pathToPackageKey(std::string_view relativePath) {
    // A backslash inside a file name would look like a separator once converted, and
    // packageKeyToPath would then lead to a different path.
    if (relativePath.find('\\') != std::string_view::npos || !isValidUtf8(relativePath)) return std::nullopt;
    std::string out(relativePath);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

}  // namespace mosaro
