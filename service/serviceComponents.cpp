#include "serviceComponents.h"

namespace mosaro {

ServiceComponentFactories defaultServiceComponents() {
    ServiceComponentFactories f;
    // tocMaker: the TOC maker thread, once the content library is built in.
    // watcher: the content-folder watcher, likewise.
    return f;
}

}  // namespace mosaro
