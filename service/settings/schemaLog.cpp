/*
 * Declares the two keys of the Log section.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// LogLevel is checked for length only: seven units, as in WARNING, still fit.
constexpr TKeySchema kKeys[] = {
    {"LogLevel", TKeyType::Text, "STATUS", kPersist, lengthBelow(8), rbService | rbHelper | rbConfig},
    {"MaxLogLinesPerMonth", TKeyType::Integer, "5000000", kPersist, above(1000), rbService | rbHelper | rbConfig},
};

}  // namespace

const TSectionSchema kLogSchema = {"Log", false, kKeys};

}  // namespace mosaro
