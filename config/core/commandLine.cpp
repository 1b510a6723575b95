/*
 * Maps the first argument to a command and runs it against the services, settings and callbacks of
 * the context. parseCommandLine only classifies, while runCommand does the work and turns a
 * std::exception into a prompter message and an exit code. Starting and stopping go through
 * onService, which puts the service's name in front of an error. The settings come from a callback
 * that only rebuild and URL call, so start and stop do not ask for them.
 */
#include "commandLine.h"

#include "asciiCase.h"
#include "jqFormat.h"
#include "programNames.h"
#include "prompter.h"
#include "serviceControl.h"
#include "serviceErrors.h"
#include "vrxSettings.h"

namespace mosaro {
namespace {

// The manager's own texts do not say which service they are about.
template <typename F>
void onService(const char* name, F&& f) {
    try {
        f();
    } catch (const EOSError& e) {
        throw Exception("%s: %s", name, serviceErrorText(e.code()));
    } catch (const Exception& e) {
        // A text that already begins with the name and a colon is passed on unchanged, so the name
        // does not appear twice.
        if (std::string(e.what()).rfind(std::string(name) + ":", 0) == 0) throw;
        throw Exception("%s: %s", name, e.what());
    }
}

void startIfStopped(ServiceControl& services, const char* name) {
    onService(name, [&] {
        if (services.serviceStateIn(name, {ServiceState::stopped})) services.startService(name, true);
    });
}

void startBoth(ServiceControl& services) {
    startIfStopped(services, kMainServiceName);
    startIfStopped(services, kHelperServiceName);
}

void stopBoth(ServiceControl& services) {
    for (const char* name : {kMainServiceName, kHelperServiceName})
        onService(name, [&] { services.stopService(name, true); });
}

}  // namespace

TParsedCommand parseCommandLine(int argc, const char* const* argv) {
    TParsedCommand parsed;
    // Without an argument the command keeps its default, Window.
    if (argc < 2 || argv[1] == nullptr) return parsed;
    parsed.argument = argv[1];
    const std::string& a = parsed.argument;
    if (a == "start")
        parsed.command = TCfgCommand::Start;
    else if (a == "stop")
        parsed.command = TCfgCommand::Stop;
    else if (a == "rebuild")
        parsed.command = TCfgCommand::Rebuild;
    else if (asciiUpperCase(a.substr(0, 4)) == "URL:") {
        parsed.command = TCfgCommand::Url;
        parsed.rest = a.substr(4);
    } else
        parsed.command = TCfgCommand::Unknown;
    return parsed;
}

std::string localServerUrl(int port, const std::string& rest) { return jqFormat("http://localhost:%d/%s", port, rest); }

int runCommand(const TParsedCommand& command, TCommandContext& context) {
    try {
        switch (command.command) {
            case TCfgCommand::Start:
                startBoth(context.services);
                break;
            case TCfgCommand::Stop:
                stopBoth(context.services);
                break;
            case TCfgCommand::Rebuild:
                context.rebuildSyncProfiles(context.settings());
                break;
            case TCfgCommand::Url:
                context.openUrl(localServerUrl(context.settings().getServerOptionsPort(), command.rest));
                break;
            case TCfgCommand::Unknown:
                context.prompter.error(
                    jqFormat("Unknown command \"%s\". Commands: start, stop, rebuild, URL:<path>", command.argument));
                // Returns directly, so that a mistyped command gives 2 and a command that failed
                // gives 1.
                return kExitUsage;
            // Window mode has no work here and ends with kExitOk.
            case TCfgCommand::Window:
                break;
        }
    } catch (const std::exception& e) {
        context.prompter.error(e.what());
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace mosaro
