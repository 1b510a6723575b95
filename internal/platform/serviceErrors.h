#pragma once
// The error codes the service managers answer with, and their fixed texts.
// Callers decide by code(); the texts are the ones administrators know from
// the system's earlier platform.
#include <string>

#include "exceptions.h"

namespace mosaro {

namespace serviceError {
constexpr int fileNotFound = 2;
constexpr int accessDenied = 5;
constexpr int invalidName = 123;
constexpr int requestTimeout = 1053;
constexpr int alreadyRunning = 1056;
constexpr int doesNotExist = 1060;
constexpr int notActive = 1062;
constexpr int notStartedByManager = 1063;
constexpr int logonFailure = 1069;
constexpr int alreadyExists = 1073;
constexpr int processAborted = 1067;
}  // namespace serviceError

// The text for a code, without a trailing line break; unknown codes get
// "Unknown error <code>".
std::string serviceErrorText(int code);

// The platform's last-error exception: "Win32 Error.  Code: %d.\n%s".
class EOSError : public Exception {
public:
    explicit EOSError(int code);
    EOSError(int code, const std::string& text);
    int code() const noexcept { return code_; }
    const char* className() const noexcept override { return "EOSError"; }

private:
    int code_;
};

}  // namespace mosaro
