/*
 * Performs one conditional HTTP GET per call with libcurl. While the transfer runs, callbacks
 * gather the body, the status line and the headers in a local record, from which the result is
 * filled afterwards. Transfer failures are not thrown but described in the status text.
 */
#include "slideFetcher.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>

#include "httpHeaders.h"
#include "timeUtils.h"

namespace mosaro {

namespace {

struct Transfer {
    std::string body;
    bool tooLarge = false;
    std::string statusLine;
    TIdResponseHeaderInfo headers;
};

size_t writeBody(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    // Checked before appending, so the body never exceeds the limit. Returning 0 for a non-empty
    // block makes libcurl abort with a write error; the flag tells this case from other failures.
    if (t->body.size() + len > kMaxSlideBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->body.append(data, len);
    return len;
}

size_t writeHeader(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A status line opens a new header block, so after an interim answer such as 100 the headers
    // of the final one replace those before.
    if (line.rfind("HTTP/", 0) == 0) {
        t->statusLine = line;
        t->headers.clear();
    } else if (!line.empty()) {
        t->headers.rawHeaders.addLine(line);
    }
    return size * n;
}

curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* a) {
    // Close-on-exec keeps the socket out of programs the process starts meanwhile.
    int fd = ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// libcurl keeps the pointers to the record, the header list and the error buffer, so all three
// must outlive the transfer; the URL is copied.
void setOptions(CURL* c, const std::string& url, Transfer& t, curl_slist* headers, char* errors) {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Without this, libcurl may use signals for timeouts, which is unsuitable in a threaded
    // process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    // A redirect is returned as its own status, such as 302.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // never the environment's proxies
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(kSlideFetchTimeoutMs));
    // Ends a stalled transfer, while a slow one that keeps moving may take longer than the
    // timeout.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(kSlideFetchTimeoutMs / 1000));
    // Works on an announced length; writeBody enforces the same limit when none is given.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxSlideBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &writeHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
}

}  // namespace

TSlideFetchResult TSlideFetcher::fetch(const std::string& url, std::int64_t ifModifiedSince) {
    static std::once_flag once;
    // Guarded so that concurrent first fetches initialise the library just once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    TSlideFetchResult result;
    CurlPtr curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        result.statusText = "Cannot create an HTTP client";
        return result;
    }
    const std::string since = "If-Modified-Since: " + httpDate(UtcUnixSecs(ifModifiedSince));
    HeaderList headers(curl_slist_append(nullptr, "Connection: close"), &curl_slist_free_all);
    // Appending to a non-empty list returns the same head, so the owner above still frees the
    // whole list.
    curl_slist_append(headers.get(), since.c_str());
    Transfer t;
    char errors[CURL_ERROR_SIZE] = {};
    setOptions(curl.get(), url, t, headers.get(), errors);
    const CURLcode rc = curl_easy_perform(curl.get());
    long code = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
    t.headers.processHeaders();
    // Last-Modified wins over Date, and seconds become milliseconds: 1700000000 gives
    // 1700000000000.
    if (t.headers.lastModified.value != 0)
        result.lastModified = t.headers.lastModified.value * 1000;
    else if (t.headers.date.value != 0)
        result.lastModified = t.headers.date.value * 1000;
    if (rc == CURLE_OK && code > 0) {
        result.status = int(code);
        result.statusText = t.statusLine;
        result.body = std::move(t.body);
    } else if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        result.statusText = "The picture is larger than " + std::to_string(kMaxSlideBytes) + " bytes";
    } else {
        // The buffer starts zeroed, so an empty one means libcurl wrote no detail and the general
        // text is used.
        result.statusText = errors[0] ? std::string(errors) : std::string(curl_easy_strerror(rc));
    }
    return result;
}

}  // namespace mosaro
