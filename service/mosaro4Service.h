#pragma once
// The media library service module: its start stages bring the service up in
// a fixed order with bounded waits, its stop stages take it down again.
#include <memory>
#include <string>
#include <vector>

#include "serviceApplication.h"
#include "serviceComponents.h"

namespace mosaro {

class TAppInfo;
class TVRXLog;
class TWebserver;

class Tmosaro4 : public TService {
public:
    explicit Tmosaro4(TServiceApplication& app, ServiceComponentFactories components = defaultServiceComponents());
    ~Tmosaro4() override;

    void serviceBeforeInstall();
    void serviceAfterInstall();
    void serviceAfterUninstall();
    void serviceShutdown();
    void serviceStart(bool& started);
    void serviceStop(bool& stopped);
    void deleteFailedUploads();

    TVRXLog& log() { return *log_; }
    TWebserver* webServer() { return webServer_.get(); }

private:
    // Stages 3 to 13; false after a stage gave up the start on its own.
    // Raises what nothing handled there.
    bool startComponents(bool& started);

    TServiceApplication& app_;
    ServiceComponentFactories components_;
    TAppInfo* appIdentity_ = nullptr;  // lives until the process ends
    TVRXLog* log_ = nullptr;           // the process log, likewise
    std::unique_ptr<IServiceComponent> tocMaker_;
    std::unique_ptr<IServiceComponent> watcher_;
    std::unique_ptr<TWebserver> webServer_;
    // What the registered modules refer to (the administrator's user store).
    std::vector<std::shared_ptr<void>> registrationObjects_;
};

}  // namespace mosaro
