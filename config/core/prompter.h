#pragma once
// Every message the utility shows goes through one prompter, so the window
// shows boxes, command mode writes failures to standard error and tests
// answer with a script.
#include <string>

namespace mosaro {

class IPrompter {
public:
    virtual ~IPrompter() = default;
    virtual void information(const std::string& text) = 0;
    virtual void error(const std::string& text) = 0;
    // Yes/No or OK/Cancel: true for Yes or OK.
    virtual bool confirm(const std::string& text) = 0;
};

// Command mode: errors go to standard error as "MR4Cfg: <text>", nothing
// else is shown and every question is answered No.
class TStderrPrompter : public IPrompter {
public:
    void information(const std::string&) override {}
    void error(const std::string& text) override;
    bool confirm(const std::string&) override { return false; }
};

}  // namespace mosaro
