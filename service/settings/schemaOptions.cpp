/*
 * Declares the Options section: rescan timings and tray switches, all marked not to persist.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// Units differ from row to row and follow the key's suffix: 1800000 ms is 30 minutes, 36000
// seconds are 10 hours. RescanSleepTimeMs excludes both of its bounds, so 501 to 5999999 pass.
constexpr TKeySchema kKeys[] = {
    {"CheckEmbargoIntervalMs", TKeyType::Integer, "1800000", kNoPersist, noCheck(), rbNone},
    {"ConstantChangesMaxRescanIntervalSecs", TKeyType::Integer, "120", kNoPersist, noCheck(), rbNone},
    {"DisableTrayIcon", TKeyType::Boolean, "false", kNoPersist, noCheck(), rbTray},
    {"DisableTrayPopups", TKeyType::Boolean, "false", kNoPersist, noCheck(), rbTray},
    {"MinRescanIntervalSecs", TKeyType::Integer, "10", kNoPersist, noCheck(), rbNone},
    {"PopupTimeMs", TKeyType::Integer, "10000", kNoPersist, noCheck(), rbNone},
    {"RescanSleepTimeMs", TKeyType::Integer, "2000", kNoPersist, aboveBelow(500, 6000000), rbNone},
    {"TrackEmptyFolders", TKeyType::Boolean, "false", kNoPersist, noCheck(), rbNone},
    {"UnconditionalMaxRescanIntervalSecs", TKeyType::Integer, "36000", kNoPersist, noCheck(), rbNone},
};

}  // namespace

const TSectionSchema kOptionsSchema = {"Options", false, kKeys};

}  // namespace mosaro
