#pragma once
// The FTP synchronisation controller as the main loop's sync runner.
#include "helperSchedule.h"
#include "revErerController.h"

namespace mosaro {

class TControllerSyncRunner : public ISyncRunner {
public:
    explicit TControllerSyncRunner(TREVErerController& controller) : controller_(controller) {}
    bool startSync(bool quiet, bool debug) override { return controller_.startSync(quiet, debug); }
    void stopSync() override { controller_.stopSync(); }
    bool isRunning() const override { return controller_.isRunning(); }

private:
    TREVErerController& controller_;
};

}  // namespace mosaro
