/*
 * Declares the Admin section: one text key, marked as encrypted and without a check.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

constexpr TKeySchema kKeys[] = {
    {"Password", TKeyType::Text, "", kPersist, noCheck(), rbService | rbConfig, true},
};

}  // namespace

const TSectionSchema kAdminSchema = {"Admin", false, kKeys};

}  // namespace mosaro
