/*
 * Closes the owned descriptor on destruction, on move assignment and on replacement, all through
 * one function that skips negative values.
 */
#include "fileHandle.h"

#include <unistd.h>

namespace mosaro {

FileHandle::~FileHandle() { reset(); }

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
}

void FileHandle::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

}  // namespace mosaro
