/*
 * Writes a service status as one line of text and reads the two numbers back out of such a line.
 * Writer and reader agree only through the words "checkpoint=" and "waithint=", so a change to one
 * side needs the same change to the other. The state goes into the text for people to read and is
 * not parsed back.
 */
#include "serviceStatusText.h"

#include "integerText.h"
#include "jqFormat.h"

namespace mosaro {

namespace {

const char* stateWords(ServiceState s) {
    switch (s) {
        case ServiceState::stopped:
            return "stopped";
        case ServiceState::startPending:
            return "start pending";
        case ServiceState::stopPending:
            return "stop pending";
        case ServiceState::running:
            return "running";
        case ServiceState::continuePending:
            return "continue pending";
        case ServiceState::pausePending:
            return "pause pending";
        case ServiceState::paused:
            return "paused";
    }
    // Reached only by a value outside the enumeration, such as a number cast to ServiceState.
    return "unknown";
}

uint32_t numberAfter(std::string_view text, std::string_view key) {
    size_t at = text.find(key);
    if (at == std::string_view::npos) return 0;
    // The rest of the text is passed on uncut: for "checkpoint=3; waithint=30000" the parser gets
    // "3; waithint=30000".
    return integerOr0<uint32_t>(text.substr(at + key.size()), kLeadingInteger);
}

}  // namespace

std::string serviceStatusText(const ServiceStatus& status) {
    return jqFormat("%s; checkpoint=%u; waithint=%u", stateWords(status.state), status.checkPoint, status.waitHint);
}

void readServiceStatusText(std::string_view text, ServiceStatus& status) {
    status.checkPoint = numberAfter(text, "checkpoint=");
    status.waitHint = numberAfter(text, "waithint=");
}

}  // namespace mosaro
