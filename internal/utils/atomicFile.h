#pragma once
// Replacing files that other programs read: the new contents go to a
// temporary file in the same folder, are flushed to disk and renamed over
// the old file, so a reader sees the old file or the new one, never half.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace mosaro {

// An existing file keeps its owner, group and mode (a symbolic link is
// followed and its target replaced); a new file gets newFileMode. Raises
// IOException with the reason (the system's error text) on any failure; the
// old file is then untouched and no temporary file is left behind.
void writeFileAtomically(const std::string& path, std::string_view contents, mode_t newFileMode = 0644);

}  // namespace mosaro
