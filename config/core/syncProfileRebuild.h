#pragma once
// The one seam through which the utility rebuilds the FTP sync profile
// files (the "rebuild" command and Save). The rebuild itself lives with the
// settings model; the program installs it here at start-up.
#include <functional>

namespace mosaro {

class TVRXSettings;

using TSyncProfileRebuilder = std::function<void(TVRXSettings& settings)>;

void setSyncProfileRebuilder(TSyncProfileRebuilder rebuilder);
// While none is installed: nothing to do without Sync/Files, else raises
// Exception "Rebuilding the sync profiles is not available in this build".
void rebuildSyncProfiles(TVRXSettings& settings);

}  // namespace mosaro
