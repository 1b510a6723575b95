/*
 * Turns the schema tables into live settings. settingsSchema() lists the sections, and the
 * settings constructor walks them and calls makeSetting for each row. That call picks the setting
 * class by key type and attaches a validator built from the row's check, which logs a warning
 * under the name from settingChangeName when it refuses a value.
 */
#include "settingsSchema.h"

#include <string>

#include "integerText.h"
#include "settingsLog.h"
#include "utf8Text.h"

namespace mosaro {

std::span<const TSectionSchema* const> settingsSchema() {
    // Static, because the returned span only points at this array. A new section needs an entry
    // here, or it is neither declared nor loaded.
    static const TSectionSchema* const sections[] = {
        &kAdminSchema,         &kClientOptionsSchema, &kDebugSchema,          &kJQcontrolSchema, &kFilestoreSchema,
        &kGeneralSchema,       &kHelperSchema,        &kLiveSlideProxySchema, &kLogSchema,       &kOptionsSchema,
        &kPathsSchema,         &kPodcastSchema,       &kPrivateAuthSchema,    &kProxySchema,     &kProxyAuthSchema,
        &kRemoteServersSchema, &kServerOptionsSchema, &kSpaceSchema,          &kSyncSchema,      &kTraySchema,
        &kUploadSchema,
    };
    return sections;
}

std::string settingChangeName(const std::string& section, const std::string& key) {
    // Blanks are replaced after joining, so those in the key change as well as those in the
    // section.
    std::string name = section + "_" + key;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}

namespace {

// Serves numbers and text lengths alike: for a text, n is its length. With lengthRange(6, 999), 6
// and 999 pass and 5 fails.
bool withinBounds(const TValid& v, std::int64_t n) {
    switch (v.check) {
        case TCheck::Range:
        case TCheck::LengthRange:
            return n >= v.low && n <= v.high;
        case TCheck::Above:
            return n > v.low;
        case TCheck::AboveBelow:
            return n > v.low && n < v.high;
        case TCheck::LengthBelow:
            return n < v.high;
        // None and OneOf have no bounds; texts with OneOf are sent to isOneOf instead.
        default:
            return true;
    }
}

// The comparison is exact, including case.
bool isOneOf(const char* choices, const std::string& text) {
    for (const std::string& choice : splitIniList(choices))
        if (choice == text) return true;
    return false;
}

// The validator logs why it refuses, then the reader logs its own line.
template <typename T, typename Accept>
std::function<bool(const T&)> validator(const TSectionSchema& section, const TKeySchema& key, Accept accept) {
    // A null function tells the setting that there is nothing to check.
    if (key.valid.check == TCheck::None) return nullptr;
    // The name and the check are captured by value, since the validator outlives this call.
    return [name = settingChangeName(section.name, key.key), valid = key.valid, accept](const T& value) {
        if (accept(valid, value)) return true;
        settingsWarning(name + " failed to match its constraint.");
        return false;
    };
}

// The schema keeps defaults as text, so an integer row is parsed here, once per setting.
std::int32_t integerDefault(const TKeySchema& key) {
    return integerOr0<std::int32_t>(key.defaultValue, kLeadingInteger);
}

}  // namespace

// Both validators are prepared up front, but only the one that fits the key type is handed on;
// boolean and list settings get neither.
std::unique_ptr<TSetting> makeSetting(const TSectionSchema& section, const TKeySchema& key) {
    auto textCheck = validator<std::string>(section, key, [](const TValid& v, const std::string& s) {
        // Lengths count UTF-16 units, not the bytes of the string: an é takes two bytes in UTF-8
        // but counts as one.
        return v.check == TCheck::OneOf ? isOneOf(v.choices, s) : withinBounds(v, std::int64_t(utf16Length(s)));
    });
    auto intCheck = validator<std::int32_t>(section, key,
                                            [](const TValid& v, const std::int32_t& n) { return withinBounds(v, n); });
    switch (key.type) {
        case TKeyType::Integer:
            return std::make_unique<TIntegerSetting>(key.key, key.encrypted, key.requirement, intCheck,
                                                     integerDefault(key), key.persist, key.description);
        case TKeyType::Enumeration:
            return std::make_unique<TEnumSetting>(key.key, key.encrypted, splitIniList(key.names), key.requirement,
                                                  intCheck, key.defaultValue, key.persist, key.description);
        case TKeyType::Boolean:
            // Only the exact text true switches the default on; other spellings give false.
            return std::make_unique<TBooleanSetting>(key.key, key.encrypted, key.requirement,
                                                     std::string_view(key.defaultValue) == "true", key.persist,
                                                     key.description);
        case TKeyType::StrList:
            return std::make_unique<TTStrListSetting>(key.key, key.encrypted, key.requirement, nullptr,
                                                      std::vector<std::string>(), key.persist, key.description);
        // The three text-like types share one class and leave the switch to be built below, where
        // they differ only in kind.
        case TKeyType::Directory:
        case TKeyType::Subfolder:
        case TKeyType::Text:
            break;
    }
    const TTextKind kind = key.type == TKeyType::Directory   ? tkDirectory
                           : key.type == TKeyType::Subfolder ? tkSubfolder
                                                             : tkText;
    return std::make_unique<TWideStringSetting>(key.key, key.encrypted, key.requirement, textCheck, key.defaultValue,
                                                kind, key.persist, key.description);
}

}  // namespace mosaro
