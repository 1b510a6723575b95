#pragma once
// Runs the built Mosaro4 in a temporary installation: its own settings
// folder (MOSARO_APPDATA), key file and content root.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mosaro::e2e {

class ServiceInstallation {
public:
    ServiceInstallation();
    ~ServiceInstallation();

    std::filesystem::path dir;
    std::filesystem::path settingsDir;  // <appdata>/Ardentis Mosaro
    std::filesystem::path root;         // the content root (VRXRoot)
    int port = 0;
    std::map<std::string, std::string> env;
    // Put in front of the program (for example setpriv and its options).
    std::vector<std::string> launcher;

    // Writes Mosaro4.ini with the content root and port, plus extra lines.
    void writeSettings(const std::string& extra = "");
    // All log files of the service joined, oldest first.
    std::string logText() const;

    // Starts build/bin/Mosaro4 with args; stdout and stderr go to files.
    pid_t launch(const std::vector<std::string>& args);
    // The same for another program of build/bin.
    pid_t launchProgram(const std::string& program, const std::vector<std::string>& args);
    // The helper service's log files joined, oldest first.
    std::string helperLogText() const;
    // Runs to the end (bounded) and returns the exit code, -1 on time-out.
    int runToEnd(const std::vector<std::string>& args, std::chrono::seconds limit = std::chrono::seconds(30));
    // Waits (bounded) until the log holds text.
    bool waitForLog(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) const;
    // Waits (bounded) for pid to end; the exit code, or -1 on time-out.
    int waitForExit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(20));
    std::string stderrText() const;
    std::string stdoutText() const;

private:
    std::vector<pid_t> children_;
};

std::string programPath();
int freePort();
// Positions of each text in order; true when all appear in that order.
bool appearInOrder(const std::string& text, const std::vector<std::string>& parts, std::string* missing);

}  // namespace mosaro::e2e
