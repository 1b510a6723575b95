#include "syncProfileRebuild.h"

#include <mutex>

#include "exceptions.h"

namespace mosaro {
namespace {

std::mutex& rebuilderLock() {
    static std::mutex lock;
    return lock;
}

TSyncProfileRebuilder& rebuilder() {
    static TSyncProfileRebuilder instance;
    return instance;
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
        fn = rebuilder();
    }
    if (!fn) throw Exception("Rebuilding the sync profiles is not available in this build");
    fn(settings);
}

}  // namespace mosaro
