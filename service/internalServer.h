#pragma once
// Pages compiled into the program (the status page), answered by their
// lower-cased last path segment.
#include <string>

#include "virtualServer.h"

namespace mosaro {

class TInternalServer : public tvirtualserver {
public:
    TInternalServer(std::string prefix, bool notFound, std::string defaultName)
        : tvirtualserver(std::move(prefix), true), notFound_(notFound), defaultName_(std::move(defaultName)) {}
    bool serve(TIdTCPServerConnection& thread, TIdHTTPRequestInfo& request, TIdHTTPResponseInfo& response,
               TIdCustomHTTPServer& core, const std::string& documentPath) override;

    static constexpr std::size_t kBlockSize = 5000;

private:
    bool notFound_;
    std::string defaultName_;
};

}  // namespace mosaro
