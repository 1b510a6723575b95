/*
 * Passes a service's status on to whatever started it, as a datagram to a notification socket or
 * as a state file. takeServiceModeFromEnvironment reads the start-up variables once and picks the
 * matching reporter; a second call would find them gone. Delivery is best effort in both
 * reporters: a failed send or a failed write of the state file does not stop the service.
 */
#include "serviceStatusReporter.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "jqFormat.h"
#include "pidFileState.h"
#include "serviceStatusText.h"

namespace mosaro {

SdNotifyStatusReporter::SdNotifyStatusReporter(std::string socketPath) : socketPath_(std::move(socketPath)) {}

std::string SdNotifyStatusReporter::message(const ServiceStatus& status) {
    std::string m;
    if (status.state == ServiceState::running) m += "READY=1\n";
    if (status.state == ServiceState::stopPending) m += "STOPPING=1\n";
    m += "STATUS=" + serviceStatusText(status) + "\n";
    // The hint is in milliseconds and the message wants microseconds: 30000 becomes 30000000. The
    // cast comes before the multiplication because hints above 4294967 ms would overflow 32 bits.
    if ((status.state == ServiceState::startPending || status.state == ServiceState::stopPending) &&
        status.waitHint > 0)
        m += jqFormat("EXTEND_TIMEOUT_USEC=%u\n", static_cast<uint64_t>(status.waitHint) * 1000u);
    return m;
}

void SdNotifyStatusReporter::report(const ServiceStatus& status) {
    // The path must leave room for its closing zero byte in sun_path, which also keeps the copy
    // below within the array.
    if (socketPath_.empty() || socketPath_.size() >= sizeof(sockaddr_un::sun_path)) return;
    if (socketPath_[0] != '/' && socketPath_[0] != '@') return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath_.data(), socketPath_.size());
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath_.size());
    // An abstract name starts with a zero byte in place of "@", and its length must cover the name
    // alone, since further zero bytes would belong to it. A file path counts its closing zero:
    // "/run/a" adds 7 bytes to the offset, "@ab" adds 3.
    if (socketPath_[0] == '@')
        addr.sun_path[0] = '\0';
    else
        ++len;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    std::string m = message(status);
    // Best effort, as the manager's own notification call is.
    (void)::sendto(fd, m.data(), m.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), len);
    ::close(fd);
}

PidFileStatusReporter::PidFileStatusReporter(std::string statePath) : statePath_(std::move(statePath)) {}

void PidFileStatusReporter::report(const ServiceStatus& status) {
    PidFileState st;
    st.status = status;
    st.pid = ::getpid();
    // A start time that cannot be read is stored as 0.
    st.startTime = processStartTime(st.pid).value_or(0);
    try {
        writePidFileState(statePath_, st);
    } catch (const std::exception&) {
        // The controller then sees the process alive in its last written state.
    }
}

ServiceModeInfo takeServiceModeFromEnvironment() {
    auto take = [](const char* name) {
        const char* v = std::getenv(name);
        // Copied before the variable is removed, as the pointer from getenv may not outlive that.
        std::string s = v ? v : "";
        ::unsetenv(name);
        return s;
    };
    ServiceModeInfo info;
    info.mode = take("MOSARO_SERVICE_MODE");
    // Both variables are taken before the choice, so the one that is not used leaves the
    // environment too.
    std::string socket = take("NOTIFY_SOCKET");
    std::string stateFile = take("MOSARO_SERVICE_STATE_FILE");
    // A mode without a usable state file or socket still counts as service mode for the caller:
    // info.mode stays set and only the reports go nowhere.
    if (info.mode == "pidfile" && !stateFile.empty())
        info.reporter = std::make_unique<PidFileStatusReporter>(stateFile);
    else if (!info.mode.empty() && !socket.empty())
        info.reporter = std::make_unique<SdNotifyStatusReporter>(socket);
    else
        info.reporter = std::make_unique<NullStatusReporter>();
    return info;
}

}  // namespace mosaro
