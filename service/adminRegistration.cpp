/*
 * Registers the usage and administration servers, one function per row, each handing a new server
 * to the registration's server. The two rows that depend on the administrator password also log a
 * warning when that password is empty; they register their server either way.
 */
#include "adminRegistration.h"

#include "internalServer.h"
#include "logHandler.h"
#include "statusServers.h"
#include "usageLogsUploadServer.h"
#include "usageReportServer.h"
#include "vrxSettings.h"
#include "webserver.h"

namespace mosaro {

namespace {

// An empty password leaves the area open by design; an undecryptable one
// locks it (the auth rows), so only a readable empty value warns.
bool adminAreaOpen(const TVRXSettings& s) {
    // The decryption test comes first, so an unreadable password is not mistaken for an empty one.
    return !s.isUndecryptable("Admin", "Password") && s.getAdminPassword().empty();
}

}  // namespace

void addUsageLogUpload(UrlRegistration& r) {
    r.server.addVirtualServer(std::make_unique<TUsageLogsUploadServer>("/uploadUsageLog"));
}

void addUsageReports(UrlRegistration& r) {
    if (adminAreaOpen(r.settings) && hasLog()) getLog().warning("usage reports are not password-protected");
    // The database path is built when the function is called, not at registration. The settings
    // are captured by reference and must outlive the server.
    r.server.addVirtualServer(std::make_unique<TusageReportServer2>(
        "/usage/generateReport", [&settings = r.settings] { return settings.getConfigDir() + "usage.db3"; }));
}

void addStatusXml(UrlRegistration& r) {
    if (adminAreaOpen(r.settings) && hasLog()) getLog().warning("administrator area is not password-protected");
    r.server.addVirtualServer(std::make_unique<tAjaxStatusPageServer>("/_1.2/", TStatusSources::forThisProcess()));
}

void addActionPage(UrlRegistration& r) {
    r.server.addVirtualServer(std::make_unique<TactionServer>("/_1.2/action.html"));
}

void addStatusRedirect(UrlRegistration& r) {
    // Sends "/_1.2/" on to the page that addStatusPage() registers.
    r.server.addVirtualServer(std::make_unique<THttpRedirector>("/_1.2/", "/_1.2/status.html"));
}

void addStatusPage(UrlRegistration& r) {
    r.server.addVirtualServer(std::make_unique<TInternalServer>("/_1.2/status.html", false, "status.html"));
}

}  // namespace mosaro
