/*
 * Runs services as detached processes from unit files on disk, with a lock file and a state file
 * per service as the shared record. A start takes the lock, checks that nothing runs, prepares
 * identity, environment and descriptors, then forks twice and talks to the new process over two
 * pipes: its pid comes up, a go byte goes down, and an errno comes up if the exec fails. From then
 * on the service replaces its own state file, and queries combine that file with a check that the
 * recorded process still lives. A stop only sends SIGTERM under the same lock.
 */
#include "pidFileServiceManager.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "exceptions.h"
#include "fileHandle.h"
#include "pidFileState.h"
#include "serviceErrors.h"

extern char** environ;

namespace mosaro {

namespace {

namespace fs = std::filesystem;

std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : fallback;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EOSError(serviceError::doesNotExist);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces path with text through a temporary file in the same folder.
void replaceFile(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so the test below also sees a write that fails only at the
        // flush, such as on a full disk.
        out.close();
        if (!out) throw IOException(jqFormat("Cannot write %s", tmp));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        throw IOException(jqFormat("Cannot replace %s: %s", path, std::strerror(e)));
    }
}

// Serialises start and stop of one service between controllers.
class ServiceLock {
public:
    // The flock belongs to the open file description, which forked children share. O_CLOEXEC ends
    // the service's share at its exec; without it the running service would keep the lock and a
    // later stop would time out.
    explicit ServiceLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644)) {
        if (fd_.get() < 0) throw IOException(jqFormat("Cannot open %s: %s", path, std::strerror(errno)));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                throw IOException(jqFormat("Cannot lock %s: %s", path, std::strerror(errno)));
            if (std::chrono::steady_clock::now() > deadline) throw EOSError(serviceError::requestTimeout);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    FileHandle fd_;
};

