#pragma once
// Operating-system error checks. Win32Exception keeps the system's class name
// (callers catch it) but carries the errno value, so callers decide by code,
// never by the English text.
#include <string>

#include "exceptions.h"

namespace mosaro {

class Win32Exception : public Exception {
public:
    Win32Exception(int code, std::string message) : Exception(std::move(message)), code_(code) {}
    explicit Win32Exception(int code);  // message = win32ErrorText(code)
    const char* className() const noexcept override { return "Win32Exception"; }
    int code() const noexcept { return code_; }

private:
    int code_;
};

// The system's message for an errno value.
std::string win32ErrorText(int code);
// win32ErrorText of the calling thread's errno.
std::string lastErrorText();

// Raise Win32Exception with the current errno when ok is false.
void win32Check(bool ok);
// Returns the descriptor; raises with the current errno when it is negative.
int win32CheckHandle(int fd);
// Raises with the code's message when the code is not 0 (for calls that
// return an errno value, such as the pthread family).
void win32CheckCode(int code);

}  // namespace mosaro
