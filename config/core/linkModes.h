#pragma once
// The Video Engine tab's link modes: how client pages reach the library's
// video files, as the two link strings each mode writes and the mode a
// stored WMV string shows.
#include <optional>
#include <string>

namespace mosaro {

enum class TLinkMode { Http = 0, FileSharing = 1, MediaServer = 2, Standalone = 3 };

struct TLinkStrings {
    std::string videoLinkString;  // Paths/VideoLinkString
    std::string wmvLinkString;    // Paths/V4MMSLinkString, the field "&WMV Content"
};

// fqdn and initials name the share or the publishing point; vrxRoot ends
// in "/". The standalone mode is a local file URL with "/", which the
// service URL-encodes.
TLinkStrings linkModeStrings(TLinkMode mode, const std::string& fqdn, const std::string& initials,
                             const std::string& vrxRoot);

// The radio a WMV string checks (prefixes case-sensitive); none when it
// says nothing about the mode, so the HTTP radio keeps its state.
std::optional<TLinkMode> shownLinkMode(const std::string& wmvLinkString);

// This machine's fully qualified name, else its host name.
std::string fullComputerName();

}  // namespace mosaro
