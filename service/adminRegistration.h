#pragma once
// The registration rows of the usage servers and the administration area:
// the usage upload and reports, the status XML, the action page, the
// redirect to the status page and the status page itself.
#include "urlRegistration.h"

namespace mosaro {

void addUsageLogUpload(UrlRegistration& r);  // V1
void addUsageReports(UrlRegistration& r);    // V4
void addStatusXml(UrlRegistration& r);       // V16
void addActionPage(UrlRegistration& r);      // V19
void addStatusRedirect(UrlRegistration& r);  // V25
void addStatusPage(UrlRegistration& r);      // V26

}  // namespace mosaro