// Fills exactly n bytes, going on after short reads and interrupted calls. The result is false on
// timeout, error and end of file alike, and start() depends on end of file giving false. The
// timeout applies to each wait, not to the whole call.
bool readAll(int fd, void* buf, size_t n, int timeoutMs) {
    char* p = static_cast<char*>(buf);
    size_t got = 0;
    while (got < n) {
        pollfd pfd{fd, POLLIN, 0};
        int r = ::poll(&pfd, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        ssize_t k = ::read(fd, p + got, n - got);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        got += static_cast<size_t>(k);
    }
    return true;
}

// Who the service runs as, resolved before the fork (the child may only make
// plain system calls).
struct Identity {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string home;
    std::string user;
};

Identity resolveIdentity(const ServiceUnit& unit) {
    Identity id;
    if (unit.user.empty()) return id;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwnam_r(unit.user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
        throw EOSError(serviceError::logonFailure);
    id.uid = pw.pw_uid;
    id.gid = pw.pw_gid;
    id.home = pw.pw_dir ? pw.pw_dir : "/";
    id.user = unit.user;
    if (!unit.group.empty()) {
        group gr{};
        group* g = nullptr;
        std::vector<char> gbuf(16384);
        if (getgrnam_r(unit.group.c_str(), &gr, gbuf.data(), gbuf.size(), &g) != 0 || !g)
            throw EOSError(serviceError::logonFailure);
        id.gid = gr.gr_gid;
    }
    if (id.uid == ::geteuid() && id.gid == ::getegid()) return id;
    if (::geteuid() != 0) throw EOSError(serviceError::accessDenied);
    // getgrouplist takes the room in n and puts the count there. With 70 groups the first call
    // fails and sets n to 70, and the second fills the enlarged list. The last resize trims the
    // list when fewer than 64 were found.
    int n = 64;
    id.groups.resize(n);
    if (getgrouplist(unit.user.c_str(), id.gid, id.groups.data(), &n) < 0) {
        id.groups.resize(n);
        getgrouplist(unit.user.c_str(), id.gid, id.groups.data(), &n);
    }
    id.groups.resize(n);
    id.change = true;
    return id;
}

std::vector<std::string> serviceEnvironment(const ServiceUnit& unit, const Identity& id, const std::string& statePath) {
    std::vector<std::string> env;
    // These describe the calling process, such as its own state file or systemd sockets, and would
    // mislead the service if inherited.
    auto dropped = [](std::string_view e) {
        for (std::string_view k : {"MOSARO_SERVICE_MODE=", "MOSARO_SERVICE_STATE_FILE=", "NOTIFY_SOCKET=",
                                   "LISTEN_PID=", "LISTEN_FDS=", "LISTEN_FDNAMES="})
            if (e.substr(0, k.size()) == k) return true;
        if (e.substr(0, 5) == "HOME=" || e.substr(0, 5) == "USER=" || e.substr(0, 8) == "LOGNAME=") return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!dropped(*e)) env.emplace_back(*e);
    // A variable set by the unit replaces an inherited one.
    for (const auto& [k, v] : unit.environment) {
        // The = belongs to the prefix so that only the exact name matches: a unit's PATH removes
        // PATH=/bin but leaves PATHEXT=x.
        std::string prefix = k + "=";
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
        if (k != "MOSARO_SERVICE_MODE") env.push_back(prefix + v);
    }
    env.push_back("MOSARO_SERVICE_MODE=pidfile");
    env.push_back("MOSARO_SERVICE_STATE_FILE=" + statePath);
    if (id.change) {
        env.push_back("HOME=" + id.home);
        env.push_back("USER=" + id.user);
        env.push_back("LOGNAME=" + id.user);
    } else if (const passwd* pw = ::getpwuid(::geteuid())) {
        if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
        env.push_back(std::string("USER=") + pw->pw_name);
    }
    return env;
}

// The pointers lead into the strings of v, so v must outlive the result and stay unchanged. The
// closing null is the end mark that execve needs.
std::vector<char*> cStrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (std::string& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Sends the errno up the pipe, where start() turns it into a service error. _exit skips the exit
// handlers and stream buffers copied from the parent.
[[noreturn]] void childFail(int fd, int err) {
    (void)!::write(fd, &err, sizeof err);
    ::_exit(127);
}

}  // namespace

PidFileServiceManager::PidFileServiceManager()
    : PidFileServiceManager(envOr("MOSARO_SERVICE_DIR", "/etc/mosaro4/services"),
                            envOr("MOSARO_SERVICE_RUNDIR", "/run/mosaro4")) {}

PidFileServiceManager::PidFileServiceManager(std::string serviceDir, std::string runDir)
    : serviceDir_(std::move(serviceDir)), runDir_(std::move(runDir)) {}

std::string PidFileServiceManager::unitPath(const std::string& name) const {
    return serviceDir_ + "/" + serviceUnitFileName(name);
}
// The service replaces its state file itself, as its own user, so the file
// lives in a folder of the service's own inside the root-owned run folder.
std::string PidFileServiceManager::statePath(const std::string& name) const { return runDir_ + "/" + name + "/state"; }
std::string PidFileServiceManager::outputPath(const std::string& name) const { return runDir_ + "/" + name + ".out"; }

void PidFileServiceManager::checkInstalled(const std::string& name) {
    if (!isValidServiceName(name) || !fs::is_regular_file(unitPath(name))) throw EOSError(serviceError::doesNotExist);
}

bool PidFileServiceManager::exists(const std::string& name) {
    return isValidServiceName(name) && fs::is_regular_file(unitPath(name));
}

// A missing record, a stopped one and one whose process is gone all give a default status, which
// start() takes as stopped. No lock is taken here, since start() and stop() call this while
// holding theirs.
ServiceStatus PidFileServiceManager::query(const std::string& name) {
    checkInstalled(name);
    std::optional<PidFileState> st = readPidFileState(statePath(name));
    if (!st || st->status.state == ServiceState::stopped || !isSameLiveProcess(st->pid, st->startTime))
        return ServiceStatus{};
    return st->status;
}

int PidFileServiceManager::mainPid(const std::string& name) {
    if (!exists(name)) return 0;
    std::optional<PidFileState> st = readPidFileState(statePath(name));
    if (!st || st->status.state == ServiceState::stopped || !isSameLiveProcess(st->pid, st->startTime)) return 0;
    return st->pid;
}

namespace {

void prepareStateFolder(const std::string& stateDir, const Identity& id) {
    if (::mkdir(stateDir.c_str(), 0755) != 0 && errno != EEXIST)
        throw IOException(jqFormat("Cannot create %s: %s", stateDir, std::strerror(errno)));
    struct stat sd {};
    // lstat looks at the entry itself, so a symbolic link is refused even if it leads to a folder.
    if (::lstat(stateDir.c_str(), &sd) != 0 || !S_ISDIR(sd.st_mode))
        throw IOException(jqFormat("%s is not a folder", stateDir));
    uid_t owner = id.change ? id.uid : ::geteuid();
    gid_t ownerGroup = id.change ? id.gid : ::getegid();
    if ((sd.st_uid != owner || sd.st_gid != ownerGroup) && ::chown(stateDir.c_str(), owner, ownerGroup) != 0)
        throw IOException(jqFormat("Cannot hand %s to the service's user: %s", stateDir, std::strerror(errno)));
}

struct ChildDescriptors {
    int null, output, upWrite, goRead;
};

// The forked child: forks again so the service is no child of ours, reports
// the grandchild's pid, waits for the go byte, then becomes the service.
// Only plain system calls here: the parent may have threads.
[[noreturn]] void runServiceChild(const ChildDescriptors& fds, int nice, const Identity& id,
                                  const std::vector<char*>& argv, const std::vector<char*>& envp) {
    ::setsid();
    pid_t second = ::fork();
    // The first child leaves at once so that start() can reap it. The second is in the new session
    // without leading it, so it does not pick up a controlling terminal by opening one.
    if (second != 0) ::_exit(second < 0 ? 1 : 0);
    int w = fds.upWrite;
    pid_t self = ::getpid();
    if (::write(w, &self, sizeof self) != sizeof self) ::_exit(127);
    char c;
    // End of file here means that the parent gave up before the go byte, so nothing is started.
    if (::read(fds.goRead, &c, 1) != 1) ::_exit(127);
    // A signal mask and ignored signals outlive execve. A caller that blocks SIGTERM would
    // otherwise hand that on to the service.
    sigset_t all;
    sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    // dup2 clears close-on-exec on the copies, so these three stay open through the exec while the
    // originals close.
    if (::dup2(fds.null, 0) < 0 || ::dup2(fds.output, 1) < 0 || ::dup2(fds.output, 2) < 0) childFail(w, errno);
    // Done before the user switch, because a negative nice value needs privileges. A failure is
    // ignored.
    if (nice != 0) ::setpriority(PRIO_PROCESS, 0, nice);
    if (id.change) {
        // The user goes last: after setuid the process would no longer have the right to change
        // its groups.
        if (::setgroups(id.groups.size(), id.groups.data()) != 0 || ::setgid(id.gid) != 0 || ::setuid(id.uid) != 0)
            childFail(w, errno);
    }
    if (::chdir("/") != 0) childFail(w, errno);
    ::umask(027);
    ::execve(argv[0], argv.data(), envp.data());
    childFail(w, errno);
}

}  // namespace

ServiceStatus PidFileServiceManager::start(const std::string& name) {
    checkInstalled(name);
    ServiceUnit unit = parseServiceUnit(readFile(unitPath(name)));
    std::error_code ec;
    fs::create_directories(runDir_, ec);
    ServiceLock lock(runDir_ + "/" + name + ".lock");
    // Must come after the lock, or two controllers could both find the service stopped and start
    // it twice.
    if (query(name).state != ServiceState::stopped) throw EOSError(serviceError::alreadyRunning);

    Identity id = resolveIdentity(unit);
    prepareStateFolder(runDir_ + "/" + name, id);
    // Whatever allocates memory is built before the fork, as the child must not touch the heap.
    // argv and envp point into args and env.
    std::vector<std::string> args = unit.execStart;
    std::vector<std::string> env = serviceEnvironment(unit, id, statePath(name));
    std::vector<char*> argv = cStrings(args);
    std::vector<char*> envp = cStrings(env);
    std::string out = outputPath(name);

    FileHandle nullFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    FileHandle outFd(::open(out.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640));
    if (nullFd.get() < 0 || outFd.get() < 0)
        throw IOException(jqFormat("Cannot open %s: %s", out, std::strerror(errno)));
    int up[2], go[2];
    if (::pipe2(up, O_CLOEXEC) != 0) throw IOException("Cannot create a pipe");
    FileHandle upRead(up[0]), upWrite(up[1]);
    if (::pipe2(go, O_CLOEXEC) != 0) throw IOException("Cannot create a pipe");
    FileHandle goRead(go[0]), goWrite(go[1]);

    pid_t first = ::fork();
    if (first < 0) throw IOException(jqFormat("Cannot start %s: %s", name, std::strerror(errno)));
    // The child must drop its own goWrite, or its read would never see end of file if the parent
    // goes away.
    if (first == 0) {
        ::close(upRead.get());
        ::close(goWrite.get());
        runServiceChild({nullFd.get(), outFd.get(), upWrite.get(), goRead.get()}, unit.nice, id, argv, envp);
    }
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    // With the parent's own write end open, the last readAll would never meet end of file and
    // would wait its full 10 seconds.
    upWrite.reset();
    goRead.reset();
    pid_t child = 0;
    if (!readAll(upRead.get(), &child, sizeof child, 10000) || child <= 0)
        throw IOException(jqFormat("Cannot start %s: the service process did not start", name));
    // The child is still waiting for the go byte, and exec changes neither pid nor start time, so
    // this pair identifies the service for its whole life.
    std::optional<uint64_t> startTime = processStartTime(child);
    if (!startTime) throw IOException(jqFormat("Cannot start %s: the service process ended at once", name));
    PidFileState st;
    st.status.state = ServiceState::startPending;
    st.pid = child;
    st.startTime = *startTime;
    // Written before the go byte: later it could overwrite a newer state that the service has
    // already published.
    writePidFileState(statePath(name), st);
    char goByte = 'g';
    if (::write(goWrite.get(), &goByte, 1) != 1) ::kill(child, SIGKILL);
    goWrite.reset();
    int err = 0;
    // A full errno here means that the start failed; ENOENT for a missing program becomes
    // fileNotFound, for example. After a good exec the pipe has closed itself, readAll returns
    // false and control goes on to query().
    if (readAll(upRead.get(), &err, sizeof err, 10000)) {
        st.status.state = ServiceState::stopped;
        writePidFileState(statePath(name), st);
        throw EOSError(err == ENOENT                   ? serviceError::fileNotFound
                       : err == EACCES || err == EPERM ? serviceError::accessDenied
                                                       : serviceError::processAborted);
    }
    return query(name);
}

// Returns right after the signal without waiting for the end, so the status may still show the
// service as running; callers learn of the end through query().
ServiceStatus PidFileServiceManager::stop(const std::string& name) {
    checkInstalled(name);
    std::error_code ec;
    fs::create_directories(runDir_, ec);
    ServiceLock lock(runDir_ + "/" + name + ".lock");
    std::optional<PidFileState> st = readPidFileState(statePath(name));
    if (!st || st->status.state == ServiceState::stopped || !isSameLiveProcess(st->pid, st->startTime))
        throw EOSError(serviceError::notActive);
    if (::kill(st->pid, SIGTERM) != 0) {
        if (errno == ESRCH) throw EOSError(serviceError::notActive);
        throw EOSError(serviceError::accessDenied);
    }
    return query(name);
}

void PidFileServiceManager::setDescription(const std::string& name, const std::string& text) {
    checkInstalled(name);
    replaceFile(unitPath(name), withUnitDescription(readFile(unitPath(name)), text));
}

void PidFileServiceManager::install(const ServiceUnitDefinition& unit) {
    // Comes first, so that an invalid definition leaves nothing on disk.
    std::string text = serviceUnitText(unit);  // validates
    std::error_code ec;
    fs::create_directories(serviceDir_, ec);
    std::string path = unitPath(unit.name);
    int e = createNewUnitFile(path, jqFormat("%s.%d.new", path, static_cast<int>(::getpid())), text);
    if (e == EEXIST) throw EOSError(serviceError::alreadyExists);
    if (e != 0) throw IOException(jqFormat("Cannot write %s: %s", path, std::strerror(e)));
}

// Does not stop the service. While the recorded process lives, its state file and folder are kept;
// rmdir removes the folder only when it is empty.
void PidFileServiceManager::uninstall(const std::string& name) {
    checkInstalled(name);
    if (::unlink(unitPath(name).c_str()) != 0)
        throw IOException(jqFormat("Cannot delete %s: %s", unitPath(name), std::strerror(errno)));
    std::optional<PidFileState> st = readPidFileState(statePath(name));
    if (!st || !isSameLiveProcess(st->pid, st->startTime)) {
        ::unlink(statePath(name).c_str());
        ::rmdir((runDir_ + "/" + name).c_str());
    }
}

}  // namespace mosaro
