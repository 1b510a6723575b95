// When the pid-file controller starts this test program as a service
// (MOSARO_SERVICE_MODE=pidfile and MOSARO_TEST_FAKE_SERVICE in its
// environment), it runs a small service instead of the tests.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "serviceApplication.h"

namespace mosaro {
namespace {

// The caller runs before main, where no argv is at hand, so the arguments are read from /proc,
// which separates them by NUL bytes.
std::vector<std::string> ownArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string a;
    while (std::getline(in, a, '\0')) args.push_back(a);
    return args;
}

void runFakeService(const std::string& behaviour) {
    std::vector<std::string> args = ownArguments();
    std::vector<const char*> argv;
    // The pointers borrow from args, which therefore has to live as long as app uses them.
    for (const std::string& a : args) argv.push_back(a.c_str());
    TServiceApplication app(static_cast<int>(argv.size()), argv.data());
    TService module("fake", "Fake");
    module.beforeInstall = [&](TService& m) { applyServiceRename(app.arguments(), m); };
    module.onStart = [&](TService& m, bool& started) {
        std::printf("start %s as %s\n", behaviour.c_str(), m.name().c_str());
        std::fflush(stdout);
        // The pauses of 300 ms keep the service in its pending states long enough for a controller
        // to meet them. Any behaviour other than "fail" counts as started.
        m.setWaitHint(2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m.setWaitHint(3000);
        started = behaviour != "fail";
    };
    module.onStop = [&](TService& m, bool&) {
        m.setWaitHint(2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::printf("stopped\n");
        std::fflush(stdout);
    };
    app.addModule(module);
    int rc = app.run();
    // _exit flushes no stdio buffers, so this is done first. It also keeps the process from going
    // on to main and running the tests.
    std::fflush(nullptr);
    ::_exit(rc);
}

// The constructor of this static object runs before main. Both variables are required, so an
// ordinary test run passes through and reaches googletest.
struct FakeServiceHook {
    FakeServiceHook() {
        const char* mode = std::getenv("MOSARO_SERVICE_MODE");
        const char* behaviour = std::getenv("MOSARO_TEST_FAKE_SERVICE");
        if (mode && behaviour && std::strcmp(mode, "pidfile") == 0) runFakeService(behaviour);
    }
} hook;

}  // namespace
}  // namespace mosaro
