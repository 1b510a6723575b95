#pragma once
// An owned file descriptor, closed with the object, so error paths need no
// hand-written close.
namespace mosaro {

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
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    // Closes the descriptor now.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

}  // namespace mosaro
