/*
 * Declares the Server Options section: addresses, threads, access rules and TOC switches of the
 * server.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// InitialThreads may be 0, while MaxThreads and PoolThreads must be at least 1. Each check sees
// only its own value and compares no key with another. BindAddress and RequireGroups are optional
// lists: makeSetting starts them empty and uses neither the default nor the check of their rows.
constexpr TKeySchema kKeys[] = {
    {"BindAddress", TKeyType::StrList, "", kPersist, noCheck(), rbService, false, rqOptional},
    {"DefaultFolder", TKeyType::Text, "Inbox", kPersist, noCheck(), rbService | rbHelper | rbConfig},
    {"InitialThreads", TKeyType::Integer, "20", kPersist, range(0, 9999), rbService},
    {"MaxThreads", TKeyType::Integer, "2000", kPersist, range(1, 9999), rbService},
    {"Name", TKeyType::Text, "Mosaro 4", kPersist, lengthBelow(1000), rbService | rbHelper | rbConfig},
    {"PoolThreads", TKeyType::Integer, "50", kPersist, range(1, 9999), rbService},
    {"Port", TKeyType::Integer, "2510", kPersist, range(1, 65535), rbAll},
    {"RequireGroups", TKeyType::StrList, "", kPersist, noCheck(), rbService, false, rqOptional},
    {"RequireUsername", TKeyType::Boolean, "false", kPersist, noCheck(), rbService},
    {"ScrambleXML", TKeyType::Boolean, "false", kPersist, noCheck(), rbService},
    {"SkipBackwardsCompatibleTocs", TKeyType::Boolean, "true", kNoPersist, noCheck(), rbService},
    {"SkipToc3", TKeyType::Boolean, "true", kNoPersist, noCheck(), rbService},
};

}  // namespace

const TSectionSchema kServerOptionsSchema = {"Server Options", false, kKeys};

}  // namespace mosaro
