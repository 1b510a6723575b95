/*
 * Declares the Upload section: clean-up switches, the security mode and the transcode timeout.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// Security takes one of the two listed names. The timeout of 14400000 ms is four hours, and has no
// check.
constexpr TKeySchema kKeys[] = {
    {"LeaveFailedTranscodes", TKeyType::Boolean, "false", kNoPersist, noCheck(), rbService | rbHelper},
    {"LeaveTempFiles", TKeyType::Boolean, "false", kNoPersist, noCheck(), rbService | rbHelper},
    {"Security", TKeyType::Enumeration, "smIntegrated", kPersist, noCheck(), rbService | rbConfig, false,
     rqOptionalWithDefault, "smAnonymous|smIntegrated"},
    {"TranscodeTimeoutMs", TKeyType::Integer, "14400000", kNoPersist, noCheck(), rbService},
};

}  // namespace

const TSectionSchema kUploadSchema = {"Upload", false, kKeys};

}  // namespace mosaro
