/*
 * Receives a media file over HTTP, answers the client, and only then turns the file into a package
 * on the same thread. serve streams the body through receive into a temporary file, reply sends
 * the answer and disconnects, and handleUploadedFile probes and converts the file before
 * finishUpload names, moves and describes it. The form fields carry the data between these steps,
 * and the stopping flag is checked between the long ones. serve's cleanUp ends the body's progress
 * entry and deletes a temporary file that is still there, unless the settings keep it.
 */
#include "uploadServer.h"

#include "programFiles.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <filesystem>

#include "environment.h"
#include "escaping.h"
#include "httpConnection.h"
#include "httpRequestInfo.h"
#include "httpResponseInfo.h"
#include "localNetworkAddress.h"
#include "logHandler.h"
#include "transcodeProgressServer.h"
#include "uploadBody.h"
#include "uploadNames.h"
#include "uploadPackage.h"
#include "uploadProfiles.h"
#include "vrxSettings.h"

namespace mosaro {

namespace fs = std::filesystem;

namespace {

// Limits what reply reads after the closing delimiter. The count is tested before each read, so
// the total may pass it by less than one buffer.
constexpr std::int64_t kMaxEpilogueBytes = 64 * 1024;
constexpr int kEpilogueWaitMs = 200;

// An empty string stays empty, so it does not turn into the root folder.
std::string withSlash(std::string s) { return s.empty() || s.back() == '/' ? s : s + "/"; }
// A lone "/" is kept, since cutting it would leave no path.
std::string withoutSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Takes the text up to the next ";" or the end and strips one pair of quotes: multipart/form-data;
// boundary="abc" gives abc. An empty result makes serve answer 400.
std::string boundaryOf(const std::string& contentType) {
    auto at = contentType.find("boundary=");
    if (at == std::string::npos) return {};
    // Without a ";" find gives npos; the count is then still far larger than the text, and substr
    // stops at its end.
    std::string b = contentType.substr(at + 9, contentType.find(';', at) - at - 9);
    while (!b.empty() && (b.back() == ' ' || b.back() == '\t')) b.pop_back();
    if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
    return b;
}

// The fallback stands in for a missing field only; a field sent empty gives "".
std::string value(const UploadFields& f, const char* key, const std::string& fallback = "") {
    auto it = f.find(key);
    return it == f.end() ? fallback : it->second;
}

// The whole text has to be a number that fits: "90" gives 90, while "", "90x" and an overflowing
// value give the fallback.
std::int64_t integer(const std::string& text, std::int64_t fallback) {
    std::int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && !text.empty() ? v : fallback;
}

// Unlike integer, this allows text after the number, so "12.5 s" gives 12.5. Unreadable, infinite
// and NaN values give 0, which handleUploadedFile refuses as too short.
double decimal(const std::string& text) {
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    return r.ec == std::errc() && std::isfinite(v) ? v : 0;
}

// Gives -1 when the file cannot be examined, so a result of 0 or more also tells cleanUp that the
// file exists.
std::int64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Removes the key's progress entry however the handling ends.
struct ProgressDone {
    TTranscodeProgressServer& progress;
    std::string key;
    ~ProgressDone() { progress.update(key, "Done", 0, -1); }
};

// Compares whole path components after resolving "..", so /data/upload2 is not inside
// /data/upload, and /data/upload/../x is outside too. The folder itself counts as inside. It works
// on the text alone, so the path need not exist yet.
bool insideFolder(const fs::path& folder, const fs::path& path) {
    auto f = folder.lexically_normal(), p = path.lexically_normal();
    auto [end, _] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    // A folder written with a trailing slash ends in an empty component, which the second test
    // lets pass.
    return end == f.end() || (std::next(end) == f.end() && end->empty());
}

}  // namespace

UploadServerOptions uploadServerOptions(TVRXSettings& s, const std::string& root, const std::string& programFolder,
                                        const std::string& versionText) {
    UploadServerOptions o;
    // An unset path falls back to a folder below root, so root "/srv/" gives "/srv/tmp/" here and
    // "/srv/upload" for the destination.
    o.tempFolder = s.getUploadTempPath().empty() ? root + "tmp/" : withSlash(s.getUploadTempPath());
    o.destination = withoutSlash(s.getUploadDestination().empty() ? root + "upload" : s.getUploadDestination());
    o.defaultFolder = s.getServerOptionsDefaultFolder();
    o.profilesFile = root + "_skins/settings.json";
    o.versionText = versionText;
    o.transcoder.program = programFolder + kTranscoderProgramFile;
    o.transcoder.transcodeTimeoutMs = s.getTranscodeTimeoutMs();
    o.transcoder.leaveTempFiles = s.getLeaveTempFiles();
    o.transcoder.leaveFailedTranscodes = s.getLeaveFailedTranscodes();
    o.leaveTempFiles = s.getLeaveTempFiles();
    return o;
}

// transcoder_ is built from options_, not from the moved parameter, so options_ has to stay
// declared before it in the class.
TUploadServer::TUploadServer(std::string prefix, TTranscodeProgressServer& progress, UploadServerOptions options)
    : tvirtualserver(std::move(prefix), true),
      progress_(progress),
      options_(std::move(options)),
      transcoder_(options_.transcoder, progress, stopping) {}

bool TUploadServer::wantsPostStream(TIdTCPServerConnection&, TIdHTTPRequestInfo&, const std::string& documentPath,
                                    TIdCustomHTTPServer&) {
    return documentPath == prefix();
}

// Returns false only for a path that is not exactly the prefix. A GET gets a plain "ok"; other
// methods are treated as an upload.
bool TUploadServer::serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
                          TIdCustomHTTPServer&, const std::string& documentPath) {
    if (documentPath != prefix()) return false;
    if (request.method == "GET") {
        response.setCloseConnection(true);
        response.contentType = "text/plain";
        response.bodyText = "ok\r\n";
        return true;
    }
    request.postBodyStream.reset();
    const std::string boundary = boundaryOf(request.contentType);
    if (boundary.empty()) {
        setErrorPage(response, 400, "An upload is a multipart/form-data body");
        // The body has not been read, so the connection cannot carry another request.
        response.setCloseConnection(true);
        return true;
    }
    TUploadBody body({options_.tempFolder, request.peerIP, request.peerPort, request.contentLength}, progress_);
    // Runs on success as well. After a move the temporary path no longer exists, so nothing is
    // deleted; after a failed probe the file is still there and goes.
    auto cleanUp = [&] {
        body.closeFile();
        const std::string& temp = body.tempPath();
        if (!temp.empty() && fileSize(temp) >= 0 && !options_.leaveTempFiles) {
            getLog().statusFmt("Deleting failed upload from %s:%d: %s", request.peerIP, request.peerPort, temp);
            ::unlink(temp.c_str());
        }
        progress_.update(body.token(), "Done", 0, -1);
    };
    try {
        if (!receive(request, body, boundary)) {
            setErrorPage(response, 400, "The upload holds no file");
            response.setCloseConnection(true);
        } else {
            // Ends the entry under the body's token; the processing below reports under a key of
            // its own, made from the title.
            progress_.update(body.token(), "Done", 0, -1);
            // Answered before the processing, which can take long, so a later failure reaches the
            // log but not the client.
            reply(thread, request, response);
            const std::string temp = body.tempPath();
            getLog().statusFmt("Handling uploaded file (%d bytes) from %s:%d: %s", fileSize(temp), request.peerIP,
                               request.peerPort, temp);
            // Closed before the transcoder and the move use the file by its path. cleanUp closes
            // it again, so closeFile has to bear a second call.
            body.closeFile();
            try {
                handleUploadedFile(temp, body.fields());
            } catch (const std::exception&) {
                // logged where it happened; the client has its answer already
            }
            getLog().statusFmt("Upload from %s:%d now complete", request.peerIP, request.peerPort);
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
    return true;
}

// Feeds the parser until it has seen the closing delimiter, checking for a service stop before
// each block. A body that ends earlier raises, so a cut-off file does not go on to processing.
bool TUploadServer::receive(TIdHTTPRequestInfo& request, TUploadBody& body, const std::string& boundary) {
    TMultipartParser parser(boundary, body);
    char buf[64 * 1024];
    while (!parser.finished()) {
        if (stopping) throw InterruptedException("The service is stopping");
        std::size_t n = request.readBody(buf, sizeof buf);
        if (n == 0) throw EIdConnClosedGracefully("The upload ended before its closing delimiter");
        parser.feed(buf, n);
        body.progressAfter(parser);
    }
    return !body.tempPath().empty();
}

void TUploadServer::reply(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response) {
    // What follows the closing delimiter (its line end, a chunked body's
    // last chunk) is read away, so closing does not reset the connection
    // before the client has the answer.
    // A body of unknown length ends only when the client closes: what is
    // not there already is not waited for.
    char buf[4096];
    // Stops at the size limit, at the end of the body, or when nothing arrives within the wait.
    for (std::int64_t drained = 0; drained < kMaxEpilogueBytes && thread.waitReadable(kEpilogueWaitMs);) {
        std::size_t n = request.readBody(buf, sizeof buf);
        if (n == 0) break;
        drained += std::int64_t(n);
    }
    response.setCloseConnection(true);
    response.contentType = "text/plain";
    response.bodyText = "ok\r\n";
    // Sent here rather than after serve returns, because the processing still follows on this
    // thread.
    response.sendContent();
    response.bodyText.clear();
    thread.disconnect();
}

void TUploadServer::handleUploadedFile(const std::string& temp, UploadFields& f) {
    // Comes first because it is given the fields too, and Length and the others are read only
    // after it.
    transcoder_.probeMedia(temp, f);
    if (stopping) return;
    const int rotation = int(integer(value(f, "Rotate"), 0));
    const double length = decimal(value(f, "Length"));
    const std::string clientName = value(f, "origFileName", temp);
    // The key is the title, else the client's file name, else the temporary path. The transcode
    // and the previews use the same key, so they share one entry.
    ProgressDone done{progress_, value(f, "Title", clientName)};
    // A missing Length reads as 0 and is refused, as is exactly 1.0.
    if (!(length > 1.0)) {
        getLog().statusFmt("Not transcoding becuase probe failed or file is too short: %s", temp);
        throw Exception("Invalid file uploaded");
    }
    const std::string format = acceptedUploadFormat(value(f, "Format"), options_.profilesFile);
    TTLSObj task = transcoder_.rotateTranscode(temp, rotation, done.key, length, format);
    if (stopping) return;
    // Replaces what the client asked for, so that finishUpload sees the accepted format.
    f["Format"] = format;
    finishUpload(temp, f, done.key, length, task);
}

void TUploadServer::finishUpload(const std::string& temp, UploadFields& f, const std::string& key, double length,
                                 const TTLSObj& task) {
    const std::string format = value(f, "Format");
    UploadPackageValues v;
    // With no accepted format the file keeps the kind it came with, so the extension is that of
    // the temporary file.
    v.extension = outputExtensionFor(format.empty() ? extensionOf(temp) : format);
    v.contentType = contentTypeFor(v.extension);
    v.width = int(integer(value(f, "VideoWidth"), 0));
    v.height = int(integer(value(f, "VideoHeight"), 0));
    const int rotation = int(integer(value(f, "Rotate"), 0));
    // A size reported by the transcode wins. Otherwise a quarter turn swaps the probed sides, so
    // 1920 by 1080 turned by 90 becomes 1080 by 1920, while 180 changes nothing.
    if (task.width >= 1) {
        v.width = task.width;
        v.height = task.height;
    } else if (rotation == 90 || rotation == 270) {
        std::swap(v.width, v.height);
    }
    v.transcodingProfile = task.arguments;
    v.pid = newUploadPid();
    // Rounds to the nearest second: 1.2 gives 1 and gets no previews below, 1.7 gives 2 and does.
    v.wholeLength = std::int64_t(std::nearbyint(length));
    v.time = LocalUnixSecs(integer(value(f, "DateTime"), nowLocalUnix().value));
    v.title = uploadTitle(value(f, "Title", "Untitled"), v.time);
    v.description = value(f, "Description") == "Description" ? "" : value(f, "Description");
    v.userName = value(f, "Username");
    v.gps = value(f, "Location-GPS");
    v.town = value(f, "Location-Town");
    v.clientFileName = value(f, "origFileName", "(unknown)");
    v.size = integer(value(f, "Size"), 0);
    v.bitrate = integer(value(f, "Bitrate"), 0);

    const std::string folder =
        f.count("Folder") ? uploadFolderName(f["Folder"], options_.defaultFolder) : options_.defaultFolder;
    std::string destination = options_.destination;
    // An empty folder name also ends at the destination itself, since the slash just added is cut
    // off again.
    if (folder != ".") destination = withoutSlash(destination + "/" + folder);
    // The cap leaves room below the usual 255-byte name limit for a number, the extension and
    // ".xml.PART".
    const std::string stem = capNameBytes(escapeFileName(v.title, false), kMaxUploadNameBytes, false);
    getLog().statusFmt("%s: title [%s] folder [%s], trying to move to %s", temp, v.title, folder,
                       destination + "/" + stem + "." + v.extension);
    try {
        // Also covers the default folder from the settings, which does not pass through
        // uploadFolderName when the client sends no Folder field.
        if (!insideFolder(options_.destination, destination))
            throw Exception("The folder %s lies outside the upload destination", folder);
        fs::create_directories(destination);
        // Keeping temporary files means copying here, so the original stays in place.
        const std::string target = placeUpload(temp, destination, stem, v.extension, options_.leaveTempFiles);
        if (v.wholeLength >= 2) {
            // Works on the file at its final place and has to come before the description, which
            // records the number of previews.
            v.numPreviews = transcoder_.makePreviews(target, key, length, v.wholeLength);
            if (stopping) return;
        } else {
            getLog().statusFmt("Not creating previews for uploaded video because its duration is unknown: %s", temp);
        }
        v.transcoderDetails =
            jqFormat("%s, %s, up %s, %s %s", options_.versionText, httpDate(nowLocalUnix()),
                     durationText(tickCount64() / 1000), getEnvironment().fullComputerName(), localNetworkAddress());
        // The last step, so a description appears only once the media file is in place and any
        // previews have been attempted.
        writeUploadPackage(target, uploadPackageXml(v));
        getLog().statusFmt("%s successfully moved to %s", temp, target);
    } catch (const std::exception& e) {
        getLog().warningFmt("Error handling uploaded file: %s: %s", temp, std::string(e.what()));
        // Passed on so that handleUploadedFile fails as well; serve ends it there, as the client
        // already has its answer.
        throw;
    }
}

}  // namespace mosaro
