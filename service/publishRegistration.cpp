#include "publishRegistration.h"

#include "contentFileServer.h"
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

void addToc(UrlRegistration& r, const char* path, int type) {
    r.server.addVirtualServer(std::make_unique<TTocServer>(path, type, TXmlMaker::getInstance().store()));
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

void addToc1(UrlRegistration& r) { addToc(r, "/toc.xml", TVRXSettings::getInstance().getScrambleXML() ? 1 : 0); }
void addToc2(UrlRegistration& r) { addToc(r, "/toc2.xml", 2); }
void addToc3(UrlRegistration& r) { addToc(r, "/toc3.xml", 3); }
void addTocNews(UrlRegistration& r) { addToc(r, "/tocnews.xml", 6); }
void addAudioPodcast(UrlRegistration& r) { addToc(r, "/podcast-audio.rss", 7); }
void addVideoPodcast(UrlRegistration& r) { addToc(r, "/podcast-video.rss", 8); }
void addPodJs(UrlRegistration& r) { addToc(r, "/pod.js", 9); }
void addUnscrambledToc(UrlRegistration& r) { addToc(r, "/_1.2/toc-unscrambled.xml", 0); }
void addAdminToc(UrlRegistration& r) { addToc(r, "/_1.2/toc-admin.xml", 5); }

void addToc4(UrlRegistration& r) {
    TVRXSettings& s = TVRXSettings::getInstance();
    TToc4Settings t{r.root + "content/", s.getV4DocumentLinkString(), s.getV4FlashLinkString(),
                    s.getV4MMSLinkString(), s.getServerOptionsName()};
    r.server.addVirtualServer(std::make_unique<TToc4Server>(
        "/toc4.json", TXmlMaker::getInstance().store(), [] { return TXmlMaker::getInstance().folderTreeTime(); },
        std::move(t)));
}

void addHelperStatus(UrlRegistration& r) {
    r.server.addVirtualServer(std::make_unique<THelperStatusServer>("/helperstatus.json"));
}

void addIncludePage(UrlRegistration& r) {
    r.server.addVirtualServer(std::make_unique<TQuorvIncludeServer>(
        TVRXSettings::getInstance().getQuorvinclude(),
        [](const std::string& key, TSimplePackageDetails& d) { TXmlMaker::getInstance().findDetails(key, d); }));
}

void addLoginPage(UrlRegistration& r) { r.server.addVirtualServer(std::make_unique<TVRXLoginPageServer>()); }

void addProgramFolderFiles(UrlRegistration& r) {
    auto server = std::make_unique<TVRXFileServer>("/_1.2/", r.programFolder);
    server->setAllowedExtensions(TFileServer::webResourceExtensions());
    r.server.addVirtualServer(std::move(server));
}

void addContentIndex(UrlRegistration& r) {
    r.server.addVirtualServer(std::make_unique<TIndexServer>(r.root, "/content"));
}

void addContentFiles(UrlRegistration& r) { addFiles(r, "/content", r.root + "content"); }

void addDefaultSkinFiles(UrlRegistration& r) {
    addFiles(r, "/", r.root + "_skins/" + TVRXSettings::getInstance().getDefaultSkin());
}

void addSkinFiles(UrlRegistration& r) { addFiles(r, "/", r.root + "_skins"); }

}  // namespace mosaro
