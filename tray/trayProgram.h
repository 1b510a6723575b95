#pragma once
// MR4Tray's start-up and run: identity, single instance, the named locks,
// then the state logic wired to the Qt view, the request threads and the
// poll timer. It writes no log files.
#include <QTimer>
#include <memory>

namespace mosaro {

class TTrayForm;
class TTrayMenuView;
class THttpTrayRequester;

class TTrayProgram {
public:
    static constexpr const char* kApplicationTitle = "Mosaro 4 Tray";
    static constexpr const char* kMutexName = "MR4Tray";
    static constexpr const char* kConfigMissing = "Configuration file missing! Please re-run the installer.";

    // Needs a QApplication. Returns the exit code.
    int run();
    TTrayProgram();
    ~TTrayProgram();

private:
    bool claimSingleInstance();
    bool createForm();
    void startPolling();
    void reportProblem(const char* text, bool showBox);

    std::unique_ptr<THttpTrayRequester> requester_;
    std::unique_ptr<TTrayMenuView> view_;
    std::unique_ptr<TTrayForm> form_;
    QTimer queryTimer_;
};

}  // namespace mosaro
