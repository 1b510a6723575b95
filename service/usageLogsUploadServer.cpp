/*
 * Turns a player's request into a TUsageEntry and hands it to the usage logger's queue. The
 * parameters are parsed first, then the domain and full name are added from the connection's
 * Windows login if there is one. The answer is sent without waiting for the database, so
 * "Submitted OK" means queued, not written. A second path renders the same login as an HTML table.
 * The server object's lifetime brackets the logger's: the constructor starts it and the destructor
 * stops it.
 */
#include "usageLogsUploadServer.h"

#include <charconv>
#include <cmath>

#include "escaping.h"
#include "httpConnection.h"
#include "httpRequestInfo.h"
#include "httpResponseInfo.h"
#include "logHandler.h"
#include "sspiServerContext.h"
#include "usageLogHandler.h"

namespace mosaro {

namespace {

// Accepts a number only if it fills the whole text and fits T: "12" passes, while "12x", " 12",
// "+12" and an empty text give nullopt. from_chars ignores the locale, so the decimal sign is a
// point.
template <typename T>
std::optional<T> readNumber(const std::string& text) {
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // from_chars also reads "inf" and "nan", which would upset the interval comparisons later.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// A missing or malformed counter becomes -1 instead of rejecting the whole report.
int counter(const TIdHTTPRequestInfo& request, const char* name) {
    return readNumber<int>(request.paramValue(name)).value_or(-1);
}

// The connection's Windows login, or nullptr.
TSSPIServerConnectionContext* windowsLogin(TIdTCPServerConnection& thread) {
    // The cast gives nullptr both for an empty context and for one of another type, so one test
    // covers both.
    auto* context = dynamic_cast<TSSPIServerAuthContext*>(thread.sspiContext.get());
    return context && context->isAuthenticated() ? &context->sspi() : nullptr;
}

// Names are escaped one by one, before joining, so that the line-break tags between them stay
// markup.
std::string joinEscaped(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : "<br />") + htmlEscapeText(n, false);
    return out;
}

// Inserts the value as it is; callers must escape it first.
std::string row(const char* name, const std::string& escapedValue) {
    return std::string("<tr><td>") + name + "</td><td>" + escapedValue + "</td></tr>";
}

}  // namespace

// The five numbers are required, as the keys and the interval need them; everything else may be
// missing. domain and fullName stay empty here, and serveReport fills them.
std::optional<TUsageEntry> usageEntryFromParams(const TIdHTTPRequestInfo& request) {
    auto pid = readNumber<std::int64_t>(request.paramValue("pid"));
    auto sid = readNumber<std::int32_t>(request.paramValue("sid"));
    auto start = readNumber<double>(request.paramValue("start"));
    auto end = readNumber<double>(request.paramValue("end"));
    auto length = readNumber<double>(request.paramValue("length"));
    if (!pid || !sid || !start || !end || !length) return std::nullopt;
    TUsageEntry e;
    e.title = request.paramValue("video");
    e.folder = request.paramValue("folder");
    e.pid = *pid;
    e.sid = *sid;
    e.start = *start;
    e.end = *end;
    e.length = *length;
    // Only the exact text "true" means live; "True" or "1" counts as a recorded video.
    e.live = request.paramValue("isLive") == "true";
    e.sessionId = request.paramValue("sessionId");
    e.bufferingCount = counter(request, "bufferingCount");
    e.framesSkipped = counter(request, "framesSkipped");
    e.lostPackets = counter(request, "lostPackets");
    e.receivedPackets = counter(request, "receivedPackets");
    e.recoveredPackets = counter(request, "recoveredPackets");
    e.receptionQuality = counter(request, "receptionQuality");
    // User and address come from the request itself, not from the parameters the player sends.
    e.userName = request.authUser;
    e.clientAddress = request.peerIP;
    return e;
}

TUsageLogsUploadServer::TUsageLogsUploadServer(std::string path) : tvirtualserver(std::move(path), true) {
    // Called for its effect: the worker starts and can open the database before the first report
    // comes in.
    TUsageLogHandler::getInstance();
}

// An exception leaving a destructor would end the process, so it is logged instead. The 3000 ms
// exceed the default 2500 ms drain, which leaves time for the thread to finish.
TUsageLogsUploadServer::~TUsageLogsUploadServer() {
    try {
        TUsageLogHandler::stopInstance(3000);
    } catch (const std::exception& e) {
        if (hasLog()) getLog().warningException(e, "Stopping the usage logger");
    }
}

// Both paths must match exactly; for anything else false is returned and the response is left
// untouched.
bool TUsageLogsUploadServer::serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request,
                                   TIdHTTPResponseInfo& response, TIdCustomHTTPServer&,
                                   const std::string& documentPath) {
    if (documentPath == prefix()) {
        serveReport(thread, request, response);
        return true;
    }
    if (documentPath == prefix() + "/whoami") {
        serveWhoami(thread, response);
        return true;
    }
    return false;
}

void TUsageLogsUploadServer::serveReport(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request,
                                         TIdHTTPResponseInfo& response) {
    // Keeps a cached answer from standing in for a report that never reached the server.
    setNoCacheHeaders(response);
    response.contentType = "text/html";
    std::optional<TUsageEntry> entry = usageEntryFromParams(request);
    if (!entry) {
        // The failure is told in the body text; no status code is set here.
        response.bodyText = "ERROR " + std::to_string(nowLocalUnixMillis().value);
        return;
    }
    if (TSSPIServerConnectionContext* login = windowsLogin(thread)) {
        try {
            entry->domain = login->getDomain();
            entry->fullName = login->getFullName();
        } catch (const std::exception& e) {
            // The report is still queued, with whatever was read before the failure. Since users
            // are told apart by name and domain, one without a domain is stored under a separate
            // user row.
            if (hasLog()) getLog().warningException(e, "Usage report without login details");
        }
    }
    // Asked for at each report rather than kept as a reference, so a logger stopped in between is
    // replaced by a new one.
    TUsageLogHandler::getInstance().enqueue(std::make_unique<TUsageEntry>(std::move(*entry)));
    response.bodyText = "Submitted OK " + std::to_string(nowLocalUnixMillis().value);
}

// Without a Windows login the page still comes, with an empty table and no name in the title.
void TUsageLogsUploadServer::serveWhoami(TIdTCPServerConnection& thread, TIdHTTPResponseInfo& response) {
    response.contentType = "text/html";
    TSSPIServerConnectionContext* login = windowsLogin(thread);
    std::string page = "<html><head><title>Whoami - " + (login ? htmlEscapeText(login->getUserName(), false) : "") +
                       "</title><style>body{font-family: Verdana}"
                       "table{border-collapse:collapse;margin-left: 20px;empty-cells:show}"
                       "td{padding: 2px; border: 1px solid silver; vertical-align: top}</style></head>"
                       "<body><h1>Whoami</h1><table cellspacing=\"0\">";
    if (login) {
        std::vector<std::string> domainGroups, localGroups;
        login->addDomainGroups(domainGroups);
        login->addLocalGroups(localGroups);
        page += row("Username", htmlEscapeText(login->getUserName(), false));
        page += row("Remote IP Address", htmlEscapeText(login->tag(), false));
        page += row("Full name", htmlEscapeText(login->getFullName(), false));
        page += row("Domain", htmlEscapeText(login->getDomain(), false));
        page += row("Domain Controller", htmlEscapeText(login->getDomainController(), false));
        page += row("Domain Groups", joinEscaped(domainGroups));
        page += row("Local Groups", joinEscaped(localGroups));
    }
    page += "</table></body>";
    response.bodyText = std::move(page);
}

}  // namespace mosaro
