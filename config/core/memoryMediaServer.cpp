/*
 * Plays both server generations on one shared TMemoryMediaServer: the provider and the objects it
 * creates hold references to the same state, so a change made through one is seen by the others
 * and by the test that owns it. Operations that can be made to fail check the failing set before
 * they change or log anything, so an injected failure leaves the state and the call list as they
 * were.
 */
#include "memoryMediaServer.h"

#include "exceptions.h"

namespace mosaro {
namespace {

// The text must equal an entry of the failing set exactly; with "stop" in the set, stopProgram
// raises "stop failed".
void failIf(TMemoryMediaServer& s, const std::string& what) {
    if (s.failing.count(what)) throw Exception("%s failed", what);
}

class MemoryWms9 : public IWms9Server {
public:
    explicit MemoryWms9(TMemoryMediaServer& s) : s_(s) {}
    std::string versionText() override { return s_.version; }
    TAuthenticatorState authenticator(const std::string& name) override {
        // The name is not compared with anything: one flag decides for every plug-in, and the name
        // only goes into the exception text.
        if (!s_.hasAnonymousPlugin) throw Exception("No plug-in %s", name);
        return s_.anonymousPlugin;
    }
    int publishingPointCount() override { return int(s_.points.size()); }
    // A negative index becomes a huge size_t, so at() throws for it just as for an index past the
    // end.
    TPublishingPoint publishingPoint(int index) override { return s_.points.at(std::size_t(index)); }
    void addPublishingPoint(const std::string& name, const std::string&, const std::string& path) override {
        failIf(s_, "add");
        s_.points.push_back({name, kPublishingPointOnDemand, path, true});
        s_.calls.push_back("add " + name);
    }
    void removePublishingPoint(int index) override {
        failIf(s_, "remove");
        // Logged before the erase because the point's name is gone afterwards; at() also rejects a
        // bad index before an iterator is formed from it.
        s_.calls.push_back("remove " + s_.points.at(std::size_t(index)).name);
        s_.points.erase(s_.points.begin() + index);
    }
    void setPublishingPointPath(int index, const std::string& path) override {
        s_.points.at(std::size_t(index)).path = path;
        s_.calls.push_back("path " + s_.points[std::size_t(index)].name);
    }
    void setAllowClientsToConnect(int index, bool allow) override {
        s_.points.at(std::size_t(index)).allowClientsToConnect = allow;
    }

private:
    TMemoryMediaServer& s_;
};

class MemoryWms41 : public IWms41Admin {
public:
    explicit MemoryWms41(TMemoryMediaServer& s) : s_(s) {}
    void connectProgramManager(const std::string& address) override { s_.calls.push_back("connect " + address); }
    void connectChannelManager(const std::string& address) override { s_.calls.push_back("connect " + address); }
    int channelCount() override { return int(s_.channels.size()); }
    std::string channelName(int index) override { return s_.channels.at(std::size_t(index)); }
    void closeChannel(int index) override {
        // The channel's name is part of the key, so a test can make a single channel refuse:
        // "close news" stops only a channel called news from closing.
        failIf(s_, "close " + s_.channels.at(std::size_t(index)));
        s_.calls.push_back("close " + s_.channels[std::size_t(index)]);
        s_.channels.erase(s_.channels.begin() + index);
    }
    std::optional<int> findProgram(const std::string& name) override {
        // The map is walked in ascending id order, so of two programs with the same name the lower
        // id is returned.
        for (const auto& [id, p] : s_.programs)
            if (p.name == name) return id;
        return std::nullopt;
    }
    int programState(int id) override { return s_.programs.at(id).state; }
    void stopProgram(int id) override {
        failIf(s_, "stop");
        s_.programs.at(id).state = 0;
        // The [] is fine only after the at() above has thrown for an unknown id; on its own it
        // would insert an empty program.
        s_.calls.push_back("stop " + s_.programs[id].name);
    }
    void deleteProgram(int id) override {
        failIf(s_, "delete");
        s_.calls.push_back("delete " + s_.programs.at(id).name);
        s_.programs.erase(id);
    }

private:
    TMemoryMediaServer& s_;
};

class MemoryProvider : public IMediaServerProvider {
public:
    explicit MemoryProvider(TMemoryMediaServer& s) : s_(s) {}
    bool wms9Registered() override { return s_.wms9; }
    std::unique_ptr<IWms9Server> createWms9Server() override { return std::make_unique<MemoryWms9>(s_); }
    bool programManagerRegistered() override { return s_.programManager; }
    bool channelManagerRegistered() override { return s_.channelManager; }
    std::unique_ptr<IWms41Admin> createWms41Admin() override { return std::make_unique<MemoryWms41>(s_); }

private:
    TMemoryMediaServer& s_;
};

}  // namespace

std::unique_ptr<IMediaServerProvider> createMemoryMediaServerProvider(TMemoryMediaServer& state) {
    return std::make_unique<MemoryProvider>(state);
}

}  // namespace mosaro
