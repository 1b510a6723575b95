#pragma once
// Sending files to a connection straight from the file (sendfile), with
// 64-bit sizes throughout.
#include <cstdint>
#include <string>

namespace mosaro {

class TIdTCPServerConnection;

// The size of a regular file; IOException when it cannot be opened.
std::int64_t fileSizeByName(const std::string& path);
// Sends the whole file; "File \"%s\" not found" when the name is no
// regular file. Returns the bytes sent.
std::int64_t writeFileByName(TIdTCPServerConnection& connection, const std::string& path);

// An open read-only file descriptor, closed with the object.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& o) noexcept : fd_(o.release()) {}
    FileHandle& operator=(FileHandle&& o) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_ = -1;
};

// Opens a regular file for reading (close-on-exec); an invalid handle when
// it is missing or no regular file. size receives its length.
FileHandle openRegularFile(const std::string& path, std::int64_t& size);

}  // namespace mosaro
