/*
 * Answers every registration question with false and raises from both create calls, so a caller
 * has to ask whether a server generation is registered before it asks for that generation's
 * object.
 */
#include "mediaServerAdmin.h"

#include "exceptions.h"

namespace mosaro {
namespace {

class NoMediaServerProvider : public IMediaServerProvider {
public:
    bool wms9Registered() override { return false; }
    std::unique_ptr<IWms9Server> createWms9Server() override { throw Exception("No media server is installed"); }
    bool programManagerRegistered() override { return false; }
    bool channelManagerRegistered() override { return false; }
    std::unique_ptr<IWms41Admin> createWms41Admin() override { throw Exception("No media server is installed"); }
};

}  // namespace

std::unique_ptr<IMediaServerProvider> createNoMediaServerProvider() {
    return std::make_unique<NoMediaServerProvider>();
}

}  // namespace mosaro
