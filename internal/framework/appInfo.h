#pragma once
// The identity of the running program: its name, file, folder, version and
// start time, and (for programs that allow one instance) its instance slot.
#include <cstdint>
#include <memory>
#include <string>

#include "timeUtils.h"

namespace mosaro {

class TSingleInstanceGuard;
struct TInstanceHooks;

class TAppInfo {
public:
    // Becomes the process's identity and makes the program folder the current
    // directory. programPath "" means the running program (/proc/self/exe).
    // A second creation raises InitialisationException "Appinfo already initialised".
    static TAppInfo& create(const std::string& applicationName, const std::string& programPath = "",
                            Clock& clock = systemClock());
    ~TAppInfo();

    LocalUnixSecs startTime() const { return startTime_; }
    // Counted on the tick clock: a change of summer time or of the system
    // clock does not move it.
    std::int64_t uptimeSeconds() const;
    const std::string& applicationName() const { return applicationName_; }
    const std::string& programPath() const { return programPath_; }
    // With a trailing "/".
    const std::string& programFolder() const { return programFolder_; }
    // The file name, cut before its first "." unless that is its first character.
    const std::string& programName() const { return programName_; }
    // High 32 bits major and minor, low 32 release and build; 0 when unknown.
    std::uint64_t version() const { return version_; }
    // "%d.%d.%d.%d"
    const std::string& versionText() const { return versionText_; }
    // The program file's last change (0 when unknown).
    LocalUnixSecs programFileTime() const { return programFileTime_; }
    int maxInstances() const { return maxInstances_; }
    // This process's slot, -1 when it has none.
    int instanceSlot() const { return instanceSlot_; }

    // True when this process may go on: it holds one of the first
    // maxInstances slots. See singleInstance.h for the hooks and the rules.
    bool claimInstanceSlot(const TInstanceHooks& hooks, int maxInstances, bool postFlag);

    // For tests only: forgets the process's identity (and frees its slot).
    static void resetForTests();

    static std::string programNameOf(const std::string& fileName);

private:
    TAppInfo(const std::string& applicationName, const std::string& programPath, Clock& clock);

    Clock* clock_;
    LocalUnixSecs startTime_;
    std::int64_t startTick_;
    std::string applicationName_;
    std::string programPath_;
    std::string programFolder_;
    std::string programName_;
    std::uint64_t version_ = 0;
    std::string versionText_;
    LocalUnixSecs programFileTime_;
    int maxInstances_ = 0;
    int instanceSlot_ = -1;
    std::unique_ptr<TSingleInstanceGuard> guard_;
};

// The process's identity; InitialisationException "Appinfo not initialised" before create.
TAppInfo& getAppInfo();
bool hasAppInfo();

}  // namespace mosaro
