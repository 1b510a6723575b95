/*
 * Shortens a URL for display, cutting the query and fragment first and then the user-info before
 * the host.
 */
#include "httpExceptions.h"

namespace mosaro {

std::string urlForMessages(const std::string& url) {
    std::string u = url.substr(0, url.find_first_of("?#"));
    auto scheme = u.find("://");
    std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    auto hostEnd = u.find('/', hostStart);
    auto at = u.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
    if (at != std::string::npos && at >= hostStart && (hostEnd == std::string::npos || at < hostEnd))
        u.erase(hostStart, at + 1 - hostStart);
    return u;
}

}  // namespace mosaro
