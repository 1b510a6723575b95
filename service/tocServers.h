#pragma once
// The TOC store over HTTP: one URL per stored TOC text with conditional
// requests, and "/toc4.json", the content folder tree as the asking user
// may read it or one folder's version-4 JSON.
#include <functional>
#include <mutex>
#include <string>

#include "accessCheck.h"
#include "timeUtils.h"
#include "virtualServer.h"
#include "xmlStore.h"

namespace mosaro {

// Seconds a TOC reply may be cached before the client asks again.
inline constexpr int kTocExpiresSeconds = 10;

// serve runs on many connection threads at once; the members are set at
// construction and only read afterwards.
class TTocServer : public tvirtualserver {
public:
    TTocServer(std::string path, TTocType tocType, const TXmlStore& store);
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

private:
    TTocType type_;
    const TXmlStore& store_;
};

struct TToc4Settings {
    std::string contentFolder;  // with a trailing "/"
    std::string httpLink;       // Paths/V4DocumentLinkString
    std::string flashLink;      // Paths/V4FlashLinkString
    std::string mmsLink;        // Paths/V4MMSLinkString
    std::string serverName;     // Server Options/Name
};

// Whether the user may list the folder: "" is the service's own account;
// another name is mapped to a local account (a domain prefix "DOM\" is
// dropped), and one without an account gets the rights of others.
bool userMayListFolder(const std::string& userName, const std::string& folder);

// serve runs on many connection threads at once; the members are set at
// construction and only read afterwards (folderTreeTime must be callable
// from any thread).
class TToc4Server : public tvirtualserver {
public:
    TToc4Server(std::string path, const TXmlStore& store, std::function<UtcUnixMillis()> folderTreeTime,
                TToc4Settings settings);
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

private:
    struct Asker;
    bool mayList(Asker& asker, const std::string& folder) const;
    std::string folderTree(const std::string& user) const;
    std::string folderTree(const std::string& user, const TFolderListPtr& folders) const;
    std::string anonymousTree(UtcUnixMillis treeTime) const;

    const TXmlStore& store_;
    std::function<UtcUnixMillis()> folderTreeTime_;
    TToc4Settings settings_;
    mutable TAccessDecisionCache accessCache_;  // locks itself
    // The tree of the service's own account, valid while the folder list (a
    // new one for every folder added, removed, re-dated or changed in its
    // rights), the store and the tree's time stay.
    struct AnonymousTree {
        TFolderListPtr folders;
        std::int64_t storeTime = -1;
        std::int64_t treeTime = -1;
        std::string text;
    };
    mutable std::mutex anonymousLock_;
    mutable AnonymousTree anonymous_;  // guarded by anonymousLock_
};

}  // namespace mosaro
