#pragma once
// The registration rows of the transcode progress server and the upload
// server, which publishes its progress there.
#include "urlRegistration.h"

namespace mosaro {

void addTranscodeProgress(UrlRegistration& r);
void addUpload(UrlRegistration& r);

}  // namespace mosaro
