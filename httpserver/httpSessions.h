#pragma once
// HTTP sessions: ids from the system's random source, kept in a hash map
// under one lock with a cap on their number and an order by last use, so
// making room costs the same however many there are; each session's
// contents have their own lock. A cleaner thread purges idle sessions.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "managedThread.h"

namespace mosaro {

inline constexpr std::size_t kMaxSessions = 100000;
inline constexpr int kSessionIdLength = 15;

class TIdHTTPSession {
public:
    TIdHTTPSession(std::string id, std::string remoteHost);

    const std::string& sessionID() const { return id_; }
    const std::string& remoteHost() const { return remoteHost_; }
    std::int64_t lastTimeStamp() const { return lastTimeStamp_.load(); }
    void touch();

    // Name=value contents; put replaces a value in place.
    void putContent(const std::string& name, std::string value);
    std::string content(const std::string& name) const;
    bool hasContent(const std::string& name) const;

private:
    std::string id_;
    std::string remoteHost_;
    std::atomic<std::int64_t> lastTimeStamp_;
    mutable std::mutex lock_;
    std::vector<std::pair<std::string, std::string>> content_;  // guarded by lock_
};

// Milliseconds of a monotonic clock, for idle times.
std::int64_t sessionClockMs();
// kSessionIdLength characters of [A-Za-z0-9] from getrandom.
std::string newSessionId();

class TIdHTTPDefaultSessionList {
public:
    void setTimeOutMs(std::int64_t ms) { timeOutMs_ = ms; }
    std::int64_t timeOutMs() const { return timeOutMs_; }

    // At the cap, the session idle longest makes room.
    std::shared_ptr<TIdHTTPSession> createSession(const std::string& remoteHost);
    // By id without regard to case, and the host (any host when empty).
    std::shared_ptr<TIdHTTPSession> findSession(const std::string& id, const std::string& remoteHost);
    void purgeStaleSessions();
    void clear();
    std::size_t count() const;

private:
    using Order = std::list<std::shared_ptr<TIdHTTPSession>>;  // least recently used first
    struct Entry {
        Order::iterator place;
    };
    void eraseEntry(std::unordered_map<std::string, Entry>::iterator it);

    mutable std::mutex lock_;
    // By lower-cased id; both guarded by lock_.
    std::unordered_map<std::string, Entry> sessions_;
    Order order_;
    std::int64_t timeOutMs_ = 600000;  // set before the cleaner starts
};

class TIdHTTPSessionCleanerThread : public TManagedThread {
public:
    explicit TIdHTTPSessionCleanerThread(TIdHTTPDefaultSessionList& list) : list_(list) {}
    const char* className() const noexcept override { return "TIdHTTPSessionCleanerThread"; }

protected:
    void execute() override;

private:
    TIdHTTPDefaultSessionList& list_;
};

}  // namespace mosaro
