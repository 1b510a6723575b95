#include "contentComponents.h"

#include "appInfo.h"
#include "contentWatcher.h"
#include "filePaths.h"
#include "vrxSettings.h"
#include "xmlMaker.h"

namespace mosaro {

namespace {

class TTocMakerComponent : public IServiceComponent {
public:
    TTocMakerComponent() { TXmlMaker::createInstance(contentSettingsFrom(getSettings())); }
    void start() override { TXmlMaker::getInstance().start(); }
    // The watcher works on the maker's package map, so it goes first; when
    // it does not end in time the maker is left in place for it.
    void stop(int waitMs) override {
        TLocalFileWatcher::freeInstance(waitMs);  // a time-out raises and leaves the maker alone
        TXmlMaker::freeInstance(waitMs);
    }
};

class TWatcherComponent : public IServiceComponent {
public:
    TWatcherComponent() {
        if (!TXmlMaker::hasInstance()) TXmlMaker::createInstance(contentSettingsFrom(getSettings()));
        watcher_ = &TLocalFileWatcher::createInstance(TXmlMaker::getInstance());
    }
    void start() override { watcher_->start(); }
    void stop(int waitMs) override { TLocalFileWatcher::freeInstance(waitMs); }

private:
    TLocalFileWatcher* watcher_ = nullptr;
};

}  // namespace

TContentSettingsPtr contentSettingsFrom(const TVRXSettings& settings) {
    auto s = std::make_shared<TContentSettings>();
    s->contentFolder = withTrailingSlash(settings.getVRXRoot()) + "content/";
    s->skipToc3 = settings.getSkipToc3();
    s->skipBackwardsCompatibleTocs = settings.getSkipBackwardsCompatibleTocs();
    s->videoLinkString = settings.getVideoLinkString();
    s->documentLinkString = settings.getDocumentLinkString();
    s->v3DocumentLinkString = settings.getV3DocumentLinkString();
    s->podcastLinkString = settings.getPodcastLinkString();
    s->serverAddress = settings.getServerAddress();
    s->port = settings.getServerOptionsPort();
    s->siteName = settings.getFilestoreUsername();
    s->defaultLiveLinkUrl = settings.getDefaultLiveLinkUrl();
    s->podcastStylesheet = settings.getStylesheet();
    s->audioTitle = settings.getAudioTitle();
    s->audioDescription = settings.getAudioDescription();
    s->videoTitle = settings.getVideoTitle();
    s->videoDescription = settings.getVideoDescription();
    s->generator = settings.getAppTitle() + " " + (hasAppInfo() ? getAppInfo().versionText() : std::string());
    return s;
}

std::unique_ptr<IServiceComponent> makeTocMakerComponent() { return std::make_unique<TTocMakerComponent>(); }

std::unique_ptr<IServiceComponent> makeWatcherComponent() { return std::make_unique<TWatcherComponent>(); }

}  // namespace mosaro
