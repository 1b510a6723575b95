/*
 * Implements a file stream over one descriptor with a read buffer, along with helpers that load
 * whole files. The factories open the descriptor, refuse irregular files and hand it to the
 * stream, which closes it. While the buffer holds unread bytes, the system's file pointer is ahead
 * of the logical position by that number, and reads, writes and seeks all have to respect this
 * gap. A failed system read, write or seek marks the position as unknown until a later seek
 * succeeds.
 */
#include "fileStream.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "exceptions.h"
#include "utf8Text.h"
#include "win32Error.h"

namespace mosaro {

namespace {

// The largest size in bytes that readWholeFile will load; it is checked before any memory is
// reserved.
constexpr int64_t maxWholeFile = 1000000000;

// Opens without blocking on FIFOs and devices, then refuses anything that is
// not a regular file. Gives -1 with errno set, or -2 for a non-regular file.
int openRegular(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        // O_NONBLOCK serves only the open itself and is cleared below once the file is known to be
        // regular. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -2;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// For -1 the text comes from errno, so this must run before another call can change it. For -2
// errno has no meaning and is not looked at.
std::string openFailureText(int result) {
    return result == -2 ? std::string("Not a regular file") : win32ErrorText(errno);
}

// O_EXCL in mode 0 makes the test for an existing file and its creation one step. Modes 2 and 4
// leave out O_CREAT, so a missing file fails.
int createModeFlags(int createMode) {
    switch (createMode) {
        case 0:
            return O_CREAT | O_EXCL;
        case 1:
            return O_CREAT | O_TRUNC;
        case 2:
            return 0;
        case 4:
            return O_TRUNC;
        default:
            return O_CREAT;
    }
}

// Keeps the name part of a temporary file within NAME_MAX by dropping bytes
// from the front of the suffix (its end holds the extension), never inside a
// UTF-8 sequence.
std::string fittingSuffix(const std::string& prefix, const std::string& suffix) {
    constexpr size_t numberRoom = 4;  // up to "1000"
    std::string_view name = prefix;
    // The prefix may contain folders, but NAME_MAX applies only to the last path component.
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.size() + numberRoom + suffix.size() <= NAME_MAX) return suffix;
    size_t room = NAME_MAX > name.size() + numberRoom ? NAME_MAX - name.size() - numberRoom : 0;
    // With a 200-byte name and a 60-byte suffix, NAME_MAX of 255 leaves room for 51 bytes, so cut
    // starts at 9. It then moves past continuation bytes, which have the form 10xxxxxx, to the
    // start of a character.
    size_t cut = suffix.size() - std::min(room, suffix.size());
    while (cut < suffix.size() && (static_cast<uint8_t>(suffix[cut]) & 0xC0) == 0x80) ++cut;
    return suffix.substr(cut);
}

}  // namespace

// The stream takes ownership of fd, which must already be open and stand at offset 0 to match the
// initial position_.
TJQFileStream::TJQFileStream(std::string path, int fd, bool utf8)
    : path_(std::move(path)), fd_(fd), buffer_(new uint8_t[bufferSize]) {
    setUtf8(utf8);
}

TJQFileStream::~TJQFileStream() { close(); }

std::unique_ptr<TJQFileStream> TJQFileStream::CreateForReading(const std::string& path, int /*shareOption*/,
                                                               bool utf8) {
    int fd = openRegular(path, O_RDONLY, 0);
    if (fd < 0) throw IOException("Could not open file %s for reading: %s", path, openFailureText(fd));
    return std::unique_ptr<TJQFileStream>(new TJQFileStream(path, fd, utf8));
}

std::unique_ptr<TJQFileStream> TJQFileStream::CreateForWriting(const std::string& path, bool forceDirectories,
                                                               int createMode, int /*shareOption*/, bool utf8) {
    if (forceDirectories) {
        if (createMode == 2 || createMode == 4)
            throw Exception(
                "Forcedirectories does not make sense in conjunction with create options that dictate that the "
                "file must exist");
        std::filesystem::path parent = std::filesystem::path(path).parent_path();
        std::error_code ec;
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        if (ec) throw IOException("Could not force directories during createWriting: %s", ec.message());
    }
    // Opened for reading too, so that a stream made for writing can also read its contents back.
    // The umask reduces the mode 0666.
    int fd = openRegular(path, O_RDWR | createModeFlags(createMode), 0666);
    if (fd < 0) throw IOException("Could not open file %s for writing: %s", path, openFailureText(fd));
    return std::unique_ptr<TJQFileStream>(new TJQFileStream(path, fd, utf8));
}

std::unique_ptr<TJQFileStream> TJQFileStream::CreateTemp(const std::string& directory, const std::string& prefix,
                                                         const std::string& suffix) {
    std::string dir = directory;
    if (dir.empty()) {
        std::error_code ec;
        dir = std::filesystem::temp_directory_path(ec).string();
        if (ec || dir.empty()) throw Exception("Could not get temp path");
    } else {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);  // a failure shows in the open below
    }
    if (dir.back() != '/') dir += '/';
    std::string tail = fittingSuffix(prefix, suffix);
    // The first try has no number: prefix "up" and suffix ".tmp" give "up.tmp", then "up1.tmp" and
    // so on to "up1000.tmp". O_EXCL makes sure a name is taken only if this call created the file.
    for (int n = 0; n <= 1000; ++n) {
        std::string name = dir + prefix + (n == 0 ? std::string() : std::to_string(n)) + tail;
        int fd = openRegular(name, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) return std::unique_ptr<TJQFileStream>(new TJQFileStream(name, fd, false));
        // Only a name already in use leads to the next number. Any other failure would probably
        // repeat for every name, so it is raised at once.
        if (fd == -1 && errno == EEXIST) continue;
        throw IOException("Could not open file %s for writing: %s", name, openFailureText(fd));
    }
    throw IOException("Could not get temp filename");
}

