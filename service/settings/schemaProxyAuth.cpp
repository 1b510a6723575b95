/*
 * Declares the ProxyAuth section, a set of unpersisted keys that is switched off by default.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// ProxyMethod must equal GET or POST exactly, so a lower-case get is refused. ExtraPostData may
// have up to 9999 units; its note on the trailing & is a description, and the check looks at
// length alone.
constexpr TKeySchema kKeys[] = {
    {"CookieUrl", TKeyType::Text, "", kNoPersist, lengthBelow(1000), rbService},
    {"ExtraPostData", TKeyType::Text, "", kNoPersist, lengthBelow(10000), rbService, false, rqOptionalWithDefault,
     nullptr, "must include trailing &"},
    {"PasswordVar", TKeyType::Text, "", kNoPersist, lengthBelow(1000), rbService},
    {"ProxyMethod", TKeyType::Text, "GET", kNoPersist, oneOf("GET|POST"), rbService},
    {"Url", TKeyType::Text, "", kNoPersist, lengthBelow(1000), rbService},
    {"UseProxyAuth", TKeyType::Boolean, "false", kNoPersist, noCheck(), rbService},
    {"UsernameVar", TKeyType::Text, "", kNoPersist, lengthBelow(1000), rbService},
    {"ValidRegex", TKeyType::Text, "", kNoPersist, lengthBelow(1000), rbService},
};

}  // namespace

const TSectionSchema kProxyAuthSchema = {"ProxyAuth", false, kKeys};

}  // namespace mosaro
