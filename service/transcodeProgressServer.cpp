/*
 * Keeps a small in-memory list of running jobs and renders it as JSON for each request under its
 * prefix. Workers write through update, which takes lock_ exclusively, while serve reaches the
 * list through json, which shares the lock, so polling clients don't block each other.
 */
#include "transcodeProgressServer.h"

#include <algorithm>
#include <mutex>

#include "escaping.h"
#include "httpResponseInfo.h"
#include "jqFormat.h"

namespace mosaro {

TTranscodeProgressServer::TTranscodeProgressServer(std::string path, Clock& clock)
    : tvirtualserver(std::move(path), true), clock_(clock) {}

// The first call for a key sets both times; later calls leave started and the entry's position
// alone. Progress above 100 is stored as 100, and removing an unknown key does nothing.
void TTranscodeProgressServer::update(const std::string& key, const std::string& message, std::int64_t length,
                                      int progress) {
    std::unique_lock g(lock_);
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& e) { return e.first == key; });
    if (progress < 0) {
        if (it != items_.end()) items_.erase(it);
        return;
    }
    const LocalUnixMillis now = clock_.nowLocalUnixMillis();
    // Length is held as an int, so a body of 3000000000 bytes is stored as 2147483647 instead of
    // wrapping to a negative number.
    const int len = int(std::clamp<std::int64_t>(length, INT32_MIN, INT32_MAX));
    if (it == items_.end()) {
        items_.emplace_back(key, TProgressItem{now, now, std::min(progress, 100), len, message});
        return;
    }
    it->second.progress = std::min(progress, 100);
    it->second.updated = now;
    it->second.length = len;
    it->second.message = message;
}

// Returns a copy made under the lock, so callers can walk it while other threads update.
std::vector<std::pair<std::string, TProgressItem>> TTranscodeProgressServer::entries() const {
    std::shared_lock g(lock_);
    return items_;
}

std::string TTranscodeProgressServer::json() const {
    std::string body = "{" + jqFormat("\"time\": %d, \"progress\": [", clock_.nowLocalUnixMillis().value);
    std::shared_lock g(lock_);
    bool first = true;
    for (const auto& [key, item] : items_) {
        if (!first) body += ",\r\n";
        first = false;
        body += jqFormat(
            "{\"filename\": \"%s\", \"message\": \"%s\", \"progress\": %d, \"started\": %d, \"updated\": %d, "
            "\"length\": %d}",
            jsEscape(key), jsEscape(item.message), item.progress, item.started.value, item.updated.value, item.length);
    }
    return body + "]}";
}

bool TTranscodeProgressServer::serve(TIdTCPServerConnection&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response,
                                     TIdCustomHTTPServer&, const std::string& documentPath) {
    // False leaves the response untouched when the path lies outside the prefix.
    if (documentPath.compare(0, prefix().size(), prefix()) != 0) return false;
    setNoCacheHeaders(response);
    response.bodyText = json();
    response.contentType = "text/json";
    response.setResponseCode(200);
    return true;
}

}  // namespace mosaro
