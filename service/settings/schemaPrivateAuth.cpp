/*
 * Declares the PrivateAuth section: two unpersisted texts below 1000 units, with Password marked
 * as encrypted.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

constexpr TKeySchema kKeys[] = {
    {"Password", TKeyType::Text, "", kNoPersist, lengthBelow(1000), rbNone, true},
    {"UsernameVar", TKeyType::Text, "", kNoPersist, lengthBelow(1000), rbNone},
};

}  // namespace

const TSectionSchema kPrivateAuthSchema = {"PrivateAuth", false, kKeys};

}  // namespace mosaro
