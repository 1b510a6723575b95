#pragma once
// The helper's process log. The helper has no desktop: SEVERE and FATAL
// lines go to the system log under the service's name (with a copy on
// stderr for the journal), never to a window; FATAL then ends the process
// with exit code 1.
#include <atomic>
#include <string>

#include "logHandler.h"

namespace mosaro {

class TService;

class TGenericServiceLog : public TLogHandler {
public:
    // service may be null (foreground run).
    explicit TGenericServiceLog(TService* service);
    const char* className() const noexcept override { return "TGenericServiceLog"; }
    void showError(const std::string& text, bool continueAllowed) override;

private:
    TService* service_;
    std::atomic<bool> reporting_{false};
};

}  // namespace mosaro
