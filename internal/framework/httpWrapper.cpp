/*
 * Downloads and posts over HTTP with libcurl, and can serve local files as if they were HTTP
 * answers. A public call prepares the request headers and body and goes through fetch, which picks
 * the file or the network path; the network path repeats perform until it succeeds or the proxy
 * login gives up. While curl runs, static callbacks collect headers, body and progress in the
 * object, and raiseMapped turns any failure into an exception. One object carries one transfer at
 * a time; abort is built to be called from another thread and shares a flag and the locked socket
 * with it.
 */
#include "httpWrapper.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "environment.h"
#include "gzipInflate.h"
#include "logHandler.h"
#include "unicodeText.h"

namespace mosaro {

namespace {

CURL* handle(void* p) { return static_cast<CURL*>(p); }

// curl_global_init must have run before the first easy handle is made. call_once lets several
// wrappers be constructed at the same time and makes the later ones wait for it.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A failure before it is mapped: the transport's text, or a local-file answer.
class EHttpTransportError : public Exception {
public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EHttpTransportError"; }
};

// Each CR or LF becomes a blank, so the length stays the same. Header values need this because a
// line break would start a new header line, and messages use it to stay on one line.
std::string withoutLineBreaks(std::string s) {
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

}  // namespace

std::string urlHostName(const std::string& url) {
    std::string u = lowerCase(url);
    auto s = u.find("://");
    if (s == std::string::npos) return "";
    std::string rest = u.substr(s + 3);
    // The path goes first, because an "@" or ":" in it would mislead the steps below.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
    // A bracketed IPv6 address contains colons itself, so it is handled before the port is cut:
    // "[::1]:80" gives "::1".
    if (!rest.empty() && rest[0] == '[') return rest.substr(1, rest.find(']') - 1);
    return rest.substr(0, rest.find(':'));
}

namespace {

// rfind from position 0 can only match at the start, so the rest of the text is not searched. The
// comparison is case-sensitive.
bool beginsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// The functions libcurl calls during curl_easy_perform. They are static because curl takes plain
// function pointers; the object comes back through the user pointer set in setTransferOptions.
struct HttpWrapperCallbacks {
    static size_t write(char* data, size_t size, size_t n, void* user) {
        auto* ctx = static_cast<std::pair<THttpWrapper*, std::string*>*>(user);
        size_t len = size * n;
        // Tested before appending, so the body never grows past the limit. With a limit of 1000
        // and 900 bytes held, a block of 100 fits and one of 101 is refused.
        if (ctx->second->size() + len > ctx->first->maxBodyBytes) {
            ctx->first->bodyTooLarge_ = true;
            // Any count other than len makes curl stop with a write error; bodyTooLarge_ lets
            // raiseMapped name the real reason.
            return 0;
        }
        ctx->second->append(data, len);
        // May sleep. Holding the callback back is what slows the transfer down.
        ctx->first->pace(len);
        return len;
    }

    // Called once per header line, status lines included, and also for a proxy's answer to
    // CONNECT. The blank line that ends a header block is skipped.
    static size_t header(char* data, size_t size, size_t n, void* user) {
        auto* w = static_cast<THttpWrapper*>(user);
        size_t len = size * n;
        std::string line(data, len);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (beginsWith(line, "HTTP/")) {
            // Each response of a redirect or login sequence starts afresh.
            w->response_.clear();
            w->responseText_ = line;
        } else if (!line.empty()) {
            // Only stored here; readOutcome turns the lines into typed fields after the transfer
            // has ended.
            w->response_.rawHeaders.addLine(line);
        }
        return len;
    }

    static int progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
        auto* w = static_cast<THttpWrapper*>(user);
        // Takes whichever direction is further on, so one counter serves both downloads and posts.
        w->bytesDone_ = std::max<std::int64_t>(dlnow, ulnow);
        w->contentLength_ = dltotal;
        // A nonzero result makes curl end the transfer, which is how an abort takes effect when
        // there is no blocked socket to wake.
        return w->aborted_.load() ? 1 : 0;
    }

