/*
 * Declares the Tray section: where the tray program connects and how it times its queries.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// ServerPort is a key of its own, apart from Port in Server Options.
constexpr TKeySchema kKeys[] = {
    {"Host", TKeyType::Text, "http://127.0.0.1", kPersist, noCheck(), rbTray},
    {"QueryIntervalMS", TKeyType::Integer, "4000", kPersist, noCheck(), rbTray},
    {"ServerPort", TKeyType::Integer, "2511", kPersist, range(1, 65535), rbHelper | rbTray},
    {"TimeoutMS", TKeyType::Integer, "45000", kPersist, noCheck(), rbTray},
};

}  // namespace

const TSectionSchema kTraySchema = {"Tray", false, kKeys};

}  // namespace mosaro
