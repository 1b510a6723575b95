/*
 * Decides whether the transcode parameters a client asks for may be used, by looking for the same
 * string among the enabled profiles of a JSON settings file. The file is read again for each
 * non-empty request, so an edited profile counts from the next upload on.
 */
#include "uploadProfiles.h"

#include <nlohmann/json.hpp>

#include "fileStream.h"
#include "logHandler.h"

namespace mosaro {

namespace {

bool isEnabledProfile(const std::string& format, const std::string& settingsJsonPath) {
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so holds no profiles.
    nlohmann::json doc = nlohmann::json::parse(TJQFileStream::readFile(settingsJsonPath), nullptr, false);
    if (!doc.is_object()) return false;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (!it.value().is_object()) continue;
        std::string key = it.key();
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        // The key matches in any letter case, so "Profiles" and "profiles" are both searched.
        if (key != "profiles") continue;
        for (auto p = it.value().begin(); p != it.value().end(); ++p) {
            if (p.key() == "Default" || !p.value().is_object()) continue;  // a marker, not a profile
            const nlohmann::json& params = p.value().value("params", nlohmann::json());
            const nlohmann::json& enabled = p.value().value("enabled", nlohmann::json());
            // Accepts true as a boolean or as the exact string "true"; a missing entry is null and
            // counts as off.
            bool on = enabled.is_boolean() ? enabled.get<bool>() : enabled == "true";
            if (on && params.is_string() && params.get<std::string>() == format) return true;
        }
    }
    return false;
}

}  // namespace

std::string acceptedUploadFormat(const std::string& format, const std::string& settingsJsonPath) {
    if (format.empty() || isEnabledProfile(format, settingsJsonPath)) return format;
    getLog().warningFmt("Upload format is not the parameters of an enabled profile, converting nothing: %s", format);
    return "";
}

}  // namespace mosaro
