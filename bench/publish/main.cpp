// The publishing servers under load.
//   mosaro-publish-bench serve <content folder> <toc copy file> [packages]
//     builds the version-2 TOC of a generated library of that many packages
//     (10000), writes a copy of its text to <toc copy file> for the
//     comparison server, prints the port, and serves "/content/..." and
//     "/toc2.xml" until stdin closes.
//   mosaro-publish-bench resize <jpeg> [seconds]
//     resizes per second at 1/8 and 1/4 scale.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

#include "contentFileServer.h"
#include "jpegResize.h"
#include "jqFormat.h"
#include "logHandler.h"
#include "memoryStream.h"
#include "tocDialects.h"
#include "tocServers.h"
#include "vodPackage.h"
#include "webserver.h"
#include "xmlTocDialects.h"

using namespace mosaro;

namespace {

std::string packageXml(int i) {
    return jqFormat(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><video pid=\"%d\" length=\"%d\" contenttype=\"mp4\">"
        "<creationdate timestamp=\"1356000000000\" /><title>Talk number %d</title>"
        "<comment>Quarterly update of team %d</comment><author>A. Author</author></video>",
        i, 60 + i % 3000, i, i % 50);
}

int serve(const std::string& content, const std::string& tocCopy, int packages) {
    static TLogHandler log;
    auto settings = std::make_shared<TContentSettings>();
    settings->contentFolder = content;
    settings->skipToc3 = false;
    settings->skipBackwardsCompatibleTocs = false;
    std::vector<TVodPackagePtr> list;
    for (int i = 0; i < packages; ++i)
        list.push_back(readPackageText(jqFormat("Folder%d\\Talk %d.xml", i % 20, i), packageXml(i), settings));
    TXmlStore store;
    store.setToc(tocV2, buildVrxToc(tocV2, list, *settings, nowLocalUnixMillis()));
    std::ofstream(tocCopy, std::ios::binary) << *store.getToc(tocV2).text;

    TWebserver web;
    web.stopSleepMs = 0;
    web.setPort(0);
    web.setMaxThreads(2000);
    web.addBinding("127.0.0.1");
    web.addVirtualServer(std::make_unique<TTocServer>("/toc2.xml", tocV2, store));
    web.addVirtualServer(std::make_unique<TVRXFileServer>("/content", content));
    web.setActive(true);
    std::cout << web.core().boundPort() << std::endl;
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

int resize(const std::string& file, double seconds) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    TJQMemoryStream source;
    source.write(bytes.data(), std::int64_t(bytes.size()));
    // 150 x 80 decodes a 1080p picture at 1/8, 160 x 90 at 1/4.
    for (auto [w, h, label] : {std::tuple{150, 80, "1/8"}, std::tuple{160, 90, "1/4"}}) {
        int n = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            resizeJpeg(source, w, h);
            ++n;
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::cout << label << " scale: " << int(n / took) << " resizes/s on one thread" << std::endl;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc > 3) return serve(argv[2], argv[3], argc > 4 ? std::stoi(argv[4]) : 10000);
    if (mode == "resize" && argc > 2) return resize(argv[2], argc > 3 ? std::stod(argv[3]) : 3);
    std::cerr << "usage: mosaro-publish-bench serve <content> <toc copy> [packages] | resize <jpeg> [seconds]\n";
    return 2;
}
