/*
 * Ties the HTTP core to the authentication modules, the registered virtual servers and the access
 * log. For each request the core may first ask for a post stream, then calls handleCommandGet,
 * which settles the path, lets the modules judge the request, and offers it to the servers in
 * order until one serves it. Exceptions are turned into a closed connection or a 500 page there.
 * The core's callbacks use the modules and servers from request threads, so shutdown stops the
 * core before it frees them.
 */
#include "webserver.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "escaping.h"
#include "memoryStream.h"
#include "serverLog.h"
#include "timeUtils.h"
#include "xmlDom.h"

namespace mosaro {

TWebserver::TWebserver() : core_(std::make_unique<TIdHTTPServer>()), log_(makeManagedThread(3000, new THttpdLog())) {
    TIdHTTPServer& c = *core_;
    c.keepAlive = true;
    c.parseParams = true;
    c.setSessionState(true);
    c.sessionTimeOut = 600000;
    c.serverSoftware = "Ardentis/1.1";
    c.mimeTable().addMimeType("js", "text/javascript");
    c.mimeTable().addMimeType("mp4", "video/mp4");
    c.mimeTable().addMimeType("png", "image/png");
    c.poolSize = 50;
    c.listenQueue = 100;
    c.maxConnections = 200;
    // Both callbacks capture this, so the object must stay at its address and outlive the core's
    // activity.
    c.onCommandGet = [this](TIdTCPServerConnection& t, TIdHTTPRequestInfo& rq, TIdHTTPResponseInfo& rs) {
        handleCommandGet(t, rq, rs);
    };
    c.onCreatePostStream = [this](TIdTCPServerConnection& t, TIdHTTPRequestInfo& rq) {
        return handleCreatePostStream(t, rq);
    };
}

TWebserver::~TWebserver() {
    // Raised before the core stops, so that handlers watching the flag can finish; the pause below
    // gives them time and is skipped when the core is not running.
    for (auto& s : servers_) s->stopping = true;
    if (core_->active() && stopSleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stopSleepMs));
    // An exception leaving a destructor would end the process, so failures are only logged.
    try {
        core_->setActive(false);
    } catch (const std::exception& e) {
        serverLogException(ServerLogLevel::Warning, e);
    }
    // The core goes first because its callbacks walk servers_ and modules_; the access log goes
    // last because handlers write to it.
    core_.reset();
    servers_.clear();
    modules_.clear();
    try {
        stopAndFree(log_);
    } catch (const std::exception& e) {
        serverLogException(ServerLogLevel::Warning, e);
    }
}

void TWebserver::setPort(int port) {
    core_->defaultPort = port;
    // Bindings added earlier follow the new port, so setPort and addBinding may come in either
    // order.
    for (auto& b : core_->bindings) b.port = port;
}

void TWebserver::setActive(bool on) {
    try {
        core_->setActive(on);
    } catch (...) {
        // Bindings are dropped after a failed start as well as after a stop, so they must be added
        // again before the next start and do not pile up over retries.
        core_->bindings.clear();
        throw;
    }
    if (!on) core_->bindings.clear();
}

void TWebserver::addBinding(const std::string& address) { core_->bindings.push_back({address, core_->defaultPort}); }

void TWebserver::openAccessLog(const std::string& folder, std::int64_t minFreeMB, std::int64_t maxFileSize) {
    log_->start(folder, maxFileSize, 2147483647, false, "jq-httpd_", minFreeMB);
}

std::unique_ptr<TJQBaseStream> TWebserver::handleCreatePostStream(TIdTCPServerConnection& thread,
                                                                  TIdHTTPRequestInfo& request) {
    // Required as it is: servers decide on the body by the path as received,
    // before handleCommandGet cleans it up and applies the aliases.
    for (auto& s : servers_)
        if (s->wantsPostStream(thread, request, request.documentPath, *core_))
            return std::make_unique<TJQMemoryStream>();
    return nullptr;
}

