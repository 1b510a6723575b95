/*
 * Turns the file name, title and folder a client sends into names for the disk, then puts the file
 * under the first free one. The name functions only build strings, and they escape before they
 * cut, so the byte limit holds for the escaped text. placeUpload does the disk work and, when
 * copying, stages the copy with copyIntoFolder first.
 */
#include "uploadNames.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "escaping.h"
#include "fileMove.h"
#include "jqFormat.h"
#include "win32Error.h"

namespace mosaro {

namespace fs = std::filesystem;

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// A copy beside the target, so the final step is a rename within the folder.
std::string copyIntoFolder(const std::string& file, const std::string& folder) {
    std::string temp = folder + "/.mosaro-upload-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) throw Win32Exception(errno);
    ::close(fd);
    std::error_code ec;
    // mkostemp has already created the file, so without overwrite_existing this copy would fail.
    fs::copy_file(file, temp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        ::unlink(temp.c_str());
        throw Win32Exception(ec.value());
    }
    return temp;
}

}  // namespace

std::string capNameBytes(std::string_view name, std::size_t maxBytes, bool keepTail) {
    if (name.size() <= maxBytes) return std::string(name);
    if (keepTail) {
        // Ten bytes with a limit of four start at index 6. If that byte lies inside a character
        // the cut moves on, so the result may be shorter than the limit.
        std::size_t cut = name.size() - maxBytes;
        while (cut < name.size() && isContinuation(name[cut])) ++cut;
        return std::string(name.substr(cut));
    }
    // name[end] can be read because name is longer than maxBytes here. Stepping back drops the
    // character the limit would split.
    std::size_t end = maxBytes;
    while (end > 0 && isContinuation(name[end])) --end;
    return std::string(name.substr(0, end));
}

std::string uploadTempSuffix(std::string_view clientFileName, LocalUnixSecs now) {
    std::string name = clientFileName.empty() ? jqFormat("%d.mp4", now.value) : std::string(clientFileName);
    return capNameBytes(escapeFileName(name, false), kMaxUploadNameBytes, true);
}

std::string uploadTitle(std::string_view title, LocalUnixSecs time) {
    if (title == "Untitled" || title == "(Untitled)" || title.empty())
        return "Untitled " + formatUnixTime(time, "HH.mm.ss", "dd MMM yyyy", " at ");
    return std::string(title);
}

std::string uploadFolderName(std::string_view value, const std::string& defaultFolder) {
    std::string folder = trimmed(value);
    if (startsWith(folder, "/")) folder.erase(0, 1);
    for (char& c : folder)
        if (c == '/') c = '\\';
    // Slashes are backslashes by now, so one pattern covers both spellings: "/a/../b" has become
    // "a\..\b" and is cleared.
    if (folder.find("\\..\\") != std::string::npos || startsWith(folder, "..") || endsWith(folder, "\\.."))
        folder.clear();
    folder = capNameBytes(escapeFileName(folder, false), kMaxUploadNameBytes, false);
    return folder.empty() ? defaultFolder : folder;
}

std::string placeUpload(const std::string& file, const std::string& folder, const std::string& stem,
                        const std::string& ext, bool copy) {
    const std::string source = copy ? copyIntoFolder(file, folder) : file;
    // Tries talk.mp4, talk_1.mp4, talk_2.mp4 and so on, until a move succeeds or fails for a
    // reason other than a taken name.
    for (int n = 0;; ++n) {
        std::string target = folder + "/" + stem + (n == 0 ? std::string() : "_" + std::to_string(n)) + "." + ext;
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as taken.
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        // Refuses an existing target, so two uploads never share one.
        int rc = moveFileResetAcl(source, target, kMoveFileCopyAllowed);
        if (rc == 0) return target;
        // The name was taken between the test above and the move, so the next number is tried.
        if (rc == EEXIST) continue;
        // Only the staged copy is removed; without copy, source is the caller's own file and
        // stays.
        if (copy) ::unlink(source.c_str());
        throw Win32Exception(rc);
    }
}

}  // namespace mosaro
