// Serves "/toc4.json" over a generated library, for wrk against nginx:
//
//   build/bench/toc4_serve <work folder> [packages] [folders]
//
// Writes <packages> small packages (10000) into <folders> folders (100) below
// <work folder>/content, runs the watcher and maker until every folder's JSON
// is built, writes the anonymous folder tree to <work folder>/www/toc4.json
// and the reply of "?f=Folder 1" to <work folder>/www/folder.json, prints the
// port and serves until stdin closes.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "contentWatcher.h"
#include "logHandler.h"
#include "tocServers.h"
#include "webserver.h"
#include "xmlMaker.h"

using namespace mosaro;
namespace fs = std::filesystem;

namespace {

std::string packageXml(int i) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><video pid=\"p" + std::to_string(i) + "\" length=\"" +
           std::to_string(60 + i % 3000) + "\"><creationdate timestamp=\"1356000000000\" /><title>Talk number " +
           std::to_string(i) + "</title><comment>Quarterly update</comment><author>A. Author</author></video>";
}

// What a client gets: the body of one GET on loopback.
std::string fetch(int port, const std::string& path) {
    const std::string command = "curl -s 'http://127.0.0.1:" + std::to_string(port) + path + "'";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: toc4_serve <work folder> [packages] [folders]\n";
        return 2;
    }
    new TLogHandler();  // lines are queued, never written
    const fs::path work = argv[1];
    const int n = argc > 2 ? std::stoi(argv[2]) : 10000;
    const int folders = argc > 3 ? std::stoi(argv[3]) : 100;
    const fs::path content = work / "content";
    for (int i = 0; i < n; ++i) {
        const fs::path file =
            content / ("Folder " + std::to_string(i % folders)) / ("Talk " + std::to_string(i) + ".xml");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << packageXml(i);
        fs::create_directories(content / ("Folder " + std::to_string(i % folders)) /
                               ("Talk " + std::to_string(i) + ".files"));
    }
    auto settings = std::make_shared<TContentSettings>();
    settings->contentFolder = content.string() + "/";
    auto* maker = new TXmlMaker(settings);
    auto* watcher = new TLocalFileWatcher(*maker);
    maker->start();
    watcher->start();
    while (maker->packageCount() < n || static_cast<int>(maker->store().folderList()->size()) < folders)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    TWebserver web;
    web.stopSleepMs = 0;
    web.setPort(0);
    web.setMaxThreads(2000);
    web.addBinding("127.0.0.1");
    TToc4Settings s{settings->contentFolder, "/content/", "", "", "Bench"};
    web.addVirtualServer(std::make_unique<TToc4Server>(
        "/toc4.json", maker->store(), [maker] { return maker->folderTreeTime(); }, s));
    web.setActive(true);
    const int port = web.core().boundPort();
    fs::create_directories(work / "www");
    std::ofstream(work / "www" / "toc4.json", std::ios::binary) << fetch(port, "/toc4.json");
    std::ofstream(work / "www" / "folder.json", std::ios::binary) << fetch(port, "/toc4.json?f=Folder%201");
    std::cout << port << std::endl;
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    web.setActive(false);
    watcher->stopAndFree(true, 10000);
    maker->stopAndFree(true, 10000);
    return 0;
}
