#pragma once
// "/_editing": three JSON services for the browser-based editing pages,
// answered only to callers with a Windows login: the owner and access
// entries of a package description file, a prefix search over the
// machine's users and groups, and the caller's own identity and groups.
// It reads; it changes nothing.
#include <functional>
#include <string>
#include <vector>

#include "accountSearch.h"
#include "virtualServer.h"

namespace mosaro {

class TSSPIServerConnectionContext;

class TEditingServer : public tvirtualserver {
public:
    using Search = std::function<std::vector<TAccountMatch>(const std::string& text)>;
    // contentFolder: the folder the description files lie in. computerName:
    // the domain shown for local accounts.
    TEditingServer(std::string path, std::string contentFolder, std::string computerName,
                   Search search = searchSystemAccounts);
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

    std::string videoPermissions(const TIdHTTPRequestInfo& request) const;
    std::string searchUsers(const TIdHTTPRequestInfo& request) const;
    // "" without a login.
    static std::string whoAmI(TSSPIServerConnectionContext* login);

private:
    std::string contentFolder_;
    std::string computerName_;
    Search search_;
};

}  // namespace mosaro
