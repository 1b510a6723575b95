/*
 * Declares the two switches of the Debug section, both off by default and marked not to persist.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

constexpr TKeySchema kKeys[] = {
    {"NeverDelete", TKeyType::Boolean, "false", kNoPersist, noCheck(), rbNone},
    {"NeverUpgrade", TKeyType::Boolean, "false", kNoPersist, noCheck(), rbNone},
};

}  // namespace

const TSectionSchema kDebugSchema = {"Debug", false, kKeys};

}  // namespace mosaro
