/*
 * Gives each test a private installation in the temp folder and runs programs there as child
 * processes. The constructor prepares folders, key file, port and environment; a test may then
 * change env or launcher and write settings, which must happen before a launch because
 * launchProgram() hands them to the child. The child's output goes to files below dir, and the
 * waiting methods poll the logs or the child's state up to a time limit. Started children are
 * remembered so that the destructor can kill those still running before it deletes the folder.
 */
#include "serviceRunner.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace mosaro::e2e {

namespace fs = std::filesystem;

namespace {

// An absent file gives an empty string, so output can be asked for before the program has created
// it.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string logsIn(const fs::path& folder) {
    std::vector<fs::path> files;
    // With the error code a missing folder yields no files instead of an exception. Subfolders are
    // not entered, so logText() leaves out logs/helper.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    std::string text;
    for (const fs::path& f : files) text += readAll(f);
    return text;
}

}  // namespace

std::string programPath() { return std::string(MOSARO_BIN_DIR) + "/Mosaro4"; }

// The zeroed address asks for port 0, so the kernel picks a free one, which getsockname() reads
// back. The socket is closed so that the service can bind that port.
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool appearInOrder(const std::string& text, const std::vector<std::string>& parts, std::string* missing) {
    size_t at = 0;
    // Searching resumes behind each match: in "abcab" the parts b, a are found at 1 and 3, whereas
    // c, c fails at the second c.
    for (const std::string& p : parts) {
        size_t found = text.find(p, at);
        if (found == std::string::npos) {
            if (missing) *missing = p;
            return false;
        }
        at = found + p.size();
    }
    return true;
}

ServiceInstallation::ServiceInstallation() {
    static int counter = 0;
    // The process id separates test programs running at once, the counter the installations within
    // one.
    dir = fs::temp_directory_path() / ("mosaro-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(dir);
    settingsDir = dir / "appdata" / "Ardentis Mosaro";
    root = dir / "root";
    fs::create_directories(settingsDir);
    fs::create_directories(root);
    {
        std::ofstream key(dir / "settings.key");
        key << "TestKeyOf22Characters!\n";
    }
    ::chmod((dir / "settings.key").c_str(), 0600);
    port = freePort();
    env["MOSARO_APPDATA"] = (dir / "appdata").string();
    env["MOSARO_SETTINGS_KEY_FILE"] = (dir / "settings.key").string();
}

ServiceInstallation::~ServiceInstallation() {
    for (pid_t p : children_) {
        if (::kill(p, 0) == 0) ::kill(p, SIGKILL);
        int st;
        ::waitpid(p, &st, WNOHANG);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void ServiceInstallation::writeSettings(const std::string& extra) {
    // extra follows the Port line, so keys in it without a section heading of their own belong to
    // [Server Options].
    std::ofstream out(settingsDir / "Mosaro4.ini");
    out << "[Paths]\nVRXRoot=" << root.string() << "\n"
        << "[Server Options]\nPort=" << port << "\n"
        << extra;
}

std::string ServiceInstallation::logText() const { return logsIn(settingsDir / "logs"); }

std::string ServiceInstallation::helperLogText() const { return logsIn(settingsDir / "logs" / "helper"); }

pid_t ServiceInstallation::launch(const std::vector<std::string>& args) { return launchProgram(programPath(), args); }

pid_t ServiceInstallation::launchProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argvText = launcher;
    argvText.push_back(program);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        std::string key = s.substr(0, s.find('='));
        // Inherited variables that env also sets are left out, so env wins and no name is added
        // twice. NOTIFY_SOCKET would let the child report to a systemd unit that the tests run
        // under.
        if (!env.count(key) && key != "MOSARO_SERVICE_MODE" && key != "NOTIFY_SOCKET") envText.push_back(s);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    // argv and envp point into these strings, so neither text vector may change before execve().
    // All allocation is done ahead of fork(), since the child of a threaded process may use only
    // async-signal-safe calls.
    for (std::string& s : argvText) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
    pid_t pid = ::fork();
    if (pid == 0) {
        // O_APPEND keeps the output of earlier launches, so stdoutText() and stderrText() cover
        // all runs of an installation.
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // The signal mask survives execve(); emptying it lets SIGTERM reach the child even if the
        // test process has it blocked.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    children_.push_back(pid);
    return pid;
}

int ServiceInstallation::waitForExit(pid_t pid, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A signal's number is added to 128, as shells do: SIGKILL gives 137. A collected pid
        // cannot be waited for again; a second call would run to the limit and return -1.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

int ServiceInstallation::runToEnd(const std::vector<std::string>& args, std::chrono::seconds limit) {
    pid_t pid = launch(args);
    int rc = waitForExit(pid, limit);
    if (rc < 0) ::kill(pid, SIGKILL);
    return rc;
}

bool ServiceInstallation::waitForLog(const std::string& text, std::chrono::seconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The whole log is read on each round, so text left by an earlier run of the same
        // installation also counts.
        if (logText().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string ServiceInstallation::stderrText() const { return readAll(dir / "stderr.txt"); }
std::string ServiceInstallation::stdoutText() const { return readAll(dir / "stdout.txt"); }

}  // namespace mosaro::e2e
