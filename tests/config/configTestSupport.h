/*
 * Lets tests drive service control, commands and saving without real services, real time or a
 * user. A test fills the public maps and queues first, runs the code, then compares the recorded
 * vectors. State changes take effect inside start and stop, and refusals are thrown as EOSError
 * with a service error code.
 */
#pragma once
// Test doubles of the configuration utility: a service manager that records
// its controls, a wait clock that never sleeps, and a prompter with a script.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "prompter.h"
#include "serviceControl.h"
#include "serviceErrors.h"

namespace mosaro::testing {

class FakeServiceManager : public IServiceManager {
public:
    std::map<std::string, ServiceState> states;
    std::vector<std::string> calls;        // "start mosaro4", "stop mr4help"
    // Checked before the state, so a start can be refused with a chosen code whatever the service
    // is doing.
    std::map<std::string, int> failStart;  // name -> error code of a refused start

    const char* backendName() const override { return "fake"; }
    bool exists(const std::string& name) override { return states.count(name) != 0; }
    ServiceStatus query(const std::string& name) override { return {stateOf(name), 0, 0}; }
    ServiceStatus start(const std::string& name) override {
        // Recorded before anything can throw, so refused attempts appear in calls as well.
        calls.push_back("start " + name);
        if (failStart.count(name)) throw EOSError(failStart[name]);
        // Any state but stopped counts as already running, pending states included.
        if (stateOf(name) != ServiceState::stopped) throw EOSError(serviceError::alreadyRunning);
        states[name] = ServiceState::running;
        return {ServiceState::running, 0, 0};
    }
    ServiceStatus stop(const std::string& name) override {
        calls.push_back("stop " + name);
        if (stateOf(name) == ServiceState::stopped) throw EOSError(serviceError::notActive);
        states[name] = ServiceState::stopped;
        return {ServiceState::stopped, 0, 0};
    }
    void setDescription(const std::string&, const std::string&) override {}
    void install(const ServiceUnitDefinition&) override {}
    void uninstall(const std::string&) override {}

private:
    // Looks the name up with find because operator[] would add a missing service and make exists
    // true from then on.
    ServiceState stateOf(const std::string& name) {
        auto it = states.find(name);
        if (it == states.end()) throw EOSError(serviceError::doesNotExist);
        return it->second;
    }
};

// Each sleep moves the clock by its full length, so a timeout loop reaches its deadline after the
// usual number of polls but in almost no real time.
class InstantWaitClock : public IServiceWaitClock {
public:
    uint64_t tickMs() override { return now; }
    void sleepMs(uint32_t ms) override { now += ms; }
    uint64_t now = 0;
};

class ScriptedPrompter : public IPrompter {
public:
    std::vector<std::string> shown;  // "info: ...", "error: ...", "ask: ..."
    // A test that expects a yes must queue it, since an unexpected question is answered No.
    std::deque<bool> answers;        // for confirm, in order; No when empty

    void information(const std::string& text) override { shown.push_back("info: " + text); }
    void error(const std::string& text) override { shown.push_back("error: " + text); }
    bool confirm(const std::string& text) override {
        shown.push_back("ask: " + text);
        if (answers.empty()) return false;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

}  // namespace mosaro::testing
