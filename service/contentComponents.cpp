/*
 * Wraps the TOC maker thread and the folder watcher thread as service components. Both components
 * hold the same TContentThreads, which the factories create once and capture, so either may be
 * made first and both find the same maker. The watcher depends on the maker, which decides the
 * order of making, stopping and destruction.
 */
#include "contentComponents.h"

#include "appInfo.h"
#include "contentWatcher.h"
#include "filePaths.h"
#include "vrxSettings.h"
#include "xmlMaker.h"

namespace mosaro {

namespace {

// The two threads of the content library, shared by its two parts.
struct TContentThreads {
    // Declared before the watcher and therefore destroyed after it, as the watcher uses the maker.
    TManagedThreadPtr<TXmlMaker> maker;
    TManagedThreadPtr<TLocalFileWatcher> watcher;

    // Makes the maker on the first call and returns the same one later; the settings are copied
    // into it at that moment.
    TXmlMaker& makeMaker() {
        if (!maker) maker = makeManagedThread(3000, new TXmlMaker(contentSettingsFrom(getSettings())));
        return *maker;
    }
};

// A time-out raises; the thread then frees itself when its body ends.
template <class T>
void stopHeld(TManagedThreadPtr<T>& holder, int waitMs) {
    // Replaces the time-out given at creation (3000) with the one of this stop, since the deleter
    // does the waiting.
    holder.get_deleter().timeoutMs = waitMs;
    stopAndFree(holder);
}

class TTocMakerComponent : public IServiceComponent {
public:
    explicit TTocMakerComponent(std::shared_ptr<TContentThreads> threads) : threads_(std::move(threads)) {
        // Made here, not in start(), so the maker already exists when the other parts are set up.
        threads_->makeMaker();
    }
    void start() override { threads_->maker->start(); }
    // The watcher works on the maker's package map, so it goes first; when
    // it does not end in time the maker is left in place for it.
    void stop(int waitMs) override {
        try {
            stopHeld(threads_->watcher, waitMs);
        } catch (...) {
            (void)threads_->maker.release();  // never freed: the watcher may still use it
            // The caller still learns of the time-out. The release has emptied the holder, so no
            // later stop or destructor can free the maker under a running watcher.
            throw;
        }
        stopHeld(threads_->maker, waitMs);
    }

private:
    std::shared_ptr<TContentThreads> threads_;
};

class TWatcherComponent : public IServiceComponent {
public:
    explicit TWatcherComponent(std::shared_ptr<TContentThreads> threads) : threads_(std::move(threads)) {
        TXmlMaker& maker = threads_->makeMaker();
        // A content folder that cannot be opened raises from here, so the component is not made.
        if (!threads_->watcher) threads_->watcher = makeManagedThread(3000, new TLocalFileWatcher(maker));
    }
    void start() override { threads_->watcher->start(); }
    void stop(int waitMs) override { stopHeld(threads_->watcher, waitMs); }

private:
    std::shared_ptr<TContentThreads> threads_;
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
    // Without application information the text is the title followed by a space.
    s->generator = settings.getAppTitle() + " " + (hasAppInfo() ? getAppInfo().versionText() : std::string());
    return s;
}

void addContentComponents(ServiceComponentFactories& factories) {
    // One object for the three functions below; its share in each keeps it alive as long as a
    // factory or component remains.
    auto threads = std::make_shared<TContentThreads>();
    factories.tocMaker = [threads] { return std::make_unique<TTocMakerComponent>(threads); };
    factories.watcher = [threads] { return std::make_unique<TWatcherComponent>(threads); };
    // Gives null until one of the two parts has been made. The pointer is not owned by the caller.
    factories.madeTocMaker = [threads] { return threads->maker.get(); };
}

}  // namespace mosaro
