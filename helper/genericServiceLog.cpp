/*
 * Writes error reports to the system log and ends the process when continuing is not allowed.
 */
#include "genericServiceLog.h"

#include "serviceApplication.h"

namespace mosaro {

TGenericServiceLog::TGenericServiceLog(TService* service) : service_(service) { hookUnhandledExceptions(); }

void TGenericServiceLog::showError(const std::string& text, bool continueAllowed) {
    if (text.find("OutOfResources") != std::string::npos) return;
    // exchange tests and sets in one step, so two threads cannot both pass.
    if (reporting_.exchange(true)) return;  // a report from inside a report
    writeSystemLogError(service_ ? service_->name() : applicationName(), text);
    reporting_ = false;
    if (!continueAllowed) terminateApplication();
}

}  // namespace mosaro
