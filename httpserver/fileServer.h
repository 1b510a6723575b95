#pragma once
// Serves the files below one folder at a path prefix: caching headers,
// conditional requests, single byte ranges, pre-compressed ".gz" siblings,
// index files and JPEG pictures resized on request.
#include <cstdint>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "virtualServer.h"

namespace mosaro {

class TFileServer : public tvirtualserver {
public:
    // rootFolder: the folder served (a trailing "/" is added when missing).
    TFileServer(std::string prefix, std::string rootFolder);

    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

    const std::string& rootFolder() const { return root_; }

    // Only names with one of these extensions (lower case, with the ".")
    // are served; empty: every name. The program folder is served this way.
    void setAllowedExtensions(std::set<std::string> extensions) { allowed_ = std::move(extensions); }

    // The suite's own program files, settings, key, logs and usage database:
    // never served from any folder.
    static bool isSuiteFile(std::string_view fileName);
    static const std::set<std::string>& webResourceExtensions();

    // Longest full path (in UTF-16 units) that is looked up; longer ones are
    // refused as a traversal.
    static constexpr std::size_t kMaxFullPath = 259;
    // Seconds a reply may be cached before the client asks again.
    static constexpr int kExpiresSeconds = 30;

protected:
    // Replaces the caching headers of one reply before anything is sent.
    virtual void applyCachingRules(const std::string& documentPath, TIdHTTPResponseInfo& response);

private:
    struct Reply;  // one request's file and what is known of it so far
    enum class Outcome { goOn, served, notMine };
    using Step = Outcome (TFileServer::*)(Reply&);

    // The steps of serve, in the order it runs them.
    Outcome checkContainment(Reply& r);
    Outcome findIndexFile(Reply& r);
    Outcome refuseSuiteFiles(Reply& r);
    Outcome openFile(Reply& r);
    Outcome setCachingHeaders(Reply& r);
    Outcome useGzipSibling(Reply& r);
    Outcome answerNotModified(Reply& r);
    Outcome resizePicture(Reply& r);
    Outcome sendRange(Reply& r);
    Outcome refuseLink(Reply& r);

    // Whether a file of this name may be served here: not a suite file, and
    // of an allowed extension.
    bool servable(const std::string& name) const;
    // The folder's real path, looked up once it exists.
    std::string realRoot() const;

    std::string root_;
    mutable std::mutex realRootLock_;
    mutable std::atomic<bool> realRootKnown_{false};
    mutable std::string realRoot_;   // written once, before realRootKnown_
    std::set<std::string> allowed_;  // set before the server starts, read only after
};

}  // namespace mosaro
