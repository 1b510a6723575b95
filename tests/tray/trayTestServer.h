#pragma once
// The loopback stand-in for the helper and the service (trayTestServer.py).
#include <string>

#include "childProcess.h"

namespace mosaro::test {

class TrayTestServer {
public:
    TrayTestServer() : child_({"python3", std::string(MOSARO_TEST_DIR) + "/trayTestServer.py"}) {
        port_ = std::stoi(child_.readLine());
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    ChildProcess child_;
    int port_ = 0;
};

}  // namespace mosaro::test
