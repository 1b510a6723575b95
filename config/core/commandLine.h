#pragma once
// The utility's command mode: "start", "stop", "rebuild" (exact, case
// sensitive) or "URL:<path>" (prefix in any case); no argument is window
// mode. Success prints nothing; a failure goes to the prompter and gives a
// non-zero exit code.
#include <functional>
#include <string>

namespace mosaro {

class IPrompter;
class ServiceControl;
class TVRXSettings;

enum class TCfgCommand { Window, Start, Stop, Rebuild, Url, Unknown };

struct TParsedCommand {
    TCfgCommand command = TCfgCommand::Window;
    std::string argument;  // the whole first argument
    std::string rest;      // Url: the argument from its fifth character
};

// Only the first argument counts; the others are ignored.
TParsedCommand parseCommandLine(int argc, const char* const* argv);

// "http://localhost:" + port + "/" + rest, rest unchanged.
std::string localServerUrl(int port, const std::string& rest);

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct TCommandContext {
    ServiceControl& services;
    IPrompter& prompter;
    std::function<TVRXSettings&()> settings;
    std::function<void(const std::string& url)> openUrl;
    std::function<void(TVRXSettings&)> rebuildSyncProfiles;
};

// Start starts each service that is stopped (main service first) and leaves
// a running one alone; stop stops each that is not stopped. A failure on
// the main service leaves the helper untouched.
int runCommand(const TParsedCommand& command, TCommandContext& context);

}  // namespace mosaro