    static curl_socket_t openSocket(void* user, curlsocktype, curl_sockaddr* address) {
        auto* w = static_cast<THttpWrapper*>(user);
        // SOCK_CLOEXEC keeps the descriptor from being passed on to programs this process starts.
        int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd < 0) return CURL_SOCKET_BAD;
        std::lock_guard<std::mutex> guard(w->socketLock_);
        w->socket_ = fd;
        w->openedSocket_ = true;
        // abort sets its flag before taking this lock. Either it finds the socket recorded above,
        // or the flag is already visible here, so an abort during connecting is not lost.
        if (w->aborted_.load()) ::shutdown(fd, SHUT_RDWR);
        return fd;
    }

    static int closeSocket(void* user, curl_socket_t fd) {
        auto* w = static_cast<THttpWrapper*>(user);
        {
            std::lock_guard<std::mutex> guard(w->socketLock_);
            // The number is forgotten before close, since the system may hand it out again at once
            // and abort would then shut down a stranger's descriptor. A later socket recorded in
            // socket_ is left alone.
            if (w->socket_ == fd) w->socket_ = -1;
        }
        return ::close(fd);
    }
};

// Null helpers are replaced by the shared do-nothing ones, so the rest of the code calls them
// without a test. The destructor does not free the helpers; the caller has to keep them alive as
// long as this object.
THttpWrapper::THttpWrapper(IProxySettings* proxySettings, IProxyPasswordManager* proxyPassword, int readTimeoutMs,
                           int connectTimeoutMs, std::int64_t bandwidthBitsPerSec, std::string userName,
                           std::string password)
    : curl_(nullptr),
      proxySettings_(proxySettings ? proxySettings : &getNoProxySettings()),
      proxyPassword_(proxyPassword ? proxyPassword : &getNoProxyPassword()),
      readTimeoutMs_(readTimeoutMs),
      connectTimeoutMs_(connectTimeoutMs),
      bandwidthBitsPerSec_(bandwidthBitsPerSec),
      userName_(std::move(userName)),
      password_(std::move(password)) {
    globalInit();
    curl_ = curl_easy_init();
    if (!curl_) throw InitialisationException("Cannot create an HTTP client");
}

// Cleaning up closes kept connections, which calls closeSocket with this object. That works
// because the members, socketLock_ among them, still exist while the destructor body runs.
THttpWrapper::~THttpWrapper() { curl_easy_cleanup(handle(curl_)); }

std::string THttpWrapper::get(const std::string& url) {
    requestHeaders_.remove("If-Modified-Since");
    // An empty postBody_ is what makes setRequestOptions send a GET, so the body of an earlier
    // post has to go.
    postBody_.clear();
    return fetch(url);
}

// time is both input and output: 0 asks without a condition, and on success it becomes the
// server's Last-Modified or, failing that, its Date. An unchanged document arrives as an exception
// from fetch, which leaves time as it was.
std::string THttpWrapper::getIfModified(const std::string& url, LocalUnixSecs& time) {
    requestHeaders_.remove("If-Modified-Since");
    if (time.value != 0) requestHeaders_.set("If-Modified-Since", httpDate(time));
    postBody_.clear();
    std::string body = fetch(url);
    if (response_.lastModified.value != 0)
        time = utcUnixToLocalUnix(response_.lastModified);
    else if (response_.date.value != 0)
        time = utcUnixToLocalUnix(response_.date);
    return body;
}

std::string THttpWrapper::post(const std::string& url, const std::string& body) {
    // Kept in a member because curl reads the bytes from here during the transfer, again on each
    // retry after a proxy login.
    postBody_ = body;
    return fetch(url);
}

void THttpWrapper::abort() {
    // Set before the lock is taken; openSocket relies on this order. The flag stays up until the
    // running fetch ends.
    aborted_ = true;
    std::lock_guard<std::mutex> guard(socketLock_);
    // shutdown, never close: the descriptor still belongs to the transfer,
    // and a blocked read wakes at once.
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

std::string THttpWrapper::fetch(const std::string& url) {
    bytesDone_ = 0;
    // Runs on every way out, exceptions included. Range and If-Modified-Since hold for one fetch
    // only, while other request headers stay for the next. The abort flag falls here, after
    // raiseMapped has read it.
    struct Cleanup {
        THttpWrapper* w;
        ~Cleanup() {
            w->requestHeaders_.remove("Range");
            w->requestHeaders_.remove("If-Modified-Since");
            w->aborted_ = false;
        }
    } cleanup{this};
    try {
        // A file URL that does not qualify goes on to fetchNetwork, where curl is limited to http
        // and https and refuses it.
        if (!plainGet && allowFileUrls && beginsWith(url, "file://")) return fetchFile(url);
        return fetchNetwork(url);
    } catch (const HttpException&) {
        throw;
    } catch (const std::exception& e) {
        // The text is passed as an argument to "%s", so a percent sign in it is not taken for a
        // format.
        throw Exception("Error while handling HTTP error: %s", std::string(e.what()));
    }
}

std::string THttpWrapper::fetchFile(const std::string& url) {
    contentLength_ = 0;
    response_.clear();
    std::string path = url.substr(7);
    path = path.substr(0, path.find('?'));
    struct stat st {};
    // Records the status as a server's answer would and throws. It never returns; the string
    // result type only lets callers write return fail(...).
    auto fail = [&](int code, const char* statusLine, const std::string& text) -> std::string {
        responseCode_ = code;
        responseText_ = statusLine;
        throw HttpException(withoutLineBreaks(text + ": while downloading " + urlForMessages(url)),
                            "Unable to download from server", code);
    };
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return fail(404, "HTTP/1.0 404 Not Found", "Cannot find local file");
    contentLength_ = st.st_size;
    if (requestHeaders_.has("Range"))
        return fail(403, "HTTP/1.0 403 Forbidden", "Cannot read from local file: Cannot satify range request");
    // Checked from the file's size before anything is read into memory.
    if (static_cast<std::uint64_t>(st.st_size) > maxBodyBytes)
        return fail(403, "HTTP/1.0 403 Forbidden", "Cannot read from local file: the file is too large");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream body;
    if (in) body << in.rdbuf();
    // The input stream is tested and not body: copying an empty file sets the fail bit on body,
    // yet it is a valid empty answer.
    if (!in || in.bad())
        return fail(403, "HTTP/1.0 403 Forbidden", "Cannot read from local file: " + std::string(std::strerror(errno)));
    responseCode_ = 200;
    responseText_ = "HTTP/1.0 200 OK";
    return body.str();
}

std::string THttpWrapper::fetchNetwork(const std::string& url) {
    contentLength_ = 0;
    // A plain get uses no proxy, and clearing it drops what an earlier fetch may have configured.
    if (plainGet)
        proxy_.reset();
    else
        proxySettings_->configureProxy(url, *this);
    std::string body;
    sendRequest(url, body);
    // curl's own decoding is switched off, so the body arrives packed. The limit is passed on
    // again because the write callback has counted only the packed bytes.
    if (!plainGet && !body.empty() && sameTextIgnoreCase(response_.contentEncoding, "gzip"))
        body = gzipInflate(body, maxBodyBytes);
    return body;
}

// Repeats while the proxy asks for a login and the password manager wants another try. Credentials
// are applied before each attempt and the body is emptied, so the text of a refused answer does
// not end up in the result.
void THttpWrapper::sendRequest(const std::string& url, std::string& body) {
    for (;;) {
        proxyPassword_->applyCredentials(*this);
        body.clear();
        perform(url, body);
        // curl follows redirects itself, so a remaining status of 300 or more, 304 included,
        // counts as a failure.
        if (curlCode_ == CURLE_OK && responseCode_ < 300) return;
        if (responseCode_ == 407 && !aborted_.load() && proxyPassword_->retryAfterProxyAuth(*this)) continue;
        // Always throws, so the loop does not come round from here.
        raiseMapped(url);
    }
}

// Makes one attempt. Failures are recorded in the object, and sendRequest decides what they mean.
void THttpWrapper::perform(const std::string& url, std::string& body) {
    CURL* c = handle(curl_);
    // Drops all options but keeps open connections and cookies, so each attempt sets its options
    // anew and can still reuse a connection.
    curl_easy_reset(c);
    clearLastResponse();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // curl holds pointers to this pair and to errorBuffer, so both must live until
    // curl_easy_perform returns.
    std::pair<THttpWrapper*, std::string*> sink{this, &body};
    setTransferOptions(c, url, errorBuffer, &sink);
    const std::string proxyText = setProxyOptions(c);
    setLoginOptions(c, url);
    curl_slist* headers = setRequestOptions(c, !proxyText.empty());
    CURLcode rc = curl_easy_perform(c);
    // curl does not copy the header list, so it can be freed only after the transfer.
    curl_slist_free_all(headers);
    // The handle outlives this function and must not keep a pointer to the local buffer.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    readOutcome(c, rc, errorBuffer);
    // After a post the byte count stays readable; after a get it returns to 0.
    if (!postBody_.empty()) return;
    bytesDone_ = 0;
}

void THttpWrapper::clearLastResponse() {
    response_.clear();
    responseText_.clear();
    responseCode_ = 0;
    curlCode_ = CURLE_OK;
    failureText_.clear();
    bodyTooLarge_ = false;
    openedSocket_ = false;
    // Zero also tells pace to start its clock at the next block.
    pacedBytes_ = 0;
    chosenAuth_.clear();
}

void THttpWrapper::setTransferOptions(void* c, const std::string& url, char* errorBuffer, void* sink) {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Without this curl may use signals for timeouts, which does not suit a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects get the same limit, so a server cannot send the transfer on to another kind of
    // URL.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, long(kMaxRedirects));
    curl_easy_setopt(c, CURLOPT_USERAGENT, kHttpUserAgent);
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    // At least 1, because curl takes 0 as its own default timeout.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, connectTimeoutMs_)));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The read timeout limits silence and not the total time: curl gives up after this many
    // seconds below one byte per second. Milliseconds round up, so 1500 gives 2; at least 1, since
    // 0 would switch the check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max(1, (readTimeoutMs_ + 999) / 1000)));
    if (bandwidthBitsPerSec_ > 0) {
        // Bits become bytes, 64000 giving 8000. At least 1, since 0 would mean no limit to curl.
        curl_off_t bytes = std::max<curl_off_t>(1, bandwidthBitsPerSec_ / 8);
        curl_easy_setopt(c, CURLOPT_MAX_RECV_SPEED_LARGE, bytes);
        curl_easy_setopt(c, CURLOPT_MAX_SEND_SPEED_LARGE, bytes);
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 2048L);
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &HttpWrapperCallbacks::write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, sink);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &HttpWrapperCallbacks::header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &HttpWrapperCallbacks::progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &HttpWrapperCallbacks::openSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &HttpWrapperCallbacks::closeSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
    // Used up by this attempt. raiseMapped sets it after a failure, so that the next one does not
    // reuse a connection that may be broken.
    if (freshConnect_) curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    freshConnect_ = false;
}

std::string THttpWrapper::setProxyOptions(void* c) {
    // An empty proxy also keeps the environment's proxy variables out.
    std::string proxyText;
    // Without a port 8080 is used, so server "proxy" with port 0 gives "proxy:8080".
    if (!proxy_.proxyServer().empty())
        proxyText = proxy_.proxyServer() + ":" + std::to_string(proxy_.proxyPort() > 0 ? proxy_.proxyPort() : 8080);
    curl_easy_setopt(c, CURLOPT_PROXY, proxyText.c_str());
    if (!proxyText.empty()) {
        if (!proxy_.proxyUsername.empty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxy_.proxyUsername.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxy_.proxyPassword.c_str());
            // Several schemes: curl waits for the proxy's challenge, so
            // nothing is sent in the clear before the proxy asks for it.
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM);
        } else {
            // The logged-on credentials, for the proxy the administrator set.
            curl_easy_setopt(c, CURLOPT_PROXYUSERPWD, ":");
            curl_easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE);
        }
    }
    return proxyText;
}

