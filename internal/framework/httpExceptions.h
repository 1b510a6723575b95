#pragma once
// Failures of the HTTP client: the message carries the detail, summary a
// short text for people, statusCode the HTTP status (0 when none).
#include <string>

#include "exceptions.h"

namespace mosaro {

class HttpException : public IOException {
public:
    HttpException(std::string message, std::string summary, int statusCode)
        : IOException(std::move(message)), summary_(std::move(summary)), statusCode_(statusCode) {}
    const std::string& summary() const noexcept { return summary_; }
    int statusCode() const noexcept { return statusCode_; }
    const char* className() const noexcept override { return "HttpException"; }

private:
    std::string summary_;
    int statusCode_;
};

MOSARO_EXCEPTION_CLASS(HTTPAbortedException, HttpException);
MOSARO_EXCEPTION_CLASS(HTTPConnectException, HttpException);

class HTTPNotModifiedException : public HttpException {
public:
    explicit HTTPNotModifiedException(std::string message) : HttpException(std::move(message), "", 304) {}
    const char* className() const noexcept override { return "HTTPNotModifiedException"; }
};

// A URL fit for messages and logs: user-info and query removed.
std::string urlForMessages(const std::string& url);

}  // namespace mosaro
