// A web server with one virtual server that answers the benchmark bodies:
// /1k, /64k and /1m (from memory), and /file/<name> from a folder by
// sendfile. Prints the port it listens on, then serves until stdin closes.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include "webserver.h"

using namespace mosaro;

namespace {

class BenchServer : public tvirtualserver {
public:
    explicit BenchServer(std::string folder) : tvirtualserver("/", true), folder_(std::move(folder)) {
        bodies_["/1k"] = std::string(1024, 'a');
        bodies_["/64k"] = std::string(64 * 1024, 'b');
        bodies_["/1m"] = std::string(1024 * 1024, 'c');
    }
    bool serve(TIdTCPServerConnection&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& rs, TIdCustomHTTPServer& core,
               const std::string& path) override {
        if (path.rfind("/file/", 0) == 0 && path.find("..") == std::string::npos) {
            rs.contentType.clear();
            core.serveFile(rs, folder_ + path.substr(5));
            return true;
        }
        auto it = bodies_.find(path);
        if (it == bodies_.end()) return false;
        rs.contentType = "text/plain";
        rs.bodyText = it->second;
        return true;
    }

private:
    std::string folder_;
    std::map<std::string, std::string> bodies_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : ".";
    std::string logFolder = argc > 2 ? argv[2] : "";
    TWebserver web;
    web.stopSleepMs = 0;
    web.setPort(0);
    web.setMaxThreads(2000);
    web.addBinding("127.0.0.1");
    web.addVirtualServer(std::make_unique<BenchServer>(folder));
    if (!logFolder.empty()) web.openAccessLog(logFolder, 0, 1LL << 40);
    web.setActive(true);
    std::cout << web.core().boundPort() << std::endl;
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