// Without a user name no login is set. The current user without a password means the logged-on
// credentials; any other name is sent with its own password.
void THttpWrapper::setLoginOptions(void* c, const std::string& url) {
    if (!userName_.empty()) {
        bool loggedOn = password_.empty() && userName_ == getEnvironment().userName();
        if (loggedOn) {
            std::string host = urlHostName(url);
            // The logged-on credentials go only to listed hosts; for others no login is set at
            // all. urlHostName gives lower case, so the entries of the list must be lower case to
            // match.
            if (std::find(defaultCredentialHosts.begin(), defaultCredentialHosts.end(), host) !=
                defaultCredentialHosts.end()) {
                curl_easy_setopt(c, CURLOPT_USERPWD, ":");
                curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_NEGOTIATE);
            }
        } else {
            std::string user = userName_;
            // NTLM needs a domain; the machine's own name stands for a local account.
            if (basicDisabled && user.find('\\') == std::string::npos)
                user = upperCase(getEnvironment().computerName().substr(0, 15)) + "\\" + user;
            curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
            curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
            unsigned long schemes = CURLAUTH_NTLM;
            // With both schemes allowed curl waits to see what the server offers and takes the
            // stronger one.
            if (!basicDisabled) schemes |= CURLAUTH_BASIC;
            curl_easy_setopt(c, CURLOPT_HTTPAUTH, schemes);
        }
    }
}

