#pragma once
// Service manager for machines without systemd. A service's descriptor is its
// unit text in <service dir>/<name>.service; a started service runs detached
// (own session, stdio to <run dir>/<name>.out) with MOSARO_SERVICE_MODE=pidfile
// and publishes its state in <run dir>/<name>/state.
#include <string>

#include "serviceManager.h"

namespace mosaro {

class PidFileServiceManager : public IServiceManager {
public:
    // Folders from MOSARO_SERVICE_DIR (default /etc/mosaro4/services) and
    // MOSARO_SERVICE_RUNDIR (default /run/mosaro4).
    PidFileServiceManager();
    PidFileServiceManager(std::string serviceDir, std::string runDir);

    const char* backendName() const override { return "pidfile"; }
    bool exists(const std::string& name) override;
    ServiceStatus query(const std::string& name) override;
    ServiceStatus start(const std::string& name) override;
    ServiceStatus stop(const std::string& name) override;
    void setDescription(const std::string& name, const std::string& text) override;
    void install(const ServiceUnitDefinition& unit) override;
    void uninstall(const std::string& name) override;
    int mainPid(const std::string& name) override;

    std::string unitPath(const std::string& name) const;
    std::string statePath(const std::string& name) const;
    std::string outputPath(const std::string& name) const;

private:
    void checkInstalled(const std::string& name);
    std::string serviceDir_;
    std::string runDir_;
};

}  // namespace mosaro
