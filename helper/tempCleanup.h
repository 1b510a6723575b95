#pragma once
// The helper's clean-up of the upload temporary folder: regular files
// directly inside it, older than an age, are deleted; folders and symbolic
// links are left alone, and folders whose files must never go are refused.
#include <cstdint>
#include <string>
#include <vector>

#include "timeUtils.h"

namespace mosaro {

inline constexpr std::int64_t kTempFileMaxAgeSecs = 604800;

// Why the folder must not be cleaned, or "" when it may: the file-system
// root, or one of the protected folders (compared after normalisation).
std::string refusedCleanupReason(const std::string& folder, const std::vector<std::string>& protectedFolders);

// Files whose last change lies more than maxAgeSecs before now; each one is
// deleted and named in the result whether or not its deletion succeeded.
// A missing folder gives an empty list.
std::vector<std::string> deleteOldTempFiles(const std::string& folder, UtcUnixSecs now, std::int64_t maxAgeSecs);

}  // namespace mosaro
