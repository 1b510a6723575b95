#pragma once
// The service's URL space: its authentication modules and virtual servers,
// in the one order in which the web server asks them. Only the order within
// each kind matters (modules are asked first, then servers, each in
// registration order); the interleaving below is kept as the system has it.
#include <memory>
#include <string>
#include <vector>

namespace mosaro {

class TWebserver;
class TVRXSettings;
class TXmlMaker;

struct UrlRegistration {
    TWebserver& server;
    TVRXSettings& settings;
    // The maker the TOC servers answer from; null when none was made, which
    // the TOC rows report.
    TXmlMaker* maker;
    std::string programFolder;  // with a trailing "/"
    std::string root;           // the content root, with a trailing "/"
    // Objects the modules refer to (user stores); the service frees them
    // after the web server.
    std::vector<std::shared_ptr<void>>& owned;
};

struct UrlRegistrationRow {
    const char* id;    // "A1".."A8" modules, "V1".."V30" servers
    const char* what;  // class and path, for people reading the list
    // Adds the entry when its condition holds; null while its class is not
    // part of this build.
    void (*add)(UrlRegistration& r);
};

const std::vector<UrlRegistrationRow>& urlRegistrationRows();
void registerUrlSpace(UrlRegistration& r);

}  // namespace mosaro
