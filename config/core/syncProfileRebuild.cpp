/*
 * Holds one process-wide rebuild function behind a mutex and calls it on request. Without one, a
 * rebuild passes quietly if no sync profile is configured and raises otherwise.
 */
#include "syncProfileRebuild.h"

#include <mutex>

#include "exceptions.h"
#include "vrxSettings.h"

namespace mosaro {
namespace {

std::mutex& rebuilderLock() {
    // A function-local static is ready at first use, whatever order other files' globals are
    // initialised in.
    static std::mutex lock;
    return lock;
}

TSyncProfileRebuilder& rebuilder() {
    static TSyncProfileRebuilder instance;
    return instance;
}

bool hasSyncProfiles(const TVRXSettings& settings) {
    try {
        for (const std::string& name : settings.getSyncFiles())
            if (!name.empty()) return true;
        return false;
    } catch (const IniException&) {
        return false;  // Sync/Files is not set
    }
}

}  // namespace

void setSyncProfileRebuilder(TSyncProfileRebuilder fn) {
    std::lock_guard<std::mutex> guard(rebuilderLock());
    rebuilder() = std::move(fn);
}

void rebuildSyncProfiles(TVRXSettings& settings) {
    TSyncProfileRebuilder fn;
    {
        std::lock_guard<std::mutex> guard(rebuilderLock());
        // Copied so the call below runs without the lock; a rebuilder may then install another
        // without deadlock.
        fn = rebuilder();
    }
    if (!fn && !hasSyncProfiles(settings)) return;  // nothing to rebuild
    if (!fn) throw Exception("Rebuilding the sync profiles is not available in this build");
    fn(settings);
}

}  // namespace mosaro
