/*
 * Declares the JQcontrol section, ten persistent keys of which three have a range check.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// Port, TTL and MRpollInt are checked with both ends included, so a TTL of 39 passes and 40 fails.
// The row order is the order in the saved file, so moving a row moves its key there.
constexpr TKeySchema kKeys[] = {
    {"AnnounceRemoteServer", TKeyType::Boolean, "true", kPersist, noCheck(), rbHelper | rbConfig},
    {"DefaultCXuploadShare", TKeyType::Text, "mr4", kPersist, noCheck(), rbHelper},
    {"Enable", TKeyType::Boolean, "true", kPersist, noCheck(), rbHelper},
    {"ForceOutIP", TKeyType::Text, "", kPersist, noCheck(), rbHelper},
    {"Group", TKeyType::Text, "239.198.5.10", kPersist, noCheck(), rbHelper},
    {"Interval", TKeyType::Integer, "3", kPersist, noCheck(), rbHelper},
    {"Msintervals", TKeyType::Boolean, "false", kPersist, noCheck(), rbHelper},
    {"Port", TKeyType::Integer, "12000", kPersist, range(1024, 65534), rbHelper},
    {"TTL", TKeyType::Integer, "15", kPersist, range(1, 39), rbHelper},
    {"MRpollInt", TKeyType::Integer, "300", kPersist, range(30, 3599), rbHelper},
};

}  // namespace

const TSectionSchema kJQcontrolSchema = {"JQcontrol", false, kKeys};

}  // namespace mosaro
