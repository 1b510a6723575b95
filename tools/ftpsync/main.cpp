// mosaro-ftpsync: mirrors one FTP synchronisation profile with lftp.
// Exit codes: 0 done, 1 the transfer failed, 2 bad arguments or profile.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "ftpSyncProfile.h"

// Turns the command line into a profile, has the profile's lftp script written to a temporary file
// and runs lftp on it as a child process. A fault in the arguments or the profile ends with the
// usage text, a later one, such as lftp not starting, without it. The password takes its own way,
// through the child's environment, so it stands neither in the argument list nor in the script.
extern char** environ;

namespace {

using namespace mosaro;

// The script lives in a private temporary file that is gone when lftp ends.
class ScriptFile {
public:
    explicit ScriptFile(const std::string& text) {
        std::string pattern = (std::filesystem::temp_directory_path() / "mosaro-ftpsync-XXXXXX").string();
        int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
        if (fd < 0) throw std::runtime_error(std::string("Cannot create the lftp script: ") + std::strerror(errno));
        path_ = pattern;
        // A short write counts as a failure too: lftp must not run half a script.
        bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (!ok) throw std::runtime_error("Cannot write the lftp script");
    }
    ~ScriptFile() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::vector<std::string> lftpEnvironment(const std::string& password) {
    std::vector<std::string> env;
    // An inherited LFTP_PASSWORD is left out, so the entry added below is the only one with that
    // name.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LFTP_PASSWORD=", 14) != 0) env.emplace_back(*e);
    env.push_back("LFTP_PASSWORD=" + password);
    return env;
}

int runLftp(const TFtpSyncArguments& args, const TFtpSyncProfile& profile) {
    std::error_code ec;
    std::filesystem::create_directories(profile.localFolder, ec);
    // Must outlive the waitpid below, since its destructor deletes the file lftp reads.
    ScriptFile script(lftpScript(profile));
    std::vector<std::string> argv = {"lftp"};
    if (args.debug || profile.logging) {
        std::filesystem::create_directories(profile.logFolder, ec);
        // lftp parses the -c text as commands, hence the quoting of both paths; the log has to be
        // switched on before source runs the script.
        if (!profile.logFolder.empty())
            argv.insert(argv.end(),
                        {"-c", "debug -o " + lftpQuoted(profile.logFolder + "/ftpsync-" + args.name + ".log") +
                                   " -t 5; source " + lftpQuoted(script.path())});
    }
    // Still only the program name: no logging asked for, or no folder to log to. As a plain
    // argument the path needs no quoting.
    if (argv.size() == 1) argv.insert(argv.end(), {"-f", script.path()});
    std::vector<char*> cargs;
    for (std::string& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    std::vector<std::string> env = lftpEnvironment(profile.password);
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno.
    int rc = ::posix_spawnp(&pid, "lftp", nullptr, nullptr, cargs.data(), cenv.data());
    if (rc != 0) throw std::runtime_error(std::string("Cannot start lftp: ") + std::strerror(rc));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    std::cerr << "mosaro-ftpsync: lftp failed for profile " << args.name << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    TFtpSyncArguments args;
    TFtpSyncProfile profile;
    try {
        args = parseFtpSyncArguments(std::vector<std::string>(argv + 1, argv + argc));
        // The folder "/data/", the name "news" and the extension ".ini" give "/data/news.ini".
        profile = readFtpSyncProfile(args.dataFolder + args.name + profileExtension(args.dataFolder));
    } catch (const std::exception& e) {
        std::cerr << "mosaro-ftpsync: " << e.what() << "\n"
                  << "usage: mosaro-ftpsync <profile> /REVERERDATA:<settings folder> [/QUIET] [/DEBUG] [/INIT]"
                  << std::endl;
        return 2;
    }
    try {
        return runLftp(args, profile);
    } catch (const std::exception& e) {
        std::cerr << "mosaro-ftpsync: " << e.what() << std::endl;
        return 1;
    }
}
