#pragma once
// The administration objects of a local media server with on-demand
// publishing points, in its two generations: the version-9 server object
// and the version-4.1 program and channel managers. This system has no such
// server: production uses the "not installed" provider; tests use the
// in-memory one.
#include <memory>
#include <optional>
#include <string>

namespace mosaro {

inline constexpr int kPublishingPointOnDemand = 1;
inline constexpr int kPublishingPointBroadcast = 2;

struct TPublishingPoint {
    std::string name;
    int type = kPublishingPointOnDemand;
    std::string path;
    bool allowClientsToConnect = true;
};

struct TAuthenticatorState {
    std::string errorText;  // empty: no error
    bool enabled = false;
};

class IWms9Server {
public:
    virtual ~IWms9Server() = default;
    virtual std::string versionText() = 0;
    // Raises when the server has no plug-in of that name.
    virtual TAuthenticatorState authenticator(const std::string& name) = 0;
    virtual int publishingPointCount() = 0;
    virtual TPublishingPoint publishingPoint(int index) = 0;
    virtual void addPublishingPoint(const std::string& name, const std::string& category, const std::string& path) = 0;
    virtual void removePublishingPoint(int index) = 0;
    virtual void setPublishingPointPath(int index, const std::string& path) = 0;
    virtual void setAllowClientsToConnect(int index, bool allow) = 0;
};

// Both 4.1 managers: a failure of any call raises.
class IWms41Admin {
public:
    virtual ~IWms41Admin() = default;
    virtual void connectProgramManager(const std::string& address) = 0;
    virtual void connectChannelManager(const std::string& address) = 0;
    virtual int channelCount() = 0;
    virtual std::string channelName(int index) = 0;
    virtual void closeChannel(int index) = 0;
    virtual std::optional<int> findProgram(const std::string& name) = 0;
    virtual int programState(int id) = 0;  // 1: running
    virtual void stopProgram(int id) = 0;
    virtual void deleteProgram(int id) = 0;
};

// What the machine has registered, and the objects' creation.
class IMediaServerProvider {
public:
    virtual ~IMediaServerProvider() = default;
    virtual bool wms9Registered() = 0;
    virtual std::unique_ptr<IWms9Server> createWms9Server() = 0;
    virtual bool programManagerRegistered() = 0;
    virtual bool channelManagerRegistered() = 0;
    virtual std::unique_ptr<IWms41Admin> createWms41Admin() = 0;
};

// No media server is installed: nothing is registered.
std::unique_ptr<IMediaServerProvider> createNoMediaServerProvider();

}  // namespace mosaro
