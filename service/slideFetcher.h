#pragma once
// The one plain GET the slide cache makes to a live encoder: http only, no
// proxy, no redirects, "Connection: close", short time-outs and a capped
// body, so a dead or hostile encoder holds a request for seconds at most.
#include <cstddef>
#include <cstdint>
#include <string>

namespace mosaro {

struct TSlideFetchResult {
    int status = 0;          // 0: no HTTP answer
    std::string statusText;  // the status line, or why there was none
    std::string body;
    std::int64_t lastModified = 0;  // ms since 1970 (universal): Last-Modified, else Date; 0 when neither
};

class ISlideFetcher {
public:
    virtual ~ISlideFetcher() = default;
    // ifModifiedSince: universal seconds since 1970 (0 gives 1 January 1970).
    virtual TSlideFetchResult fetch(const std::string& url, std::int64_t ifModifiedSince) = 0;
};

inline constexpr int kSlideFetchTimeoutMs = 2000;
inline constexpr std::size_t kMaxSlideBytes = 8u * 1024 * 1024;

class TSlideFetcher : public ISlideFetcher {
public:
    TSlideFetchResult fetch(const std::string& url, std::int64_t ifModifiedSince) override;
};

}  // namespace mosaro
