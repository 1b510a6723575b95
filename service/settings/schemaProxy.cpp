/*
 * Declares the Proxy section: server, port, type and login, with the password marked as encrypted.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// ProxyType gives its default as a name, not a number; makeSetting splits the list at each bar
// into the value names.
constexpr TKeySchema kKeys[] = {
    {"ProxyDomain", TKeyType::Text, "", kPersist, noCheck(), rbAll},
    {"ProxyPassword", TKeyType::Text, "", kPersist, noCheck(), rbAll, true},
    {"ProxyPort", TKeyType::Integer, "8080", kPersist, range(1, 65535), rbAll},
    {"ProxyServer", TKeyType::Text, "", kPersist, noCheck(), rbAll},
    {"ProxyType", TKeyType::Enumeration, "ptNone", kPersist, noCheck(), rbService | rbConfig, false,
     rqOptionalWithDefault, "ptNone|ptBrowser|ptCustom"},
    {"ProxyUsername", TKeyType::Text, "", kPersist, noCheck(), rbAll},
};

}  // namespace

const TSectionSchema kProxySchema = {"Proxy", false, kKeys};

}  // namespace mosaro
