#pragma once
// What an authentication module decides for a request, and the options by
// which a refusal is answered.
#include <string>

namespace mosaro {

class IServerAuthContext;
class TIdHTTPRequestInfo;
class TIdHTTPResponseInfo;

struct TAuthOptions {
    std::string realm = "Ardentis Web Server";
    bool basic = false;
    bool negotiate = false;
    int status = 401;
    std::string body =
        "You are not authorized to view this page. You have either entered an invalid username/password several "
        "times or have clicked Cancel. Click Refresh or press F5 to try again.";
    std::string contentType = "text/html";
};

enum TAuthResult { authAccepted = 0, authRefused = 1, authNotMine = 2 };

class TAuthModule {
public:
    virtual ~TAuthModule() = default;
    // context: the connection's Windows-login context, or nullptr.
    virtual int authenticate(TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response, TAuthOptions& options,
                             IServerAuthContext* context) = 0;
};

}  // namespace mosaro
