#pragma once
// The include page of a content package: a template filled with the
// package's identifier, title, description and length.
#include <functional>

#include "vodPackage.h"
#include "virtualServer.h"

namespace mosaro {

// The details of the package whose link ends with the key;
// CollectionElementMissingException when none does.
using TPackageDetailsLookup = std::function<void(const std::string& key, TSimplePackageDetails& details)>;

class TQuorvIncludeServer : public tvirtualserver {
public:
    // templateFolder: where "quorvinclude.html" lies ("" : the server steps aside).
    TQuorvIncludeServer(std::string templateFolder, TPackageDetailsLookup lookup);
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

private:
    std::string templateFolder_;
    TPackageDetailsLookup lookup_;
};

}  // namespace mosaro
