/*
 * Declares the LiveSlideProxy section, whose keys are all marked not to persist.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// CacheExpireSecs may be 0, but CachePruneFactor must be at least 1 and CacheSize at least 10.
constexpr TKeySchema kKeys[] = {
    {"CacheExpireSecs", TKeyType::Integer, "60", kNoPersist, range(0, 999), rbService},
    {"CachePruneFactor", TKeyType::Integer, "20", kNoPersist, range(1, 99999), rbService},
    {"CacheSize", TKeyType::Integer, "200", kNoPersist, range(10, 9999), rbService},
    {"DefaultLiveLinkUrl", TKeyType::Text, "", kNoPersist, noCheck(), rbService},
};

}  // namespace

const TSectionSchema kLiveSlideProxySchema = {"LiveSlideProxy", false, kKeys};

}  // namespace mosaro
