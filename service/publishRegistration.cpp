/*
 * Ties URL paths to the request handlers of the web server. Each add function builds one virtual
 * server from the registration's folders, settings and TOC maker and passes its ownership to the
 * web server. Folder names are appended to root and programFolder as they are, so both must end
 * with a slash. Functions that need the maker raise when there is none, which aborts the start of
 * the service.
 */
#include "publishRegistration.h"

#include "contentFileServer.h"
#include "exceptions.h"
#include "helperStatusServer.h"
#include "includePageServer.h"
#include "indexServer.h"
#include "loginPageServer.h"
#include "tocServers.h"
#include "vrxSettings.h"
#include "webserver.h"
#include "xmlMaker.h"

namespace mosaro {
namespace {

// Turns a missing maker into an exception at registration, before a handler could hold a reference
// to nothing.
TXmlMaker& makerOf(UrlRegistration& r) {
    if (!r.maker) throw InitialisationException("The TOC maker has not been created");
    return *r.maker;
}

void addFiles(UrlRegistration& r, const char* prefix, const std::string& folder) {
    r.server.addVirtualServer(std::make_unique<TVRXFileServer>(prefix, folder));
}

}  // namespace

void addUsageFiles(UrlRegistration& r) {
    r.server.addVirtualServer(std::make_unique<TFileServer>("/usage/", r.programFolder + "usage/"));
}

void addUsageExtFiles(UrlRegistration& r) {
    r.server.addVirtualServer(std::make_unique<TFileServer>("/ext/", r.programFolder + "usage/ext/"));
}

void addTocServer(UrlRegistration& r, const char* path, TTocType type) {
    r.server.addVirtualServer(std::make_unique<TTocServer>(path, type, makerOf(r).store()));
}

void addToc1(UrlRegistration& r) {
    // The path is the one of the scrambled type in both cases; the setting changes only what is
    // served there, so clients keep their URL.
    addTocServer(r, tocUrlPath(tocV1Scrambled), r.settings.getScrambleXML() ? tocV1Scrambled : tocV1);
}

void addToc4(UrlRegistration& r) {
    TVRXSettings& s = r.settings;
    TToc4Settings t{r.root + "content/", s.getV4DocumentLinkString(), s.getV4FlashLinkString(), s.getV4MMSLinkString(),
                    s.getServerOptionsName()};
    // The lambda captures the maker and not r, because the registration is a local of the starting
    // function and is gone when requests arrive. The maker itself must outlive the web server.
    TXmlMaker& maker = makerOf(r);
    r.server.addVirtualServer(std::make_unique<TToc4Server>(
        "/toc4.json", maker.store(), [&maker] { return maker.folderTreeTime(); }, std::move(t)));
}

void addHelperStatus(UrlRegistration& r) {
    r.server.addVirtualServer(std::make_unique<THelperStatusServer>("/helperstatus.json"));
}

void addIncludePage(UrlRegistration& r) {
    TXmlMaker& maker = makerOf(r);
    // Captures the maker alone, for the same reason as in addToc4.
    r.server.addVirtualServer(std::make_unique<TQuorvIncludeServer>(
        r.settings.getQuorvinclude(),
        [&maker](const std::string& key, TSimplePackageDetails& d) { maker.findDetails(key, d); }));
}

void addLoginPage(UrlRegistration& r) { r.server.addVirtualServer(std::make_unique<TVRXLoginPageServer>()); }

void addProgramFolderFiles(UrlRegistration& r) {
    auto server = std::make_unique<TVRXFileServer>("/_1.2/", r.programFolder);
    // Limits this server to web resource types, as the folder is the program's own. It has to be
    // set before the move, which leaves the local pointer empty.
    server->setAllowedExtensions(TFileServer::webResourceExtensions());
    r.server.addVirtualServer(std::move(server));
}

void addContentIndex(UrlRegistration& r) {
    r.server.addVirtualServer(std::make_unique<TIndexServer>(r.root, "/content"));
}

void addContentFiles(UrlRegistration& r) { addFiles(r, "/content", r.root + "content"); }

// Shares the prefix "/" with addSkinFiles. For a default skin named blue this one starts in
// _skins/blue, the other in _skins itself.
void addDefaultSkinFiles(UrlRegistration& r) { addFiles(r, "/", r.root + "_skins/" + r.settings.getDefaultSkin()); }

void addSkinFiles(UrlRegistration& r) { addFiles(r, "/", r.root + "_skins"); }

}  // namespace mosaro