// An empty path becomes "/", and a pair of slashes is reduced to one: "/a//b" gives "/a/b".
std::string TWebserver::cleanUpPath(const std::string& path) {
    if (path.empty()) return "/";
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        out += path[i];
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/') ++i;
    }
    return out;
}

void TWebserver::parseMultipartForm(std::string boundary, const std::string& body, std::vector<std::string>& list) {
    // Dashes are dropped here and from each line compared below, so the opening "--X1" and the
    // closing "--X1--" both equal "X1".
    std::erase(boundary, '-');
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        // Lines end at a CR, and an LF right after it is swallowed; a lone LF stays part of its
        // line.
        auto cr = body.find('\r', start);
        if (cr == std::string::npos) {
            lines.push_back(body.substr(start));
            break;
        }
        lines.push_back(body.substr(start, cr - start));
        start = cr + 1;
        if (start < body.size() && body[start] == '\n') ++start;
    }
    std::string field;
    bool collecting = false;
    std::string value;
    bool firstValueLine = true;
    for (const auto& line : lines) {
        if (collecting) {
            std::string bare = line;
            std::erase(bare, '-');
            if (bare == boundary) {
                if (!field.empty()) {
                    std::string prefix = field + "=";
                    // An entry of the same name already in the list is removed, so the later part
                    // wins, even over a parameter that was there before the form was parsed.
                    std::erase_if(list, [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; });
                    // A value is stored only once its boundary line is reached; a body cut short
                    // loses its last field.
                    list.push_back(prefix + value);
                }
                collecting = false;
                continue;
            }
            // Puts back the line break the split removed, between lines only, so the break before
            // the boundary does not become part of the value.
            if (!firstValueLine) value += "\r\n";
            value += line;
            firstValueLine = false;
            continue;
        }
        if (line.rfind("Content-Disposition: form-data;", 0) == 0) {
            auto at = line.find("name=\"");
            auto last = line.rfind('"');
            // The 6 is the length of name=" with its quote. A missing or empty name leaves field
            // empty, and the blank line that follows then starts no value, so the part is passed
            // over.
            field = (at != std::string::npos && last > at + 6) ? line.substr(at + 6, last - at - 6) : std::string();
        } else if (!field.empty() && line.empty()) {
            collecting = true;
            value.clear();
            firstValueLine = true;
        }
    }
}

// The first module that accepts or refuses decides, and later ones are not asked. A request on
// which no module decides is let through. The modules receive options by reference, and on a
// refusal answerRefusal builds the challenge from it.
bool TWebserver::authenticate(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request,
                              TIdHTTPResponseInfo& response, TAuthOptions& options) {
    for (auto& m : modules_) {
        int verdict = m->authenticate(request, response, options, thread.sspiContext.get());
        if (verdict == authAccepted) {
            if (!request.httpSession) {
                // createSession may return nothing; the login then still counts, without the time
                // stamp.
                if (auto s = core_->createSession(response, request))
                    s->putContent("AuthedAt", std::to_string(nowLocalUnixMillis().value));
            }
            return true;
        }
        if (verdict == authRefused) return false;
    }
    return true;
}

void TWebserver::answerRefusal(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                               const TAuthOptions& options) {
    // Cleared so that the challenges come from the custom headers below, one header line for each
    // scheme.
    response.wwwAuthenticate.clear();
    if (options.negotiate) {
        response.customHeaders.add("WWW-Authenticate", "Negotiate");
        response.customHeaders.add("WWW-Authenticate", "NTLM");
    }
    if (options.basic) response.customHeaders.add("WWW-Authenticate", "Basic realm=\"" + options.realm + "\"");
    serverLog(ServerLogLevel::Finer, jqFormat("WWW authentication failed: %s %s %s %d %d %s %s", request.peerIP,
                                              request.authUser, request.requestLine, response.statusCode,
                                              int(response.bodyText.size()), request.referer, request.userAgent));
    response.contentType = options.contentType;
    // With status 200 the body goes out as it is, for a login page for example; otherwise it
    // becomes the message of an error page.
    if (options.status == 200)
        response.bodyText = options.body;
    else
        tvirtualserver::setErrorPage(response, options.status, options.body);
}

