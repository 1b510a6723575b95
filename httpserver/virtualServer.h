#pragma once
// The base of every request handler the web server asks in registration
// order, with the shared error page and no-cache helpers.
#include <atomic>
#include <string>

namespace mosaro {

class TElement;
class TIdCustomHTTPServer;
class TIdHTTPRequestInfo;
class TIdHTTPResponseInfo;
class TIdTCPServerConnection;

class tvirtualserver {
public:
    tvirtualserver(std::string prefix, bool logRequests) : prefix_(std::move(prefix)), logRequests_(logRequests) {}
    virtual ~tvirtualserver() = default;
    tvirtualserver(const tvirtualserver&) = delete;
    tvirtualserver& operator=(const tvirtualserver&) = delete;

    // True: the core hands the request a stream and does not read the body;
    // this server reads it from the connection.
    virtual bool wantsPostStream(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request,
                                 const std::string& documentPath, TIdCustomHTTPServer& core);
    // True when served; "This virtual server does not implement a serve() method".
    virtual bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                       TIdCustomHTTPServer& core, const std::string& documentPath);
    // root: the XML body's root element, or nullptr.
    virtual bool serveWithDom(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request,
                              TIdHTTPResponseInfo& response, TIdCustomHTTPServer& core, const std::string& documentPath,
                              TElement* root);

    bool getLogRequests() const { return logRequests_; }
    const std::string& prefix() const { return prefix_; }
    // The registered folder and paths below it (segment boundary).
    bool pathIsMine(const std::string& documentPath) const;

    // The HTML error page of a status; the message is escaped. 304 only
    // empties the body.
    static void setErrorPage(TIdHTTPResponseInfo& response, int code, const std::string& message = "");
    static void setNoCacheHeaders(TIdHTTPResponseInfo& response);

    // Set by the web server as it stops; request threads read it.
    std::atomic<bool> stopping{false};

private:
    std::string prefix_;
    bool logRequests_;
};

}  // namespace mosaro
