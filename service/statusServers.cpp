/*
 * Answers the administration area's status, redirect and action requests. Each serve compares the
 * document path exactly with the path it owns and returns false, with the response untouched, when
 * they differ. A status request first writes fresh values into the process-wide status properties
 * and then serializes that shared map into the reply. The action pages only choose a row of fixed
 * texts.
 */
#include "statusServers.h"

#include "appInfo.h"
#include "escaping.h"
#include "httpRequestInfo.h"
#include "httpResponseInfo.h"
#include "localNetworkAddress.h"
#include "logHandler.h"
#include "sqliteDatabase.h"
#include "statusProperties.h"
#include "textUtils.h"
#include "vrxSettings.h"

namespace mosaro {

TStatusSources TStatusSources::forThisProcess() {
    // Both callbacks ask the settings again on every call instead of keeping the values from the
    // time of construction.
    return {[] { return getSettings().getFilestoreUsername(); },
            [] { return getSettings().getConfigDir() + getSettings().getDatabasePath(); }};
}

void refreshStatusProperties(const TStatusSources& sources) {
    TStatusProperties& p = getStatusProperties();
    // The order of the first puts fixes the order of the XML lines, since later puts replace
    // values in place.
    p.put("m_general_siteName", sources.siteName());
    p.put("m_general_uptime", durationText(hasAppInfo() ? getAppInfo().uptimeSeconds() : 0));
    p.put("m_general_date", formatUnixTime(nowLocalUnix(), "", "", " "));
    p.put("m_general_localIP", localNetworkAddress());
    p.put("m_general_version", hasAppInfo() ? getAppInfo().versionText() : std::string("0.0.0.0"));
    // Escaped here and again by serialize: the page inserts the value as HTML.
    const std::string recent = hasLog() ? getLog().getRecentLines(20) : std::string();
    // The escaping has to come before the line breaks are replaced; the other way round the
    // inserted break tags would be escaped too and show as text.
    p.put("m_log_recent", replaceInText(htmlEscape(recent), "\r\n", "<br />", rfReplaceAll));
}

bool tAjaxStatusPageServer::serve(TIdTCPServerConnection&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response,
                                  TIdCustomHTTPServer&, const std::string& documentPath) {
    if (documentPath != prefix() + "status.xml") return false;
    response.contentType = "text/xml";
    // Opened (and created when missing) as the older tools expect; the
    // connection closes when this scope ends, on every path.
    { TSqlite3 db(sources_.databasePath()); }
    refreshStatusProperties(sources_);
    response.bodyText = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<vrx-status><serialized>" +
                        getStatusProperties().serialize() + "</serialized></vrx-status>";
    return true;
}

bool THttpRedirector::serve(TIdTCPServerConnection&, TIdHTTPRequestInfo&, TIdHTTPResponseInfo& response,
                            TIdCustomHTTPServer&, const std::string& documentPath) {
    if (documentPath != prefix()) return false;
    response.redirectTo(target_);
    return true;
}

bool TactionServer::serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                          TIdCustomHTTPServer&, const std::string& documentPath) {
    if (documentPath != prefix()) return false;
    struct Page {
        const char* param;
        const char* title;
        const char* delay;
        const char* text;
    };
    static const Page pages[] = {{"forcepoll", "Starting poll", "1", "starting poll..."},
                                 {"pausepoll", "Pausing poll", "1", "pausing poll..."},
                                 {"unpausepoll", "Un-pausing poll", "1", "un-pausing poll..."},
                                 {nullptr, "Starting poll", "0", "no action selected"}};
    // The last row is the answer when no parameter matches; its null param makes the loop pass
    // over it. Otherwise the first match in table order wins, so forcepoll=yes together with
    // pausepoll=yes gives the "Starting poll" page. Any value but exactly "yes" counts as absent.
    const Page* page = &pages[3];
    for (const Page& p : pages)
        if (p.param && request.paramValue(p.param) == "yes") {
            page = &p;
            break;
        }
    const std::string n = std::to_string(updateCounter_ ? updateCounter_() : 0);
    response.setResponseCode(200);
    response.contentType = "text/html";
    response.bodyText = std::string("<html><head><title>") + page->title +
                        "</title><meta http-equiv=\"refresh\" content=\"" + page->delay +
                        ";url=/_1.2/index.html?update=" + n + "\"></head><body>" + page->text + "</body></html>";
    return true;
}

}  // namespace mosaro
