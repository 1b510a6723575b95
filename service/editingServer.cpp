/*
 * Answers requests below its prefix with JSON built by hand as text. The part of the path after
 * the prefix picks the service, the connection's login decides whether it may run, and the result
 * becomes the response body. Account names pass through one quoting helper on their way out. File
 * permissions come from readFilePermissions and account matches from the search function given at
 * construction.
 */
#include "editingServer.h"

#include "escaping.h"
#include "filePermissions.h"
#include "httpConnection.h"
#include "httpRequestInfo.h"
#include "httpResponseInfo.h"
#include "pathRules.h"
#include "sspiServerContext.h"

namespace mosaro {

namespace {

// Null when the connection has no context, one of another type, or a login that is not completed;
// callers need only the one test.
TSSPIServerConnectionContext* windowsLogin(TIdTCPServerConnection& thread) {
    auto* context = dynamic_cast<TSSPIServerAuthContext*>(thread.sspiContext.get());
    return context && context->isAuthenticated() ? &context->sspi() : nullptr;
}

std::string quoted(const std::string& text) { return "\"" + jsEscape(text) + "\""; }

}  // namespace

TEditingServer::TEditingServer(std::string path, std::string contentFolder, std::string computerName, Search search)
    : tvirtualserver(std::move(path), true),
      contentFolder_(std::move(contentFolder)),
      computerName_(std::move(computerName)),
      search_(std::move(search)) {}

bool TEditingServer::serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                           TIdCustomHTTPServer&, const std::string& documentPath) {
    // False leaves the request unanswered here; from this point on the result is true, even for
    // error pages.
    if (!pathInFolder(documentPath, prefix())) return false;
    setNoCacheHeaders(response);
    response.contentType = "application/json";
    std::string sub = documentPath.substr(prefix().size());
    // For the prefix "/_editing", "/_editing/whoami" leaves "/whoami" and then "whoami".
    if (!sub.empty() && sub.front() == '/') sub.erase(0, 1);
    TSSPIServerConnectionContext* login = windowsLogin(thread);
    try {
        // The order matters: whoami is answered without a login, with an empty body, and an
        // unknown name gets 400 before the login is looked at.
        if (sub == "whoami")
            response.bodyText = whoAmI(login);
        else if (sub != "vidpermissions" && sub != "searchusers")
            setErrorPage(response, 400);
        else if (!login)
            setErrorPage(response, 403);
        else
            response.bodyText = sub == "vidpermissions" ? videoPermissions(request) : searchUsers(request);
    } catch (const std::exception& e) {
        setErrorPage(response, 500, e.what());
    }
    return true;
}

std::string TEditingServer::videoPermissions(const TIdHTTPRequestInfo& request) const {
    const auto p = readFilePermissions(contentFolder_, request.paramValue("path"), computerName_);
    if (!p) return "{\"success\": false, \"message\": \"file not found\"}";
    std::string out = "{\"success\": true, \"owner\": " + quoted(p->owner) +
                      ", \"ownerDomain\": " + quoted(p->ownerDomain) + ", \"records\": [";
    bool first = true;
    for (const TAccessRecord& r : p->records) {
        out += first ? "" : ", ";
        first = false;
        // Permission and objectType go in unescaped because readFilePermissions fills them only
        // from fixed words and the letters R and W.
        out += "{\"type\": \"allow\", \"permission\": \"" + r.permission + "\", \"username\": " + quoted(r.username) +
               ", \"domain\": " + quoted(r.domain) + ", \"objectType\": \"" + r.objectType + "\"}";
    }
    return out + "]}";
}

std::string TEditingServer::searchUsers(const TIdHTTPRequestInfo& request) const {
    std::string out = "{\"matches\": [";
    bool first = true;
    for (const TAccountMatch& m : search_(request.paramValue("search"))) {
        out += first ? "" : ",";
        first = false;
        out += "{\"name\": " + quoted(m.name) + ", \"type\": \"" + m.type + "\"}";
    }
    return out + "]}";
}

std::string TEditingServer::whoAmI(TSSPIServerConnectionContext* login) {
    if (!login) return "";
    std::vector<std::string> domainGroups, localGroups;
    login->addDomainGroups(domainGroups);
    login->addLocalGroups(localGroups);
    std::string out = "{\"username\": " + quoted(login->getUserName()) + ",\"remoteIP\": " + quoted(login->tag()) +
                      ",\"fullName\": " + quoted(login->getFullName()) + ",\"domain\": " + quoted(login->getDomain()) +
                      ",\"domainController\": " + quoted(login->getDomainController()) + ",\"groups\": {";
    // Shared by both calls of add, so a comma also separates the last domain group from the first
    // local one, and none appears when either list is empty.
    bool first = true;
    auto add = [&](const std::vector<std::string>& names, const char* kind) {
        for (const std::string& n : names) {
            out += first ? "" : ",";
            first = false;
            out += quoted(n) + ": \"" + kind + "\"";
        }
    };
    add(domainGroups, "domain");
    add(localGroups, "local");
    return out + "}}";
}

}  // namespace mosaro
