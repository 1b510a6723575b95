/*
 * Answers one report request over a database connection of its own. The parameter q picks a fixed
 * report, filter gives its id and search text, and fmt selects CSV, HTML or, for any other value,
 * JSON. serve sets the headers and turns exceptions into a JSON message, while runReport builds
 * the statement and wraps its output. Answers of "allbymonth" are kept in a map that request
 * threads share under cacheMutex_.
 */
#include "usageReportServer.h"

#include <charconv>

#include "escaping.h"
#include "httpRequestInfo.h"
#include "httpResponseInfo.h"
#include "sqliteDatabase.h"
#include "usageReports.h"

namespace mosaro {

namespace {

// Missing, malformed, overflowing and negative values all give the fallback: "20" is 20, but "-5"
// and "20x" are not used.
std::int64_t numberParam(const TIdHTTPRequestInfo& request, const char* name, std::int64_t fallback) {
    const std::string text = request.paramValue(name);
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return text.empty() || ec != std::errc() || end != text.data() + text.size() || v < 0 ? fallback : v;
}

constexpr std::size_t kMaxCachedAnswers = 64;

}  // namespace

// For example, a/b "c" becomes a_b 'c'. The cast to unsigned matters: with a signed char the bytes
// of a UTF-8 letter would be negative, fall below 0x20 and be dropped.
std::string safeFileNameText(const std::string& text) {
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) continue;
        out += c == '"' ? '\'' : (c == '/' || c == '\\') ? '_' : c;
    }
    return out;
}

// The clock is kept by reference and must outlive the server.
TusageReportServer2::TusageReportServer2(std::string path, std::function<std::string()> databasePath, Clock& clock)
    : tvirtualserver(std::move(path), true), databasePath_(std::move(databasePath)), clock_(clock) {}

bool TusageReportServer2::serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                                TIdCustomHTTPServer&, const std::string& documentPath) {
    if (documentPath != prefix()) return false;
    TSqlite3 db(databasePath_());
    // A stopping service ends a long report at its next progress call.
    db.setProgressCallback([this, &db] {
        if (stopping) db.interrupt();
    });
    const TUsageReportDef* report = findUsageReport(request.paramValue("q"));
    if (!report) {
        response.contentType = "text/html";
        response.bodyText = "{\"success\": false, \"message\": \"unknown query\"}";
        return true;
    }
    // JSON is the default, which the two branches below override. The title is needed here for the
    // file name, and runReport builds it again for the body.
    const std::string fmt = request.paramValue("fmt");
    response.contentType = "text/json";
    TReportParams params;
    parseFilter(request.paramValue("filter"), params);
    const std::string title = report->title + reportTitleSuffix(params);
    if (fmt == "csv") {
        response.contentType = "application/csv";
        // The title can contain the request's id and filter text, so the name is cleaned before it
        // goes between quotes in the header. The time uses underscores because Windows file names
        // cannot contain colons.
        response.customHeaders.set(
            "Content-Disposition",
            "attachment; filename=\"" +
                safeFileNameText("Mosaro Usage Report (" + title + ") at " +
                                 formatUnixTime(clock_.nowLocalUnix(), "HH_mm_ss", "dd-MMM-yy", " ")) +
                ".csv\"");
    } else if (fmt == "html") {
        response.contentType = "text/html";
    }
    try {
        std::string body = runReport(db, *report, params, request, fmt);
        // An empty body is replaced so that the caller still gets an answer it can parse.
        response.bodyText = body.empty() ? "{\"success\": true}" : std::move(body);
    } catch (const std::exception& e) {
        response.bodyText = "{\"success\": false, \"message\": \"" + jsEscape(e.what()) + "\"}";
    }
    db.freeResults();
    return true;
}

std::string TusageReportServer2::runReport(TSqlite3& db, const TUsageReportDef& report, const TReportParams& params,
                                           TIdHTTPRequestInfo& request, const std::string& fmt) {
    const std::int64_t offset = numberParam(request, "start", 0);
    const std::int64_t limit = numberParam(request, "limit", kAllRows);
    // q is compared as text; without string_view this would compare two pointers.
    const bool cacheable = std::string_view(report.q) == "allbymonth";
    // Everything that changes the answer is in the key; id and filter count because they appear in
    // the title. The sort parameter is left out because "allbymonth" has no sortable columns, so
    // it has no effect there.
    const std::string key = fmt + "\n" + std::to_string(offset) + "\n" + std::to_string(limit) + "\n" +
                            params.id.value_or("") + "\n" + params.filter;
    if (cacheable)
        if (std::string hit = cached(key); !hit.empty()) return hit;
    const std::string sql = usageReportStatement(report, params, request.paramValue("sort"));
    const std::string title = report.title + reportTitleSuffix(params);
    std::string body;
    if (fmt == "csv")
        body = csvQuote(title) + "\r\n\r\n" + db.queryOutput(sql, TSqlOutput::Csv, offset, limit);
    else if (fmt == "html")
        body =
            "<!DOCTYPE html><html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"/usage/printable.css\" "
            "/></head><body><table><caption>" +
            htmlEscapeText(title, false) + "</caption>" + db.queryOutput(sql, TSqlOutput::Html, offset, limit) +
            "</table></body></html>";
    else
        body = db.queryOutput(sql, TSqlOutput::Json, offset, limit);
    // Reached only if the query did not throw, so failures are not cached. Two requests that miss
    // together both run the query, and the later one's answer stays.
    if (cacheable) remember(key, body);
    return body;
}

std::string TusageReportServer2::cached(const std::string& key) {
    std::lock_guard lock(cacheMutex_);
    auto it = cache_.find(key);
    if (it == cache_.end()) return "";
    // An entry stored at time 0 is served up to 599999 ms and dropped at 600000.
    if (clock_.nowUtcUnixMillis().value - it->second.storedAt >= kCacheMillis) {
        cache_.erase(it);
        return "";
    }
    return it->second.body;
}

void TusageReportServer2::remember(const std::string& key, const std::string& body) {
    std::lock_guard lock(cacheMutex_);
    // The key contains request text, so the map needs a bound. At 64 entries it is emptied whole,
    // which is simpler than tracking ages and costs at most a few repeated queries.
    if (cache_.size() >= kMaxCachedAnswers) cache_.clear();
    cache_[key] = Cached{body, clock_.nowUtcUnixMillis().value};
}

}  // namespace mosaro
