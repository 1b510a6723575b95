/*
 * Holds the fixed text of each error code and builds the message of EOSError from code and text.
 * The constructor that takes only a code looks its text up and hands both to the other one, so the
 * two produce the same message form.
 */
#include "serviceErrors.h"

#include <string_view>

namespace mosaro {

namespace {

struct ErrorText {
    int code;
    std::string_view text;
};

// A code added to the header needs a row here as well, or its text becomes "Unknown error" with
// the number. The order of the rows does not matter to the search.
constexpr ErrorText errorTexts[] = {
    {serviceError::fileNotFound, "The system cannot find the file specified."},
    {serviceError::accessDenied, "Access is denied."},
    {serviceError::invalidName, "The filename, directory name, or volume label syntax is incorrect."},
    {serviceError::requestTimeout, "The service did not respond to the start or control request in a timely fashion."},
    {serviceError::alreadyRunning, "An instance of the service is already running."},
    {serviceError::doesNotExist, "The specified service does not exist as an installed service."},
    {serviceError::notActive, "The service has not been started."},
    {serviceError::notStartedByManager, "The service process could not connect to the service controller."},
    {serviceError::processAborted, "The process terminated unexpectedly."},
    {serviceError::logonFailure, "The service did not start due to a logon failure."},
    {serviceError::alreadyExists, "The specified service already exists."},
};

}  // namespace

std::string serviceErrorText(int code) {
    for (const ErrorText& e : errorTexts)
        if (e.code == code) return std::string(e.text);
    return jqFormat("Unknown error %d", code);
}

// EOSError(1062) reads "Win32 Error.  Code: 1062.", then on a new line "The service has not been
// started."
EOSError::EOSError(int code) : EOSError(code, serviceErrorText(code)) {}

EOSError::EOSError(int code, const std::string& text)
    : Exception(jqFormat("Win32 Error.  Code: %d.\n%s", code, text)), code_(code) {}

}  // namespace mosaro