// Returns the list that curl will read during the transfer; the caller must free it afterwards.
curl_slist* THttpWrapper::setRequestOptions(void* c, bool viaProxy) {
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Connection: keep-alive");
    headers = curl_slist_append(headers, "Keep-Alive: 300");
    // Left out for a plain get, because fetchNetwork does not unpack the body in that case.
    if (!plainGet) headers = curl_slist_append(headers, "Accept-Encoding: gzip");
    if (viaProxy) headers = curl_slist_append(headers, "Proxy-Connection: keep-alive");
    bool typeGiven = false;
    for (const auto& [name, value] : requestHeaders_.entries()) {
        if (sameTextIgnoreCase(name, "Content-Type")) typeGiven = true;
        std::string line = name + ": " + withoutLineBreaks(value);
        // curl_slist_append copies the text, so the local line may go.
        headers = curl_slist_append(headers, line.c_str());
    }
    if (!postBody_.empty()) {
        if (!typeGiven) headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        // The size is given explicitly, so a body containing zero bytes is sent whole. The bytes
        // themselves are not copied and must stay unchanged in postBody_.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody_.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody_.data());
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    return headers;
}

// Gathers what sendRequest and raiseMapped decide on. curl's detailed text is preferred, with the
// general text for the code as the fallback.
void THttpWrapper::readOutcome(void* c, int curlCode, const char* errorBuffer) {
    curlCode_ = curlCode;
    failureText_ =
        errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(static_cast<CURLcode>(curlCode)));

    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    long connectCode = 0;
    curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    responseCode_ = int(code);
    // When a proxy refuses the tunnel for an https URL there is no server status, only the one for
    // CONNECT. Copying it lets the login retry in sendRequest work for both kinds of URL.
    if (responseCode_ == 0 && connectCode == 407) {
        responseCode_ = 407;
        if (responseText_.empty()) responseText_ = "HTTP/1.1 407 Proxy Authentication Required";
    }
    // From here on the typed fields hold, among them the content encoding and the dates that
    // fetchNetwork and getIfModified read.
    response_.processHeaders();
    long avail = 0;
    curl_easy_getinfo(c, CURLINFO_HTTPAUTH_AVAIL, &avail);
    if (!userName_.empty()) {
        // Worked out from the schemes the server offered, in order of preference; curl is not
        // asked which one it used.
        if (avail & CURLAUTH_NEGOTIATE && password_.empty())
            chosenAuth_ = "Negotiate";
        else if (avail & CURLAUTH_NTLM)
            chosenAuth_ = "NTLM";
        else if (avail & CURLAUTH_BASIC && !basicDisabled)
            chosenAuth_ = "Basic";
    }
}