// Safe to call again, as the destructor does after an explicit close. Setting fd_ to -1 is what
// makes checkOpen raise from then on.
void TJQFileStream::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    dropBuffer();
}

void TJQFileStream::checkOpen() const {
    if (fd_ < 0) throw Exception("Cannot operate on a closed JQFileStream");
}

// Forgets the unread bytes without moving the system's file pointer. Callers that need the logical
// position must first allow for bufferedBytes().
void TJQFileStream::dropBuffer() { bufferPos_ = bufferEnd_ = 0; }

// Serves buffered bytes first and fetches the rest from the file. With 30 bytes buffered and 100
// wanted, it copies 30, refills the buffer, copies 70 more and leaves bufferPos_ at 70. A result
// below count is possible, notably at the end of the file, where it can be 0.
int64_t TJQFileStream::read(void* buffer, int64_t count) {
    checkOpen();
    if (count <= 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t total = std::min(count, bufferedBytes());
    std::memcpy(out, buffer_.get() + bufferPos_, static_cast<size_t>(total));
    bufferPos_ += total;
    auto systemRead = [this](void* to, int64_t n) {
        ssize_t got;
        do {
            got = ::read(fd_, to, static_cast<size_t>(n));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            // After a failure the position is no longer relied on; -1 stops seek from using its
            // shortcuts until an lseek succeeds.
            position_ = -1;
            throw IOException("Could not read file: %s", win32ErrorText(errno));
        }
        return static_cast<int64_t>(got);
    };
    if (count - total > bufferSize) {
        // Large reads go straight into the caller's buffer.
        dropBuffer();
        while (total < count) {
            int64_t got = systemRead(out + total, count - total);
            if (got == 0) break;
            total += got;
        }
    } else if (count > total) {
        dropBuffer();
        // Asks for a full buffer even when little is wanted, so that small reads that follow need
        // no system call. At the end of the file bufferEnd_ becomes 0 and nothing is copied.
        bufferEnd_ = systemRead(buffer_.get(), bufferSize);
        int64_t n = std::min(count - total, bufferEnd_);
        std::memcpy(out + total, buffer_.get(), static_cast<size_t>(n));
        bufferPos_ = n;
        total += n;
    }
    if (position_ >= 0) position_ += total;
    return total;
}

int64_t TJQFileStream::write(const void* buffer, int64_t count) {
    checkOpen();
    if (count <= 0) return 0;
    // After a refill of 8192 bytes of which 100 were used, the pointer is 8092 bytes too far on.
    // Without the step back, the data would land there.
    if (bufferedBytes() > 0) {
        // The file pointer stands at the buffer's end; write at the logical position.
        if (::lseek(fd_, -bufferedBytes(), SEEK_CUR) < 0) {
            position_ = -1;
            dropBuffer();
            throw IOException("Could not seek in file: %s", win32ErrorText(errno));
        }
    }
    // Bytes read earlier may no longer match the file once it is written to, so none are kept.
    dropBuffer();
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, in + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so it is reported as a full disk; retrying
            // could loop without end.
            int err = n < 0 ? errno : ENOSPC;
            position_ = -1;
            throw IOException("Could not write file: %s", win32ErrorText(err));
        }
        done += n;
    }
    if (position_ >= 0) position_ += done;
    return done;
}

