/*
 * Declares the Client Options keys with their defaults and limits, as rows that makeSetting turns
 * into settings.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// Days may hold at most 21 UTF-16 units, exactly the length of its default. ThrottleBitsPerSec has
// a strict bound: 800 is refused, 801 passes.
constexpr TKeySchema kKeys[] = {
    {"Days", TKeyType::Text, "montuewedthufrisatsun", kPersist, lengthBelow(22), rbHelper | rbConfig},
    {"DownloadChunkSizeKBytes", TKeyType::Integer, "256", kPersist, noCheck(), rbNone},
    {"EndTime", TKeyType::Integer, "2359", kPersist, range(0, 2359), rbHelper | rbConfig},
    {"LocalOnly", TKeyType::Boolean, "false", kNoPersist, noCheck(), rbNone},
    {"PollTimeSeconds", TKeyType::Integer, "300", kPersist, range(0, 99999999), rbHelper | rbConfig},
    {"StartTime", TKeyType::Integer, "0", kPersist, range(0, 2359), rbHelper | rbConfig},
    {"ThrottleBitsPerSec", TKeyType::Integer, "80000", kPersist, above(800), rbService},
};

}  // namespace

const TSectionSchema kClientOptionsSchema = {"Client Options", false, kKeys};

}  // namespace mosaro
