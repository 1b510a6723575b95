/*
 * Builds one slide engine from the cache settings and gives it to both the proxy server and the
 * starter of the pollers, so the status a poller stores is in the same cache the proxy answers
 * from.
 */
#include "liveSlideRegistration.h"

#include "liveSlideProxyServer.h"
#include "liveStatusGetter.h"
#include "slideEngine.h"
#include "vrxSettings.h"
#include "webserver.h"
#include "xmlMaker.h"

namespace mosaro {

void addLiveSlideProxy(UrlRegistration& r) {
    if (!r.maker) throw InitialisationException("The TOC maker has not been created");
    TXmlMaker& maker = *r.maker;
    TSlideEngineOptions o;
    o.cacheExpireSecs = r.settings.getCacheExpireSecs();
    o.cachePruneFactor = r.settings.getCachePruneFactor();
    o.cacheSize = r.settings.getCacheSize();
    // Shared by the proxy and the pollers, so it lives as long as the last.
    auto engine = std::make_shared<TSlideEngine>(o, std::make_unique<TSlideFetcher>());
    // This callback and those below hold the maker by reference, so it must outlive the proxy and
    // the pollers.
    r.server.addVirtualServer(std::make_unique<TLiveSlideProxyServer>(
        "/_1.2/liveslides/", engine, [&maker](const std::string& origin) { return maker.isLiveUrl(origin); }));
    maker.setLivePollerStarter([engine, &maker](const std::string& url) {
        auto* poller =
            new TLiveStatusGetter(url, engine, [&maker](const std::string& u) { return maker.keepPolling(u); });
        TLivePoller held = makeManagedThread<TManagedThread>(3000, poller);
        poller->start();
        return held;
    });
}

}  // namespace mosaro
