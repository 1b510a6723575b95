#pragma once
// Service manager over systemd's bus. The service publishes its check point
// and wait hint in its STATUS= text, which query() reads back.
#include <string>

#include "serviceManager.h"

namespace mosaro {

class SystemdServiceManager : public IServiceManager {
public:
    SystemdServiceManager();
    explicit SystemdServiceManager(std::string unitDir);

    const char* backendName() const override { return "systemd"; }
    bool exists(const std::string& name) override;
    ServiceStatus query(const std::string& name) override;
    ServiceStatus start(const std::string& name) override;
    ServiceStatus stop(const std::string& name) override;
    void setDescription(const std::string& name, const std::string& text) override;
    void install(const ServiceUnitDefinition& unit) override;
    void uninstall(const std::string& name) override;
    int mainPid(const std::string& name) override;

private:
    std::string unitPath(const std::string& name) const;
    std::string unitDir_;
};

}  // namespace mosaro
