/*
 * Declares the RemoteServers section, the keys that each numbered copy of it carries.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

constexpr TKeySchema kKeys[] = {
    {"Address", TKeyType::Text, "", kPersist, noCheck(), rbNone},
    {"AutoUpload", TKeyType::Boolean, "false", kPersist, noCheck(), rbNone},
    {"DefaultFolder", TKeyType::Text, "", kPersist, noCheck(), rbNone},
    {"Enabled", TKeyType::Boolean, "false", kPersist, noCheck(), rbNone},
    {"Name", TKeyType::Text, "", kPersist, noCheck(), rbNone},
    // A password like the others: stored encrypted; plain values still read.
    {"OverridePassword", TKeyType::Text, "", kPersist, noCheck(), rbNone, true},
    {"OverrideUserName", TKeyType::Text, "", kPersist, noCheck(), rbNone},
    {"URL", TKeyType::Text, "", kPersist, noCheck(), rbNone},
};

}  // namespace

// The true marks the section as repeated, so the TVRXSettings constructor builds a TMultiSection
// from it instead of a plain section. The rows above then describe one server, not the whole list.
const TSectionSchema kRemoteServersSchema = {"RemoteServers", true, kKeys};

}  // namespace mosaro
