#pragma once
// The long-running parts that the start stages bring up and the stop stages
// take down, behind small controls so the stages do not depend on how each
// part works. A factory that is not set means the part is not built into
// this program yet; the stages then skip it.
#include <functional>
#include <memory>

namespace mosaro {

class TXmlMaker;

class IServiceComponent {
public:
    virtual ~IServiceComponent() = default;
    virtual void start() = 0;
    // Asks the part to stop and waits up to waitMs for it.
    virtual void stop(int waitMs) = 0;
};

struct ServiceComponentFactories {
    // The TOC maker thread.
    std::function<std::unique_ptr<IServiceComponent>()> tocMaker;
    // The content-folder watcher; its creation may raise.
    std::function<std::unique_ptr<IServiceComponent>()> watcher;
    // The maker the URL space serves from: null until the maker part is made
    // and after it has stopped.
    std::function<TXmlMaker*()> madeTocMaker;
};

// The parts of this build.
ServiceComponentFactories defaultServiceComponents();

}  // namespace mosaro
