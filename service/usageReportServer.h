#pragma once
// "/usage/generateReport": one of the fixed usage reports over the usage
// database, as JSON for the report pages, CSV for download or a printable
// HTML table. Each request opens its own connection.
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "timeUtils.h"
#include "virtualServer.h"

namespace mosaro {

struct TUsageReportDef;
struct TReportParams;
class TSqlite3;

// The download name's text: no control characters, quotes or path separators.
std::string safeFileNameText(const std::string& text);

class TusageReportServer2 : public tvirtualserver {
public:
    // databasePath: asked at each request (the settings folder's "usage.db3").
    TusageReportServer2(std::string path, std::function<std::string()> databasePath, Clock& clock = systemClock());

    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

    // How long a cached "allbymonth" answer is kept.
    static constexpr std::int64_t kCacheMillis = 10 * 60 * 1000;

private:
    std::string runReport(TSqlite3& db, const TUsageReportDef& report, const TReportParams& params,
                          TIdHTTPRequestInfo& request, const std::string& fmt);
    std::string cached(const std::string& key);
    void remember(const std::string& key, const std::string& body);

    std::function<std::string()> databasePath_;
    Clock& clock_;
    std::mutex cacheMutex_;
    struct Cached {
        std::string body;
        std::int64_t storedAt;
    };
    std::map<std::string, Cached> cache_;
};

}  // namespace mosaro
