/*
 * Answers with a login document in which only the host varies; it is taken from the request, so
 * the client is sent on to the same host name it used to get here.
 */
#include "loginPageServer.h"

#include "escaping.h"
#include "httpRequestInfo.h"
#include "httpResponseInfo.h"
#include "jqFormat.h"

namespace mosaro {

bool TVRXLoginPageServer::serve(TIdTCPServerConnection&, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                                TIdCustomHTTPServer&, const std::string& documentPath) {
    // "/login.xml" needs no parameters; another path is answered only when clientVersion and khash
    // are both non-empty, so one alone is declined.
    if (documentPath != "/login.xml" &&
        (request.paramValue("clientVersion").empty() || request.paramValue("khash").empty()))
        return false;
    response.bodyText =
        jqFormat("<!DOCTYPE login SYSTEM \"%s/dtd/login.dtd\">", kLoginDtdHost) +
        jqFormat(
            "<login> <user id=\"1\"> <userName>Mosaro User</userName> <friendlyName></friendlyName> "
            "<department id=\"1\"> <path></path> </department> </user><system> <message></message><urls>"
            "<perChannel>/login/Buttons/</perChannel></urls><settings xml:space=\"preserve\"></settings>"
            "</system><vrxServer name=\"MR Server\" id=\"1\" discover=\"yes\" url=\"http://%s/toc2.xml\" "
            "username=\"\" password=\"\"/><channels> <vrxFolder id=\"0\" uid=\"-1\" name=\"Mosaro\" />"
            "</channels></login>",
            htmlEscape(request.host));
    return true;
}

}  // namespace mosaro
