#include "win32Error.h"

#include <cerrno>
#include <cstring>

namespace mosaro {

Win32Exception::Win32Exception(int code) : Win32Exception(code, win32ErrorText(code)) {}

std::string win32ErrorText(int code) {
    char buffer[1024];
    // GNU strerror_r: returns a pointer to the text, not always into buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}

std::string lastErrorText() { return win32ErrorText(errno); }

void win32Check(bool ok) {
    if (!ok) throw Win32Exception(errno);
}

int win32CheckHandle(int fd) {
    if (fd < 0) throw Win32Exception(errno);
    return fd;
}

void win32CheckCode(int code) {
    if (code != 0) throw Win32Exception(code);
}

}  // namespace mosaro
