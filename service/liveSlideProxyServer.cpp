/*
 * Takes a target URL from the "path" parameter or, failing that, from the rest of the request
 * path, splits it with libcurl, and answers from the slide engine once isLiveUrl_ accepts its
 * origin. One TLiveTarget supplies both the origin that is checked and the URL that is fetched, so
 * the two cannot name different hosts. Exceptions thrown by answer become error pages in serve,
 * which has by then claimed the request.
 */
#include "liveSlideProxyServer.h"

#include <curl/curl.h>

#include <charconv>

#include "httpExceptions.h"
#include "httpRequestInfo.h"
#include "httpResponseInfo.h"
#include "logHandler.h"
#include "memoryStream.h"
#include "slideEngine.h"
#include "textUtils.h"
#include "unicodeText.h"

namespace mosaro {

namespace {

constexpr int kMaxSlideSide = 2000;

// libcurl allocates the text and the caller must release it with curl_free, hence the copy. A part
// the URL does not have gives an empty string.
std::string urlPart(CURLU* u, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(u, part, &text, 0) != CURLUE_OK || !text) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// The target's own "x" and "y", read as name=value pairs.
void takeSizeFromQuery(const std::string& query, TLiveTarget& t) {
    std::size_t at = 0;
    // For "x=320&y=240" the pairs span 0 to 5 and 6 to 11, then at becomes 12, past the size of
    // 11, and the loop ends. When a name is repeated the last value stays.
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(at, end - at);
        const std::size_t eq = pair.find('=');
        const std::string name = pair.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        if (name == "x") t.x = value, t.hasX = true;
        if (name == "y") t.y = value, t.hasY = true;
        at = end + 1;
    }
}

// 0 when absent or not a number; negative numbers stay negative.
long long sizeValue(const std::string& text) {
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up: "320px" stops at the "p" and gives 0, as does a number too
    // large for long long.
    return ec == std::errc() && end == text.data() + text.size() ? v : 0;
}

}  // namespace

std::optional<TLiveTarget> parseLiveTarget(const std::string& target) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, target.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (lowerCase(urlPart(u.get(), CURLUPART_SCHEME)) != "http") return std::nullopt;
    if (!urlPart(u.get(), CURLUPART_USER).empty() || !urlPart(u.get(), CURLUPART_PASSWORD).empty()) return std::nullopt;
    const std::string host = urlPart(u.get(), CURLUPART_HOST);
    if (host.empty()) return std::nullopt;
    const std::string port = urlPart(u.get(), CURLUPART_PORT);
    TLiveTarget t;
    t.origin = "http://" + host + (port.empty() ? "" : ":" + port);
    t.url = t.origin + urlPart(u.get(), CURLUPART_PATH);
    takeSizeFromQuery(urlPart(u.get(), CURLUPART_QUERY), t);
    return t;
}

TLiveSlideProxyServer::TLiveSlideProxyServer(std::string prefix, std::shared_ptr<TSlideEngine> engine,
                                             std::function<bool(const std::string&)> isLiveUrl)
    : tvirtualserver(std::move(prefix), true), engine_(std::move(engine)), isLiveUrl_(std::move(isLiveUrl)) {}

bool TLiveSlideProxyServer::serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                                  TIdCustomHTTPServer&, const std::string& documentPath) {
    if (!startsWith(documentPath, prefix())) return false;
    std::string target = request.paramValue("path");
    if (target.empty()) target = documentPath.substr(prefix().size());
    try {
        answer(request, response, target);
    } catch (const HttpException& e) {
        // A code of 0 or less cannot be sent as an HTTP status, so 404 takes its place and the
        // exception's text goes along.
        if (e.statusCode() <= 0)
            setErrorPage(response, 404, e.what());
        else
            setErrorPage(response, e.statusCode());
    } catch (const std::exception& e) {
        if (hasLog()) getLog().warningSupportInfo(e);
        setErrorPage(response, 500, e.what());
    }
    return true;
}

void TLiveSlideProxyServer::answer(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                                   const std::string& target) {
    const std::optional<TLiveTarget> t = parseLiveTarget(target);
    // This comes before any call to the engine, so a refused target causes no fetch.
    if (!t || !isLiveUrl_(t->origin)) return setErrorPage(response, 403);
    const std::string tag = request.peerIP + ":" + std::to_string(request.peerPort);
    std::shared_ptr<const std::string> bytes;
    if (endsWith(target, ".xml")) {
        bytes = engine_->getLiveStatus(t->url, tag);
        response.contentType = "text/xml";
    } else {
        // A size in the target's own query wins over the request's, even an empty one, because
        // hasX and hasY record presence and not content.
        const long long x = sizeValue(t->hasX ? t->x : request.paramValue("x"));
        const long long y = sizeValue(t->hasY ? t->y : request.paramValue("y"));
        // Compared as long long, before the narrowing to int below, so a huge value cannot wrap
        // into the allowed range. Exactly 2000 passes, and so does 0.
        if (x > kMaxSlideSide || y > kMaxSlideSide) return setErrorPage(response, 400, "Image size too large");
        if (x < 0 || y < 0) return setErrorPage(response, 400, "Image size must not be negative");
        bytes = engine_->getSlide(t->url, int(x), int(y), tag);
        response.lastModified = toSeconds(nowUtcUnixMillis());
        response.contentType = "image/jpeg";
    }
    setNoCacheHeaders(response);
    auto stream = std::make_unique<TJQMemoryStream>();
    stream->write(bytes->data(), static_cast<std::int64_t>(bytes->size()));
    // Writing leaves the position at the end, where a reader would find nothing.
    stream->seek(SeekOrigin::Start, 0);
    response.setBodyStream(std::move(stream));
}

}  // namespace mosaro
