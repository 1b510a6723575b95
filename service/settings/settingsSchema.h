#pragma once
// The schema of the settings file: every section and key with its type,
// default, validator, persist flag and readers, in declaration order (which
// is also the order of reading and writing). Declaration, load, save,
// validation and dumps all walk this one table.
#include <cstdint>
#include <span>
#include <string>

#include "settingTypes.h"

namespace mosaro {

enum class TKeyType { Text, Integer, Boolean, Directory, Subfolder, StrList, Enumeration };

// Bounds: "above" is strict, ranges are inclusive, lengths count UTF-16
// code units ("below" means fewer than).
enum class TCheck { None, Range, Above, AboveBelow, LengthBelow, LengthRange, OneOf };

struct TValid {
    TCheck check = TCheck::None;
    std::int64_t low = 0;
    std::int64_t high = 0;
    const char* choices = nullptr;  // OneOf: the permitted texts joined by "|"
};

constexpr TValid noCheck() { return {}; }
constexpr TValid range(std::int64_t low, std::int64_t high) { return {TCheck::Range, low, high}; }
constexpr TValid above(std::int64_t low) { return {TCheck::Above, low, 0}; }
constexpr TValid aboveBelow(std::int64_t low, std::int64_t high) { return {TCheck::AboveBelow, low, high}; }
constexpr TValid lengthBelow(std::int64_t high) { return {TCheck::LengthBelow, 0, high}; }
constexpr TValid lengthRange(std::int64_t low, std::int64_t high) { return {TCheck::LengthRange, low, high}; }
constexpr TValid oneOf(const char* choices) { return {TCheck::OneOf, 0, 0, choices}; }

// The programs that read a key.
enum TReadBy : unsigned {
    rbNone = 0,
    rbService = 1,
    rbHelper = 2,
    rbConfig = 4,
    rbTray = 8,
    rbAll = rbService | rbHelper | rbConfig | rbTray,
};

inline constexpr bool kPersist = true;
inline constexpr bool kNoPersist = false;

struct TKeySchema {
    const char* key;
    TKeyType type;
    const char* defaultValue;  // as the file holds it
    bool persist;
    TValid valid;
    unsigned readBy;
    bool encrypted = false;
    TRequirement requirement = rqOptionalWithDefault;
    const char* names = nullptr;  // enumerations: the value names joined by "|"
    const char* description = "";
};

struct TSectionSchema {
    const char* name;
    bool repeated;  // numbered copies name1, name2, ...
    std::span<const TKeySchema> keys;
};

// All sections in declaration order.
std::span<const TSectionSchema* const> settingsSchema();

// Section and key joined by "_", blanks turned into "_"
// ("Client_Options_Days"): the name of change notifications and of the
// validators' warnings.
std::string settingChangeName(const std::string& section, const std::string& key);

// The setting a schema row declares, with its validator.
std::unique_ptr<TSetting> makeSetting(const TSectionSchema& section, const TKeySchema& key);

extern const TSectionSchema kAdminSchema, kClientOptionsSchema, kDebugSchema, kJQcontrolSchema, kFilestoreSchema,
    kGeneralSchema, kHelperSchema, kLiveSlideProxySchema, kLogSchema, kOptionsSchema, kPathsSchema, kPodcastSchema,
    kPrivateAuthSchema, kProxySchema, kProxyAuthSchema, kRemoteServersSchema, kServerOptionsSchema, kSpaceSchema,
    kSyncSchema, kTraySchema, kUploadSchema;

}  // namespace mosaro
