/*
 * Reports serious errors of the service to a person, through the service's own message log or as
 * plain text on stderr, and ends the application when the error does not allow it to go on.
 */
#include "vrxLog.h"

#include <unistd.h>

#include "serviceApplication.h"

namespace mosaro {

TVRXLog::TVRXLog(TService* service) : service_(service) {
    hookUnhandledExceptions();
    TServiceApplication* app = serviceApplication();
    setTerminalCopy(!app || !app->startedByServiceManager());
}

std::string TVRXLog::errorMessage(const std::string& applicationName, const std::string& text) {
    return jqFormat(
        "%s encountered the following error: \r\n\r\n%s\r\n\r\nPlease make a note of this error, you may need it "
        "when contacting technical support",
        applicationName, text);
}

void TVRXLog::showError(const std::string& text, bool continueAllowed) {
    std::string message = errorMessage(applicationName(), text);
    TServiceApplication* app = serviceApplication();
    // Without a service object, or in foreground mode, the report goes to stderr.
    if (service_ && !(app && app->foregroundMode())) {
        service_->logMessage(message);
    } else {
        // The box of a console run: its title, then the text, on stderr.
        std::string plain;
        // errorMessage uses CR LF line ends, of which the terminal gets only the LF.
        for (char c : errorMessage(applicationName(), terminalText(text)))
            if (c != '\r') plain += c;
        std::string report = "Service error\n" + plain + "\n";
        (void)!::write(STDERR_FILENO, report.data(), report.size());
    }
    // Comes last, so that the report is out before the process ends.
    if (!continueAllowed) terminateApplication();
}

}  // namespace mosaro
