#include "httpRequestInfo.h"

#include "httpConnection.h"
#include "urlDecoding.h"

namespace mosaro {

void TIdHTTPRequestInfo::decodeParams(std::string_view text) {
    paramList.clear();
    if (text.empty()) return;
    std::size_t start = 0;
    for (;;) {
        auto amp = text.find('&', start);
        std::string_view piece = text.substr(start, amp == std::string_view::npos ? amp : amp - start);
        paramList.push_back(decodeToUtf8(piece));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
}

std::string TIdHTTPRequestInfo::paramValue(std::string_view name) const {
    for (const auto& line : paramList) {
        auto eq = line.find('=');
        if (eq != std::string::npos && std::string_view(line).substr(0, eq) == name) return line.substr(eq + 1);
    }
    return {};
}

std::size_t TIdHTTPRequestInfo::readBody(char* out, std::size_t max) {
    if (!connection_ || bodyLeft_ == 0) return 0;
    if (bodyLeft_ > 0 && std::int64_t(max) > bodyLeft_) max = std::size_t(bodyLeft_);
    std::size_t n = connection_->readSome(out, max, kBodyTimeoutMs);
    if (n == 0) {
        bodyLeft_ = 0;
        return 0;
    }
    if (bodyLeft_ > 0) bodyLeft_ -= std::int64_t(n);
    return n;
}

}  // namespace mosaro
