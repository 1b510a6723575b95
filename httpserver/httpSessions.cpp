/*
 * Creates sessions with random ids, stores named text values in them and drops them when unused
 * for too long. The list keeps its sessions in order_, least recently used first, while sessions_
 * maps the lower-cased id to the place in order_; both change together under the list's lock. A
 * hit in findSession moves the session to the back, so the cleaner thread and the size limit can
 * remove from the front.
 */
#include "httpSessions.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>

#include "asciiCase.h"
#include "exceptions.h"

namespace mosaro {

// Taken from the steady clock, so setting the system time neither expires sessions nor prolongs
// them.
std::int64_t sessionClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string newSessionId() {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string id;
    unsigned char bytes[64];
    while (id.size() < std::size_t(kSessionIdLength)) {
        // May return fewer bytes than asked for, and some are rejected below, so the outer loop
        // draws again until the id is full.
        ssize_t n = ::getrandom(bytes, sizeof bytes, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Exception("No random source for session ids (errno %d)", errno);
        }
        // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
        for (ssize_t i = 0; i < n && id.size() < std::size_t(kSessionIdLength); ++i)
            if (bytes[i] < 248) id += kChars[bytes[i] % 62];
    }
    return id;
}

TIdHTTPSession::TIdHTTPSession(std::string id, std::string remoteHost)
    : id_(std::move(id)), remoteHost_(std::move(remoteHost)), lastTimeStamp_(sessionClockMs()) {}

void TIdHTTPSession::touch() { lastTimeStamp_ = sessionClockMs(); }

// Replaces the value of an existing name, so each name occurs once. The lock is needed because
// requests on different connections can share a session.
void TIdHTTPSession::putContent(const std::string& name, std::string value) {
    std::lock_guard g(lock_);
    for (auto& e : content_)
        if (e.first == name) {
            e.second = std::move(value);
            return;
        }
    content_.emplace_back(name, std::move(value));
}

// An unknown name and a stored empty value both give an empty string; hasContent tells them apart.
std::string TIdHTTPSession::content(const std::string& name) const {
    std::lock_guard g(lock_);
    for (const auto& e : content_)
        if (e.first == name) return e.second;
    return {};
}

bool TIdHTTPSession::hasContent(const std::string& name) const {
    std::lock_guard g(lock_);
    for (const auto& e : content_)
        if (e.first == name) return true;
    return false;
}

// Needs the list's lock. order_ goes first, because the place is read from the map entry that the
// second erase destroys.
void TIdHTTPDefaultSessionList::eraseEntry(std::unordered_map<std::string, Entry>::iterator it) {
    order_.erase(it->second.place);
    sessions_.erase(it);
}

std::shared_ptr<TIdHTTPSession> TIdHTTPDefaultSessionList::createSession(const std::string& remoteHost) {
    std::lock_guard g(lock_);
    // At the limit the least recently used session makes room for the new one.
    if (sessions_.size() >= kMaxSessions && !order_.empty())
        eraseEntry(sessions_.find(asciiLowerCase(order_.front()->sessionID())));
    std::string id;
    // Compared in lower case, as lookups ignore case: "Ab" and "aB" would be the same key.
    do id = newSessionId();
    while (sessions_.count(asciiLowerCase(id)));
    auto s = std::make_shared<TIdHTTPSession>(id, remoteHost);
    order_.push_back(s);
    sessions_.emplace(asciiLowerCase(id), Entry{std::prev(order_.end())});
    return s;
}

std::shared_ptr<TIdHTTPSession> TIdHTTPDefaultSessionList::findSession(const std::string& id,
                                                                       const std::string& remoteHost) {
    std::lock_guard g(lock_);
    auto it = sessions_.find(asciiLowerCase(id));
    if (it == sessions_.end()) return nullptr;
    auto place = it->second.place;
    // A request from another host gets null and leaves the session's age and place alone. An empty
    // remoteHost skips the comparison.
    if (!remoteHost.empty() && !sameAsciiText((*place)->remoteHost(), remoteHost)) return nullptr;
    (*place)->touch();
    // splice moves the node without invalidating its iterator, so the map entry stays right.
    order_.splice(order_.end(), order_, place);
    return *place;
}

void TIdHTTPDefaultSessionList::purgeStaleSessions() {
    std::lock_guard g(lock_);
    // With a time-out of 60000, a session last used exactly 60000 ms ago stays and one at 60001
    // goes.
    std::int64_t now = sessionClockMs();
    // The order is by last use: the stale ones are all at its front.
    while (!order_.empty() && now - order_.front()->lastTimeStamp() > timeOutMs_)
        eraseEntry(sessions_.find(asciiLowerCase(order_.front()->sessionID())));
}

// Sessions that a request still holds live on through its shared_ptr; they just cannot be found
// any more.
void TIdHTTPDefaultSessionList::clear() {
    std::lock_guard g(lock_);
    sessions_.clear();
    order_.clear();
}

std::size_t TIdHTTPDefaultSessionList::count() const {
    std::lock_guard g(lock_);
    return sessions_.size();
}

// An interrupted sleep and a set terminated() both lead to the final clear.
void TIdHTTPSessionCleanerThread::execute() {
    try {
        while (!terminated()) {
            sleep(1000);
            list_.purgeStaleSessions();
        }
    } catch (const InterruptedException&) {
    }
    list_.clear();
}

}  // namespace mosaro
