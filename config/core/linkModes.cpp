/*
 * Builds the two link strings for a chosen mode, reads a mode back from a stored string by its
 * prefix, and finds the host name for network links.
 */
#include "linkModes.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "jqFormat.h"

namespace mosaro {
namespace {

constexpr const char* kVideoPath = "%videopath%";

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

TLinkStrings linkModeStrings(TLinkMode mode, const std::string& fqdn, const std::string& initials,
                             const std::string& vrxRoot) {
    std::string base;
    switch (mode) {
        case TLinkMode::Http:
            // Returns at once: both strings are fixed and do not follow the base plus kVideoPath
            // pattern below.
            return {"/%realvideopath%", "/content/"};
        case TLinkMode::FileSharing:
            base = "file://\\\\" + fqdn + "\\" + initials + "\\";
            break;
        case TLinkMode::MediaServer:
            base = jqFormat("rtsp://%s/%s/", fqdn, initials);
            break;
        case TLinkMode::Standalone:
            base = "file://" + vrxRoot + "content/";
            break;
    }
    return {base + kVideoPath, base};
}

std::optional<TLinkMode> shownLinkMode(const std::string& wmv) {
    if (startsWith(wmv, "mms://") || startsWith(wmv, "rtsp://") ||
        (startsWith(wmv, "http://") && wmv.find(kVideoPath) != std::string::npos))
        return TLinkMode::MediaServer;
    // Both modes write file URLs; only the share's contains a double backslash, so that decides.
    if (startsWith(wmv, "file://"))
        return wmv.find("\\\\") != std::string::npos ? TLinkMode::FileSharing : TLinkMode::Standalone;
    return std::nullopt;
}

std::string fullComputerName() {
    char host[256] = {};
    // Passing one byte less than the buffer keeps its last zero, so a cut name still ends.
    if (gethostname(host, sizeof host - 1) != 0) return "localhost";
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string name = host;
    if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
        // The plain host name stays when the lookup fails or brings no canonical name.
        if (found && found->ai_canonname && *found->ai_canonname) name = found->ai_canonname;
        freeaddrinfo(found);
    }
    return name;
}

}  // namespace mosaro
