#pragma once
// Network shares of the content folder: Samba usershares, made, removed and
// looked up through `net usershare` (and `testparm` for the shares of
// smb.conf), always from an argument vector.
#include <string>
#include <vector>

namespace mosaro {

// Samba's rules: 1 to 80 characters, no controls and none of %<>*?|/\+=;:",
bool isValidShareName(const std::string& name);
// "%s Content" with the application title.
std::string contentShareRemark(const std::string& appTitle);
// vrxRoot + "content", without a trailing separator.
std::string contentSharePath(const std::string& vrxRoot);

inline constexpr int kShareLevel502 = 502;
inline constexpr int kShareTypeDisk = 0;
inline constexpr int kSharePermissionRead = 1;
inline constexpr std::size_t kMaxShareTextLength = 511;

class TNetShares {
public:
    // smbConf: the Samba configuration to use; empty for the system's.
    explicit TNetShares(std::string smbConf = "") : smbConf_(std::move(smbConf)) {}

    // Levels 2 and 502 and disk shares only; a name Samba refuses, a text
    // longer than 511 characters or a password (usershares have none) give
    // false, as does a share of that name that already exists. Read
    // permission alone shares read-only, anything more with full access.
    // maxUses has no counterpart and is not used.
    bool addNetShare(const std::string& name, const std::string& remark, const std::string& path, int level,
                     int maxUses, int shareType, int permissions, const std::string& password);
    bool deleteNetShare(const std::string& name);
    // A usershare or an smb.conf share of that name, in any case.
    bool netShareExists(const std::string& name);
    // What `net usershare info` says about the share (path, comment, access):
    // the properties to review in place of a properties sheet.
    std::string shareInfo(const std::string& name);

private:
    std::vector<std::string> netCommand(std::vector<std::string> args) const;
    bool run(const std::vector<std::string>& argv, std::string* output = nullptr) const;

    std::string smbConf_;
};

// Opens the folder in the desktop's file manager, without waiting.
void showPropertiesSheet(const std::string& path);

}  // namespace mosaro
