/*
 * Keeps the record that ties a service's status to one exact process. Writers replace the record
 * as a whole by rename, so a reader meets the old line or the new one, never a part. Because the
 * system reuses pids, a recorded process counts as alive only if its start time in /proc still
 * equals the recorded one.
 */
#include "pidFileState.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "exceptions.h"
#include "integerText.h"

namespace mosaro {

std::optional<PidFileState> readPidFileState(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    int state = 0;
    PidFileState st;
    if (!(in >> state >> st.pid >> st.startTime >> st.status.checkPoint >> st.status.waitHint)) return std::nullopt;
    // The range is checked before the cast to ServiceState. A pid of 0 or less is refused because
    // kill() would take it for a process group.
    if (state < 1 || state > 7 || st.pid <= 0) return std::nullopt;
    st.status.state = static_cast<ServiceState>(state);
    return st;
}

void writePidFileState(const std::string& path, const PidFileState& state) {
    std::string text = jqFormat("%d %d %u %u %u\n", static_cast<int>(state.status.state), state.pid, state.startTime,
                                state.status.checkPoint, state.status.waitHint);
    std::string tmp = jqFormat("%s.%d.tmp", path, static_cast<int>(getpid()));
    ::unlink(tmp.c_str());  // never write through anything left under that name
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw IOException(jqFormat("Cannot write %s: %s", tmp, std::strerror(errno)));
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close runs even after a failed write, and its own error counts, since a write error may show
    // up only there.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        throw IOException(jqFormat("Cannot write %s: %s", path, std::strerror(e)));
    }
}

std::optional<uint64_t> processStartTime(pid_t pid) {
    std::ifstream in(jqFormat("/proc/%d/stat", static_cast<int>(pid)));
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks and parentheses: fields start after the last ")".
    size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // For "812 (a b) S 1 ..." the first word after the bracket is S, field 3. A line that ends
    // early leaves start at 0 and gives no result.
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    char state = 0;
    uint64_t start = 0;
    // Field 3 is the state, field 22 the start time.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 3) state = field.empty() ? 0 : field[0];
        if (i == 22) start = integerOr0<uint64_t>(field, kLeadingInteger);
    }
    if (state == 0 || state == 'Z' || state == 'X' || start == 0) return std::nullopt;
    return start;
}

bool isSameLiveProcess(pid_t pid, uint64_t startTime) {
    if (pid <= 0) return false;
    // Signal 0 only tests: EPERM means the process exists but belongs to another user.
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    std::optional<uint64_t> now = processStartTime(pid);
    return now && *now == startTime;
}

}  // namespace mosaro
