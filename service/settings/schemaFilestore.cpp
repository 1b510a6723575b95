#include "settingsSchema.h"

namespace mosaro {

namespace {

constexpr TKeySchema kKeys[] = {
    // Any host name serves as the default address; none is built in.
    {"Address", TKeyType::Text, "", kPersist, lengthRange(3, 998), rbConfig},
    {"Password", TKeyType::Text, "", kPersist, noCheck(), rbConfig, true},
    {"Username", TKeyType::Text, "", kPersist, noCheck(), rbService | rbConfig},
};

}  // namespace

const TSectionSchema kFilestoreSchema = {"Filestore", false, kKeys};

}  // namespace mosaro
