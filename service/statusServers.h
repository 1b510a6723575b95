#pragma once
// The administration area's own servers: the status XML that the status
// page polls, the redirect of the bare area to the status page, and the
// canned action pages.
#include <functional>
#include <string>

#include "virtualServer.h"

namespace mosaro {

struct TStatusSources {
    std::function<std::string()> siteName;      // Filestore/Username
    std::function<std::string()> databasePath;  // settings folder + Paths/DatabasePath
    // The process's settings (tests give their own).
    static TStatusSources forThisProcess();
};

// The six properties' values now, in their order.
void refreshStatusProperties(const TStatusSources& sources);

class tAjaxStatusPageServer : public tvirtualserver {
public:
    tAjaxStatusPageServer(std::string prefix, TStatusSources sources)
        : tvirtualserver(std::move(prefix), true), sources_(std::move(sources)) {}
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

private:
    TStatusSources sources_;
};

class THttpRedirector : public tvirtualserver {
public:
    THttpRedirector(std::string path, std::string target)
        : tvirtualserver(std::move(path), true), target_(std::move(target)) {}
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

private:
    std::string target_;
};

// The pages only announce an action; nothing is started here. Without a
// poll-state object the update counter shows 0.
class TactionServer : public tvirtualserver {
public:
    explicit TactionServer(std::string path, std::function<long long()> updateCounter = nullptr)
        : tvirtualserver(std::move(path), true), updateCounter_(std::move(updateCounter)) {}
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

private:
    std::function<long long()> updateCounter_;
};

}  // namespace mosaro
