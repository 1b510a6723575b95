// The FTP sync tool's exit codes as its callers see them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "serviceRunner.h"

namespace mosaro::e2e {
namespace {

// std::system returns a wait status, not the exit code, so it has to be unpacked; -1 stands for an
// end by signal.
int exitCode(const std::string& command) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FtpSyncTool, ExitCodes) {
    ServiceInstallation inst;
    const std::string tool = std::string(MOSARO_BIN_DIR) + "/mosaro-ftpsync";
    const std::string data = "'/REVERERDATA:" + inst.settingsDir.string() + "'";
    // This profile is complete but points at a port without a listener, so the run itself fails
    // with 1. Broken.ini below lacks the local folder and gives 2, like a missing profile or no
    // arguments.
    std::ofstream(inst.settingsDir / "Closed.ini")
        << "[Remote]\nHost=127.0.0.1:" << freePort() << "\n[Local]\nFolder=" << (inst.root / "in").string() << "\n";
    std::ofstream(inst.settingsDir / "Broken.ini") << "[Remote]\nHost=127.0.0.1\n";
    EXPECT_EQ(exitCode(tool), 2);
    EXPECT_EQ(exitCode(tool + " Missing " + data), 2);
    EXPECT_EQ(exitCode(tool + " Broken " + data), 2);
    EXPECT_EQ(exitCode(tool + " Closed " + data + " /QUIET"), 1);  // nobody listens there
}

}  // namespace
}  // namespace mosaro::e2e
