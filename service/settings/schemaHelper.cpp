/*
 * Declares the limits and the service name of the Helper section.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// Ranges include both ends: 86399 seconds, one second short of a day, is the longest memory check
// interval.
constexpr TKeySchema kKeys[] = {
    {"CheckMemoryEverySecs", TKeyType::Integer, "300", kPersist, range(1, 86399), rbHelper},
    {"MaxHandles", TKeyType::Integer, "1000", kPersist, range(1, 1999), rbHelper},
    {"MaxMemoryUsageMB", TKeyType::Integer, "250", kPersist, range(1, 3999), rbHelper},
    {"ServiceName", TKeyType::Text, "mosaro4", kNoPersist, noCheck(), rbHelper},
};

}  // namespace

const TSectionSchema kHelperSchema = {"Helper", false, kKeys};

}  // namespace mosaro
