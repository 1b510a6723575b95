#include "serviceComponents.h"

#include "contentComponents.h"

namespace mosaro {

ServiceComponentFactories defaultServiceComponents() {
    ServiceComponentFactories f;
    f.tocMaker = makeTocMakerComponent;
    f.watcher = makeWatcherComponent;
    return f;
}

}  // namespace mosaro
