#pragma once
// The service's process log. SEVERE and FATAL lines reach a person as an
// event-log error entry while the service runs under a service manager, or
// as a "Service error" report on stderr in the foreground.
#include <string>

#include "logHandler.h"

namespace mosaro {

class TService;

class TVRXLog : public TLogHandler {
public:
    // service may be null (then every report goes to stderr).
    explicit TVRXLog(TService* service);
    const char* className() const noexcept override { return "TVRXLog"; }
    void showError(const std::string& text, bool continueAllowed) override;

    static std::string errorMessage(const std::string& applicationName, const std::string& text);

private:
    TService* service_;
};

}  // namespace mosaro