int64_t TJQFileStream::size() {
    checkOpen();
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw IOException("Could not get file size: %s", win32ErrorText(errno));
    return st.st_size;
}

int64_t TJQFileStream::seek(SeekOrigin origin, int64_t offset) {
    checkOpen();
    if (origin == SeekOrigin::Current && position_ >= 0) {
        if (offset == 0) return position_;
        // Moves within the buffer need no system call. With bufferPos_ at 100 and bufferEnd_ at
        // 8192, offsets from -100 to 8091 stay inside.
        if ((offset > 0 && offset < bufferedBytes()) || (offset < 0 && -offset <= bufferPos_)) {
            bufferPos_ += offset;
            position_ += offset;
            return position_;
        }
    }
    int whence = SEEK_SET;
    if (origin == SeekOrigin::Current) {
        whence = SEEK_CUR;
        // lseek counts from the system's pointer, not the logical position. With 8092 bytes
        // unread, an offset of 10000 becomes 1908. This must happen before dropBuffer sets the
        // count to zero.
        offset -= bufferedBytes();
    } else if (origin == SeekOrigin::End) {
        whence = SEEK_END;
    }
    dropBuffer();
    off_t result = ::lseek(fd_, offset, whence);
    if (result < 0) {
        position_ = -1;
        throw IOException("Could not seek in file: %s", win32ErrorText(errno));
    }
    position_ = result;
    return position_;
}

// The size is taken once at the start: bytes appended during the read are left out, and if the
// file shrinks, the result is cut to what was actually read.
std::string TJQFileStream::readWholeFile() {
    int64_t total = size();
    if (total > maxWholeFile) throw IOException("File too large to read into memory");
    rewind();
    std::string bytes;
    if (total == 0) return bytes;
    bytes.resize(static_cast<size_t>(total));
    int64_t got = 0;
    while (got < total) {
        int64_t n = read(bytes.data() + got, total - got);
        if (n <= 0) break;
        got += n;
    }
    bytes.resize(static_cast<size_t>(got));
    return bytes;
}

std::string TJQFileStream::readAll() { return readWholeFile(); }

std::string TJQFileStream::readAllText() {
    std::string bytes = readWholeFile();
    if (utf8()) return wideToUtf8(utf8ToWide(bytes));
    return wideToUtf8(utf16LeToWide(bytes));
}

// The stream is a temporary, so the file is closed before the text is returned. A caller cannot
// tell an unreadable file from an empty one.
std::string TJQFileStream::readTextFile(const std::string& path, bool utf8) {
    try {
        return CreateForReading(path, 2, utf8)->readAllText();
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string TJQFileStream::readFile(const std::string& path) {
    try {
        return CreateForReading(path, 2, false)->readAll();
    } catch (const std::exception&) {
        return std::string();
    }
}

void loadFromFile(TStrList& list, const std::string& path, bool utf8) {
    addLines(list, TJQFileStream::readTextFile(path, utf8));
}

}  // namespace mosaro
