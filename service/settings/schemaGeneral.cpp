/*
 * Declares the two texts of the General section; having no check, they get a null validator.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

constexpr TKeySchema kKeys[] = {
    {"AppTitle", TKeyType::Text, "Mosaro", kPersist, noCheck(), rbAll},
    {"HelperSuffix", TKeyType::Text, "Helper", kPersist, noCheck(), rbHelper},
};

}  // namespace

const TSectionSchema kGeneralSchema = {"General", false, kKeys};

}  // namespace mosaro
