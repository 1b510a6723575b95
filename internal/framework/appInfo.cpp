#include "appInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <filesystem>

#include "exceptions.h"
#include "jqFormat.h"
#include "runtimeFolder.h"
#include "singleInstance.h"

namespace mosaro {

namespace {

std::atomic<TAppInfo*> instance{nullptr};

std::int64_t localSeconds(time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return static_cast<std::int64_t>(t) + tm.tm_gmtoff;
}

// The program file's version; 0 until the build writes one that can be read here.
std::uint64_t programFileVersion(const std::string& path) { return 0; }

}  // namespace

TAppInfo& TAppInfo::create(const std::string& applicationName, const std::string& programPath) {
    auto* info = new TAppInfo(applicationName, programPath);
    TAppInfo* none = nullptr;
    if (!instance.compare_exchange_strong(none, info)) {
        delete info;
        throw InitialisationException("Appinfo already initialised");
    }
    // The program folder is the current directory from here on.
    if (chdir(info->programFolder_.c_str()) != 0) {
    }
    return *info;
}

TAppInfo::TAppInfo(const std::string& applicationName, const std::string& programPath)
    : startTime_(localSeconds(time(nullptr))), applicationName_(applicationName) {
    std::string path = programPath;
    if (path.empty()) {
        std::error_code ec;
        path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    }
    programPath_ = path;
    auto slash = path.rfind('/');
    programFolder_ = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    programName_ = programNameOf(slash == std::string::npos ? path : path.substr(slash + 1));
    version_ = programFileVersion(path);
    versionText_ = versionTextOf(version_);
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) programFileTime_ = localSeconds(st.st_mtime);
}

TAppInfo::~TAppInfo() = default;

std::string TAppInfo::programNameOf(const std::string& fileName) {
    auto dot = fileName.find('.');
    if (dot == std::string::npos || dot == 0) return fileName;
    return fileName.substr(0, dot);
}

std::string TAppInfo::versionTextOf(std::uint64_t v) {
    return jqFormat("%d.%d.%d.%d", static_cast<int>(v >> 48), static_cast<int>((v >> 32) & 0xFFFF),
                    static_cast<int>((v >> 16) & 0xFFFF), static_cast<int>(v & 0xFFFF));
}

std::int64_t TAppInfo::uptimeSeconds() const { return localSeconds(time(nullptr)) - startTime_; }

bool TAppInfo::claimInstanceSlot(const TInstanceHooks& hooks, int maxInstances, bool postFlag) {
    if (maxInstances > 100) throw Exception("Maxinstances cannot exceed 100");
    maxInstances_ = maxInstances;
    if (!guard_) guard_ = std::make_unique<TSingleInstanceGuard>(applicationName_, runtimeFolder());
    bool goOn = guard_->claim(hooks, maxInstances, postFlag);
    instanceSlot_ = guard_->slot();
    return goOn;
}

void TAppInfo::resetForTests() { delete instance.exchange(nullptr); }

TAppInfo& getAppInfo() {
    TAppInfo* info = instance.load();
    if (!info) throw InitialisationException("Appinfo not initialised");
    return *info;
}

bool hasAppInfo() { return instance.load() != nullptr; }

}  // namespace mosaro
