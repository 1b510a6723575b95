/*
 * Finds the key file, checks the opened file's type and permissions, then reads a bounded amount
 * and accepts it only if what remains after one line end is a well-formed key. Each failed check
 * leaves through one helper that stores the reason for the caller and returns nullopt.
 */
#include "settingsKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fileHandle.h"

namespace mosaro {

std::string settingsKeyFilePath() {
    const char* env = std::getenv("MOSARO_SETTINGS_KEY_FILE");
    // A variable that is set but empty counts as unset.
    return env && *env ? std::string(env) : std::string(kSettingsKeyFile);
}

namespace {

std::optional<std::string> refuse(std::string* problem, std::string why) {
    if (problem) *problem = std::move(why);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> settingsKey(std::string* problem) {
    const std::string path = settingsKeyFilePath();
    // O_NONBLOCK: a FIFO planted at the path must not hang the caller.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    const int fd = file.get();
    if (fd < 0) return refuse(problem, "Cannot open settings key file " + path + ": " + std::strerror(errno));
    // A key others can read, or that group or others can replace, protects nothing.
    struct stat st {};
    // The checks use the open descriptor rather than the path, so they apply to the very file that
    // is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(problem, "Settings key file " + path + " is not a regular file");
    }
    // Group read is allowed: 0640 passes, while 0644 fails for others' read and 0660 for group
    // write.
    if (st.st_mode & (S_IROTH | S_IWOTH | S_IWGRP)) {
        ::close(fd);
        std::string mode = "0000";
        // Fills the octal digits from the right, three bits at a time: 0644 gives 4, 4, 6, then 0.
        for (int i = 3, m = int(st.st_mode & 07777); i >= 0; --i, m >>= 3) mode[std::size_t(i)] = char('0' + (m & 7));
        return refuse(problem, "Settings key file " + path + " has mode " + mode +
                                   ": it must not be readable by others nor writable by group or others (chmod 0640)");
    }
    // A key and a line end fit easily; anything longer is not a key file.
    char buf[64];
    std::size_t used = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf + used, sizeof buf - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved at once, since building the message could change errno.
            int err = errno;
            return refuse(problem, "Cannot read settings key file " + path + ": " + std::strerror(err));
        }
        // Stops at end of file or when the buffer is full. A full buffer still holds at least 62
        // characters after the line end is cut, so the length check rejects it.
        if (n == 0 || (used += std::size_t(n)) == sizeof buf) break;
    }
    file.reset();
    std::string key(buf, used);
    std::memset(buf, 0, sizeof buf);
    // LF goes before CR, so a CR LF pair is removed whole; a second line end stays and fails the
    // check.
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (!key.empty() && key.back() == '\r') key.pop_back();
    bool printable = true;
    for (unsigned char c : key) printable = printable && c >= 0x21 && c <= 0x7E;
    if (key.size() != kSettingsKeyLength || !printable)
        return refuse(problem, "Settings key file " + path + " does not hold a key of 22 printable characters");
    return key;
}

}  // namespace mosaro
