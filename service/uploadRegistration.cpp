/*
 * Registers the transcode progress server and the upload server, handing the first to the second
 * through one static pointer. addTranscodeProgress has to run before addUpload for the same web
 * server.
 */
#include "uploadRegistration.h"

#include "appInfo.h"
#include "logHandler.h"
#include "transcodeProgressServer.h"
#include "uploadServer.h"
#include "vrxSettings.h"
#include "webserver.h"

namespace mosaro {

namespace {

// The progress server of the web server being registered; that server owns it.
TTranscodeProgressServer*& registeredProgress() {
    static TTranscodeProgressServer* server = nullptr;
    return server;
}

}  // namespace

void addTranscodeProgress(UrlRegistration& r) {
    auto server = std::make_unique<TTranscodeProgressServer>("/transcodeProgress.json");
    // Taken before the move below, which leaves server empty.
    registeredProgress() = server.get();
    r.server.addVirtualServer(std::move(server));
}

void addUpload(UrlRegistration& r) {
    TTranscodeProgressServer* progress = registeredProgress();
    if (!progress) throw Exception("The upload server needs the transcode progress server");
    // Cleared so that a later addUpload cannot pick up the progress server of an earlier
    // registration.
    registeredProgress() = nullptr;
    r.server.addVirtualServer(std::make_unique<TUploadServer>(
        "/upload", *progress, uploadServerOptions(r.settings, r.root, r.programFolder, getAppInfo().versionText())));
}

}  // namespace mosaro
