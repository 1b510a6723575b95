/*
 * Declares the Paths section: folders, the database name, the default skin and the link templates.
 */
#include "settingsSchema.h"

namespace mosaro {

namespace {

// VRXRoot is the one mandatory row; its false and nullptr only fill the fields that come before
// the description. Directory rows become text settings of kind tkDirectory. Most link strings need
// 6 to 999 UTF-16 units, so an empty one is refused, while VideoLinkString has only an upper limit
// and may be empty.
constexpr TKeySchema kKeys[] = {
    {"VRXRoot", TKeyType::Directory, "", kPersist, noCheck(), rbService | rbHelper | rbConfig, false, rqMandatory,
     nullptr, "This is the VRX Root."},
    {"DatabasePath", TKeyType::Text, "vrxlite.db3", kNoPersist, noCheck(), rbService | rbConfig},
    {"DefaultSkin", TKeyType::Text, "default2013", kPersist, noCheck(), rbService},
    {"DocumentLinkString", TKeyType::Text, "%realdocumentpath%", kNoPersist, lengthRange(6, 999), rbService},
    {"Quorvinclude", TKeyType::Text, "", kPersist, noCheck(), rbService},
    {"PodcastLinkString", TKeyType::Text, "http://%server%:%port%/%realdocumentpath%Downloads/", kNoPersist,
     lengthRange(6, 999), rbService},
    {"RecycleBin", TKeyType::Text, "", kPersist, noCheck(), rbNone},
    {"UploadDestination", TKeyType::Directory, "", kPersist, noCheck(), rbService | rbHelper | rbConfig},
    {"UploadTempPath", TKeyType::Directory, "", kPersist, noCheck(), rbService | rbHelper},
    {"V3DocumentLinkString", TKeyType::Text, "/%realdocumentpath%", kNoPersist, lengthRange(6, 999), rbService},
    {"V4DocumentLinkString", TKeyType::Text, "/content/", kPersist, lengthRange(6, 999), rbService | rbHelper},
    {"V4FlashLinkString", TKeyType::Text, "/content/", kPersist, lengthRange(6, 999), rbService | rbHelper | rbConfig},
    {"V4MMSLinkString", TKeyType::Text, "/content/", kPersist, lengthRange(6, 999), rbService | rbHelper | rbConfig},
    {"VideoLinkString", TKeyType::Text, "/%realvideopath%", kPersist, lengthBelow(1000),
     rbService | rbHelper | rbConfig},
};

}  // namespace

// The header's extern declaration must be seen first: without it this const would be local to the
// file and settingsSchema() could not link to it.
const TSectionSchema kPathsSchema = {"Paths", false, kKeys};

}  // namespace mosaro
