/*
 * Declares the Sync section: the command line of the synchronisation tool, its flags and its
 * profile files.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// Files starts as an empty list, and with no names rebuildSyncProfiles returns at once.
// KillToolAfterMins defaults to ten hours and ends at 10079, one minute short of seven days.
constexpr TKeySchema kKeys[] = {
    // The synchronisation tool is our own program in the program folder.
    {"Command", TKeyType::Text, "mosaro-ftpsync %file% /REVERERDATA:\"%folder%\" %quiet% %debug%", kPersist, noCheck(),
     rbHelper | rbConfig},
    {"DebugFlag", TKeyType::Text, "/DEBUG /INIT", kPersist, noCheck(), rbHelper | rbConfig},
    {"DestSubfolder", TKeyType::Subfolder, "content/TV Recordings/", kPersist, noCheck(), rbConfig},
    {"Files", TKeyType::StrList, "", kNoPersist, noCheck(), rbHelper | rbConfig, false, rqOptional},
    {"FilesExt", TKeyType::Text, ".ini", kPersist, noCheck(), rbHelper | rbConfig},
    {"KillToolAfterMins", TKeyType::Integer, "600", kPersist, range(1, 10079), rbHelper},
    {"QuietFlag", TKeyType::Text, "/QUIET", kPersist, noCheck(), rbHelper | rbConfig},
};

}  // namespace

const TSectionSchema kSyncSchema = {"Sync", false, kKeys};

}  // namespace mosaro
