#pragma once
// "/uploadUsageLog": media players report one viewing per request; the
// report is queued for the usage logger and answered at once. "/whoami"
// below it shows the caller's Windows identity, for checking a player's login.
#include <memory>
#include <optional>

#include "usageEntry.h"
#include "virtualServer.h"

namespace mosaro {

class TIdHTTPRequestInfo;

// The report's parameters as an entry; nullopt when pid, sid, start, end or
// length is missing or does not fit its field (finite numbers only).
std::optional<TUsageEntry> usageEntryFromParams(const TIdHTTPRequestInfo& request);

class TUsageLogsUploadServer : public tvirtualserver {
public:
    // Starts the process's usage logger.
    explicit TUsageLogsUploadServer(std::string path);
    // Stops the usage logger, waiting up to 3000 ms.
    ~TUsageLogsUploadServer() override;

    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

private:
    void serveReport(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response);
    void serveWhoami(TIdTCPServerConnection& thread, TIdHTTPResponseInfo& response);
};

}  // namespace mosaro
