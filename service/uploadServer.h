#pragma once
// "/upload": browsers post one media file with its description as
// multipart/form-data. The body streams into a temporary file; after the
// reply the request thread turns it into a package in the upload
// destination: probe, rotate or transcode, a unique name, previews, and the
// package description last.
#include <string>

#include "transcoderRuns.h"
#include "virtualServer.h"

namespace mosaro {

class TTranscodeProgressServer;
class TUploadBody;
class TVRXSettings;

struct UploadServerOptions {
    std::string tempFolder;     // with a trailing "/"
    std::string destination;    // without a trailing "/"
    std::string defaultFolder;  // Server Options/DefaultFolder
    std::string profilesFile;   // the skins' settings.json
    std::string versionText;    // the service's file version
    TranscoderOptions transcoder;
    bool leaveTempFiles = false;
};

// The options as the settings give them; root and programFolder end in "/".
UploadServerOptions uploadServerOptions(TVRXSettings& settings, const std::string& root,
                                        const std::string& programFolder, const std::string& versionText);

class TUploadServer : public tvirtualserver {
public:
    TUploadServer(std::string prefix, TTranscodeProgressServer& progress, UploadServerOptions options);

    bool wantsPostStream(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, const std::string& documentPath,
                         TIdCustomHTTPServer& core) override;
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

    // The processing once the body is in: raises what made it fail.
    void handleUploadedFile(const std::string& tempPath, UploadFields& fields);

private:
    // False when the body had no file part.
    bool receive(TIdHTTPRequestInfo& request, TUploadBody& body, const std::string& boundary);
    void reply(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response);
    void finishUpload(const std::string& tempPath, UploadFields& fields, const std::string& key, double length,
                      const TTLSObj& task);

    TTranscodeProgressServer& progress_;
    UploadServerOptions options_;
    TTranscoderRuns transcoder_;
};

}  // namespace mosaro
