#pragma once
// The transcode parameters an upload may ask for: only those of an enabled
// profile in the skins' settings.json, as the upload pages offer them.
#include <string>

namespace mosaro {

// format when it is empty or equals the params of an enabled profile of
// settingsJsonPath; otherwise a WARNING and "". A missing or unreadable file
// has no profiles.
std::string acceptedUploadFormat(const std::string& format, const std::string& settingsJsonPath);

}  // namespace mosaro
