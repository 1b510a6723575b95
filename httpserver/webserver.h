#pragma once
// The web server object: one server core with its bindings and threads,
// the authentication modules and virtual servers in registration order,
// and the access log. Every GET, POST and HEAD request passes its dispatch.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "authModule.h"
#include "httpServer.h"
#include "httpdLog.h"
#include "virtualServer.h"

namespace mosaro {

class TWebserver {
public:
    TWebserver();
    // Marks every virtual server stopping, waits stopSleepMs, stops the core
    // (every connection closed, threads joined with a deadline), frees the
    // servers and modules, then stops the access log (3000 ms wait).
    ~TWebserver();
    TWebserver(const TWebserver&) = delete;
    TWebserver& operator=(const TWebserver&) = delete;

    int port() const { return core_->defaultPort; }
    // Also the port of every binding made so far.
    void setPort(int port);
    bool active() const { return core_->active(); }
    // After a stop or a failed start every binding is removed; a failed start raises.
    void setActive(bool on);
    // Stored only; nothing reads it.
    int initialThreads() const { return initialThreads_; }
    void setInitialThreads(int n) {
        if (!active()) initialThreads_ = n;
    }
    int maxThreads() const { return core_->maxConnections; }
    void setMaxThreads(int n) { core_->maxConnections = n; }
    int poolThreads() const { return core_->poolSize; }
    void setPoolThreads(int n) { core_->poolSize = n; }

    void addAuthModule(std::unique_ptr<TAuthModule> module) { modules_.push_back(std::move(module)); }
    void addVirtualServer(std::unique_ptr<tvirtualserver> server) { servers_.push_back(std::move(server)); }
    void addBinding(const std::string& address);
    // The access log in folder, files "jq-httpd_...", no line numbers.
    void openAccessLog(const std::string& folder, std::int64_t minFreeMB, std::int64_t maxFileSize);

    std::unique_ptr<TJQBaseStream> handleCreatePostStream(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request);
    void handleCommandGet(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response);
    // Fields of a multipart body into list as name=value; a value that no
    // boundary line closes is not stored.
    static void parseMultipartForm(std::string boundary, const std::string& body, std::vector<std::string>& list);
    // "" becomes "/", then each "//" becomes "/" in one pass.
    static std::string cleanUpPath(const std::string& path);

    TIdHTTPServer& core() { return *core_; }
    THttpdLog& accessLog() { return *log_; }
    // The pause before the core stops, so running requests can finish. Set
    // before the destructor runs.
    int stopSleepMs = 1000;

private:
    // The modules in order until one decides; true when none refused.
    bool authenticate(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                      TAuthOptions& options);
    // The challenges and the page a refusal answers with.
    static void answerRefusal(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response, const TAuthOptions& options);

    std::unique_ptr<TIdHTTPServer> core_;
    // Both added before setActive; request threads only read them.
    std::vector<std::unique_ptr<TAuthModule>> modules_;
    std::vector<std::unique_ptr<tvirtualserver>> servers_;
    std::map<std::string, std::string> aliases_;  // nothing fills it
    TManagedThreadPtr<THttpdLog> log_;
    int initialThreads_ = 20;
};

}  // namespace mosaro
