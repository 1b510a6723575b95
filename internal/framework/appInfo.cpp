/*
 * Keeps one process-wide identity object behind an atomic pointer. create() builds and publishes
 * it, getAppInfo() hands it out and throws before that, and claimInstanceSlot() later adds the
 * instance slot through a guard made on first use. Startup code therefore has to call create()
 * before anything asks for the identity.
 */
#include "appInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>

#include "exceptions.h"
#include "filePaths.h"
#include "fileVersion.h"
#include "jqFormat.h"
#include "runtimeFolder.h"
#include "singleInstance.h"

namespace mosaro {

namespace {

std::atomic<TAppInfo*> instance{nullptr};

}  // namespace

TAppInfo& TAppInfo::create(const std::string& applicationName, const std::string& programPath, Clock& clock) {
    auto* info = new TAppInfo(applicationName, programPath, clock);
    TAppInfo* none = nullptr;
    // Only one caller can swap the null pointer for its object, so with two racing calls the loser
    // deletes its own copy and throws.
    if (!instance.compare_exchange_strong(none, info)) {
        delete info;
        throw InitialisationException("Appinfo already initialised");
    }
    // The program folder is the current directory from here on.
    if (chdir(info->programFolder_.c_str()) != 0) {
    }
    return *info;
}

TAppInfo::TAppInfo(const std::string& applicationName, const std::string& programPath, Clock& clock)
    : clock_(&clock),
      startTime_(clock.nowLocalUnix()),
      startTick_(clock.tickCount64()),
      applicationName_(applicationName) {
    std::string path = programPath;
    if (path.empty()) {
        // The error_code overload reports failure without throwing; the path is then empty.
        std::error_code ec;
        path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    }
    programPath_ = path;
    auto slash = path.rfind('/');
    // A bare file name has no folder part, so "./" stands in for it.
    programFolder_ = slash == std::string::npos ? std::string("./") : wideExtractFilePath(path);
    programName_ = programNameOf(slash == std::string::npos ? path : path.substr(slash + 1));
    version_ = fileVersion(path);
    // The low half of the version goes first, the high half second.
    versionText_ = versionToText(static_cast<std::uint32_t>(version_), static_cast<std::uint32_t>(version_ >> 32));
    try {
        programFileTime_ = fileModifiedLocalUnix(path);
    } catch (const Exception&) {
    }
}

// Defined here because the header only forward-declares the guard, and unique_ptr needs the
// complete type to delete it.
TAppInfo::~TAppInfo() = default;

// "tool.1.2" gives "tool", while ".tool" stays whole.
std::string TAppInfo::programNameOf(const std::string& fileName) {
    auto dot = fileName.find('.');
    if (dot == std::string::npos || dot == 0) return fileName;
    return fileName.substr(0, dot);
}

// Whole seconds, rounded down: 1999 ticks give 1.
std::int64_t TAppInfo::uptimeSeconds() const { return (clock_->tickCount64() - startTick_) / 1000; }

bool TAppInfo::claimInstanceSlot(const TInstanceHooks& hooks, int maxInstances, bool postFlag) {
    if (maxInstances > 100) throw Exception("Maxinstances cannot exceed 100");
    maxInstances_ = maxInstances;
    // A repeated claim reuses the same guard, and the slot is copied even when the claim returns
    // false.
    if (!guard_) guard_ = std::make_unique<TSingleInstanceGuard>(applicationName_, runtimeFolder());
    bool goOn = guard_->claim(hooks, maxInstances, postFlag);
    instanceSlot_ = guard_->slot();
    return goOn;
}

// References obtained earlier from getAppInfo() dangle after this. Without an instance it does
// nothing.
void TAppInfo::resetForTests() { delete instance.exchange(nullptr); }

TAppInfo& getAppInfo() {
    TAppInfo* info = instance.load();
    if (!info) throw InitialisationException("Appinfo not initialised");
    return *info;
}

bool hasAppInfo() { return instance.load() != nullptr; }

}  // namespace mosaro