void TWebserver::handleCommandGet(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request,
                                  TIdHTTPResponseInfo& response) {
    try {
        int peerPort = request.peerPort;
        // The path is cleaned before the alias lookup, so "//a" finds an alias for "/a". The
        // lookup is done once, so an alias cannot lead to another. Modules and servers both see
        // the resulting path.
        request.documentPath = cleanUpPath(request.documentPath);
        if (auto a = aliases_.find(request.documentPath); a != aliases_.end()) request.documentPath = a->second;
        response.date = toSeconds(nowUtcUnixMillis());

        TAuthOptions options;
        if (!authenticate(thread, request, response, options)) {
            answerRefusal(request, response, options);
        } else {
            // Owns the parsed tree for this block only; a server must not keep the root pointer
            // after it returns.
            std::unique_ptr<TDOMXMLParser> dom;
            if (request.contentType == "text/xml") dom = std::make_unique<TDOMXMLParser>(request.paramText);
            // Done before the servers are asked, so they find form fields in paramList like other
            // parameters.
            if (request.contentType.rfind("multipart/form-data", 0) == 0) {
                auto b = request.contentType.find("boundary=");
                parseMultipartForm(b == std::string::npos ? std::string() : request.contentType.substr(b + 9),
                                   request.paramText, request.paramList);
            }
            tvirtualserver* servedBy = nullptr;
            for (auto& s : servers_)
                if (s->serveWithDom(thread, request, response, *core_, request.documentPath,
                                    dom ? dom->root.get() : nullptr)) {
                    servedBy = s.get();
                    break;
                }
            if (!servedBy) {
                response.setResponseCode(404);
                response.bodyText = " ";
                response.sendContent();
            } else if (!servedBy->getLogRequests()) {
                // Only a server that served the request can keep it out of the access log;
                // refusals and 404s are still logged.
                return;
            }
        }
        // A reply without a positive contentLength is counted by its text, so 0 with a 12-byte
        // body logs 12.
        std::int64_t bytes =
            response.contentLength > 0 ? response.contentLength : std::int64_t(response.bodyText.size());
        log_->logRequest(request.peerIP, peerPort, request.authUser, request.requestLine, response.statusCode, bytes,
                         request.referer, request.userAgent);
    } catch (const EIdSocketError& e) {
        // A browser dropping the connection while we write to it.
        if (e.errorCode() == EPIPE)
            serverLog(ServerLogLevel::Finest, "Ignoring IE disconnect error");
        else if (e.isPeerDisconnect() || e.errorCode() == ETIMEDOUT)
            serverLog(ServerLogLevel::Finest, e.what());
        else {
            serverLog(ServerLogLevel::Warning, "Socket error while serving");
            serverLogException(ServerLogLevel::Warning, e);
        }
        response.closeAfterReply = true;
    } catch (const EIdConnClosedGracefully&) {
        response.closeAfterReply = true;
    } catch (const std::exception& e) {
        serverLogException(ServerLogLevel::Warning, e);
        std::string message = e.what();
        // Once the header is out, no second status can be sent; closing the connection is the only
        // way left to end the reply.
        if (response.headerWritten) {
            response.closeAfterReply = true;
            return;
        }
        try {
            // The message may repeat text from the request, so it is escaped before it enters the
            // page.
            std::string page = "<html><head><title>500 Internal Error</title></head><body><h1>500 Internal Error</h1>" +
                               htmlEscape(message) + "</body></html>";
            response.sendInternalError("500 Internal Error", page, true);
        } catch (const std::exception&) {
            // Sending the 500 can fail too, for instance on a lost connection, and that must not
            // escape into the core.
            response.closeAfterReply = true;
        }
    }
}

}  // namespace mosaro
