/*
 * Declares the size and free-space limits of the Space section.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// The two minimums are strict: MinFilesSpaceMegs refuses 100 and takes 101, MinLogsSpaceMegs
// refuses 10.
constexpr TKeySchema kKeys[] = {
    {"MaxLogFileSizeKBytes", TKeyType::Integer, "3584", kPersist, range(1, 99999), rbService | rbHelper | rbConfig},
    {"MinFilesSpaceMegs", TKeyType::Integer, "2000", kNoPersist, above(100), rbNone},
    {"MinLogsSpaceMegs", TKeyType::Integer, "200", kNoPersist, above(10), rbService | rbHelper | rbConfig},
};

}  // namespace

const TSectionSchema kSpaceSchema = {"Space", false, kKeys};

}  // namespace mosaro
