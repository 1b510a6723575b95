#pragma once
// The progress of uploads, transcodes and preview pictures, one entry per
// stage in progress, answered as JSON for the uploading page to poll. Anyone
// may read it: it shows titles, never file contents.
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "timeUtils.h"
#include "virtualServer.h"

namespace mosaro {

struct TProgressItem {
    LocalUnixMillis started;
    LocalUnixMillis updated;
    int progress = 0;  // 0..100
    int length = 0;    // the body size while uploading, the media length later
    std::string message;
};

class TTranscodeProgressServer : public tvirtualserver {
public:
    explicit TTranscodeProgressServer(std::string path, Clock& clock = systemClock());

    // From any thread. A negative progress removes the key's entry.
    void update(const std::string& key, const std::string& message, std::int64_t length, int progress);
    // The entries in insertion order.
    std::vector<std::pair<std::string, TProgressItem>> entries() const;
    std::string json() const;

    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

private:
    Clock& clock_;
    mutable std::shared_mutex lock_;
    std::vector<std::pair<std::string, TProgressItem>> items_;
};

}  // namespace mosaro