void THttpWrapper::pace(std::size_t received) {
    // The transport reads what the socket holds in one burst; holding each
    // block back keeps short bodies to the limit as well.
    if (bandwidthBitsPerSec_ <= 0) return;
    auto now = std::chrono::steady_clock::now();
    // The clock starts with the first block of an attempt, and the due time follows from the total
    // since then, so time spent waiting for the network counts towards it.
    if (pacedBytes_ == 0) paceStart_ = now;
    pacedBytes_ += received;
    // At 8000 bits per second, 1000 bytes are due 1000 * 8 * 1000000 / 8000 = 1000000
    // microseconds, one second, after the start.
    auto due = paceStart_ + std::chrono::microseconds(pacedBytes_ * 8 * 1000000 / bandwidthBitsPerSec_);
    while (now < due && !aborted_.load()) {
        // Sleeps at most 50 ms at a time so that an abort is noticed soon.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(due - now, std::chrono::milliseconds(50)));
        now = std::chrono::steady_clock::now();
    }
}

// Leaves by an exception on every path. Each one gets a detailed text and most also a short one
// for display, which names the proxy when one is in use.
void THttpWrapper::raiseMapped(const std::string& url) {
    const std::string shown = urlForMessages(url);
    const std::string w = proxy_.proxyServer().empty() ? "server" : "proxy server";
    auto detail = [&](const std::string& text) { return withoutLineBreaks(text + ": while downloading " + shown); };
    // Read once, so that the decisions below agree even if an abort comes in meanwhile.
    const bool aborted = aborted_.load();
    const bool notModified = curlCode_ == CURLE_OK && responseCode_ == 304;
    if (!aborted && !notModified) freshConnect_ = true;
    // Comes before the curl code, because shutting down the socket shows up there as an ordinary
    // network error.
    if (aborted) throw HTTPAbortedException(shown, "", 0);

    switch (curlCode_) {
        case CURLE_OK:
            if (notModified) throw HTTPNotModifiedException(responseText_);
            // An error status, or a redirect that was not followed.
            throw HttpException(detail(responseText_), "Unable to download from server", responseCode_);
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t connectTime = 0;
            curl_easy_getinfo(handle(curl_), CURLINFO_CONNECT_TIME_T, &connectTime);
            // A socket was opened but no connect time was recorded, so the connection never came
            // about; other timeouts count as a failed download.
            if (openedSocket_ && connectTime == 0)
                throw HTTPConnectException(detail(failureText_), "Unable to connect to " + w, 0);
            throw HttpException("Timed out downloading from " + shown + ": " + withoutLineBreaks(failureText_),
                                "Unable to download from " + w, 0);
        }
        case CURLE_COULDNT_CONNECT:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            // A proxy may ask for a login and then drop the connection; its answer says more than
            // the broken connection does.
            if (responseCode_ == 407) throw HttpException(detail(responseText_), "Unable to download from server", 407);
            throw HTTPConnectException(detail(failureText_), "Unable to connect to " + w, 0);
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            throw HTTPConnectException(detail(failureText_), "Unable to look up address of " + w + "(DNS)", 0);
        case CURLE_TOO_MANY_REDIRECTS:
            // The last redirect's status line is shown when there is one, otherwise curl's text.
            throw HttpException(detail(responseText_.empty() ? failureText_ : responseText_),
                                "Unable to download from server", responseCode_);
        default:
            break;
    }
    // Catches a refused proxy login that ended in one of the curl codes not listed above.
    if (responseCode_ == 407) throw HttpException(detail(responseText_), "Unable to download from server", 407);
    std::string text =
        bodyTooLarge_ ? "the response body exceeds " + std::to_string(maxBodyBytes) + " bytes" : failureText_;
    // Not thrown: the object carries the text to the log and lends its class name to the message.
    EHttpTransportError failure(text);
    if (hasLog()) getLog().warningSupportInfo(failure);
    throw HTTPConnectException(
        withoutLineBreaks("Internal Error downloading " + shown + ": " + failure.className() + ": " + text),
        "Unable to connect to " + w, 0);
}

}  // namespace mosaro
