/*
 * Holds the one settings object of the process. getInstance builds it on first use; the
 * constructor declares every section from the schema, then finds the settings file and loads it.
 * The accessors generated at the end read through settingOf and write through assign, which also
 * announces the change. instanceLock guards creating, replacing the reporter and freeing, but
 * settingOf and assign do not take it.
 */
#include "vrxSettings.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <type_traits>

#include "appInfo.h"
#include "environment.h"
#include "localNetworkAddress.h"
#include "logHandler.h"
#include "settingsKey.h"
#include "settingsLog.h"

namespace mosaro {

namespace {

constexpr const char* kDataFolderName = "Ardentis Mosaro/";
// In order of preference: within one folder the jqconfig file wins over the ini file.
constexpr const char* kFileNames[] = {"Mosaro4.jqconfig", "Mosaro4.ini"};

// A static inside a function is built on first use, so callers running during static
// initialisation find it ready.
std::mutex& instanceLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<TVRXSettings>& instance() {
    static std::unique_ptr<TVRXSettings> settings;
    return settings;
}

void reportOnStderrAndSyslog(const std::string& message) {
    // The message is passed as an argument, not as the format, so percent signs in it print as
    // they are.
    std::fprintf(stderr, "%s\n", message.c_str());
    ::syslog(LOG_ERR, "%s", message.c_str());
}

std::function<void(const std::string&)>& fatalReporter() {
    static std::function<void(const std::string&)> reporter = reportOnStderrAndSyslog;
    return reporter;
}

// The settings layer logs through the process log once there is one.
void connectSettingsLogToProcessLog() {
    // The sink asks for the log on every line, so output moves from stderr to the process log as
    // soon as one exists.
    setSettingsLogSink([](TSettingsLogLevel level, const std::string& line) {
        if (!hasLog()) {
            std::fprintf(stderr, "%s\n", line.c_str());
            return;
        }
        // Levels other than fine and warning are logged as SEVERE.
        getLog().log(line, level == TSettingsLogLevel::fine      ? TLogLevel::FINE
                           : level == TSettingsLogLevel::warning ? TLogLevel::WARNING
                                                                 : TLogLevel::SEVERE);
    });
}

// A missing key is only a warning: the settings still load, and assign later refuses to store
// non-empty encrypted texts.
std::optional<std::string> keyForSettings() {
    std::string problem;
    std::optional<std::string> key = settingsKey(&problem);
    if (!key) settingsWarning(problem + "; encrypted settings can be neither read nor stored.");
    return key;
}

// Folders are joined to names by plain concatenation, so they must end in a slash. An empty folder
// becomes "/".
std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

TSettingsLocations TSettingsLocations::forThisProcess() {
    TSettingsLocations where;
    // Without application info the program folder comes from the link to the running executable,
    // and if that cannot be read it is the current folder.
    if (hasAppInfo()) {
        where.programFolder = getAppInfo().programFolder();
    } else {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        where.programFolder = ec ? std::string("./") : withSlash(exe.parent_path().string());
    }
    where.commonAppData = getEnvironment().appDataFolder(true);
    return where;
}

// The lock is held through construction, so two threads cannot both build the object. The
// reference stays valid until freeInstance.
TVRXSettings& TVRXSettings::getInstance() {
    std::lock_guard<std::mutex> guard(instanceLock());
    if (!instance()) {
        // Must come before the construction, which may already log, for instance when the key is
        // missing.
        connectSettingsLogToProcessLog();
        try {
            // If the constructor throws, nothing is assigned. A missing file ends the process
            // below; other exceptions reach the caller, and the next call tries again.
            instance() = std::make_unique<TVRXSettings>();
        } catch (const SettingsFileMissingException& e) {
            // The system's text, then where the file was looked for.
            const TSettingsLocations where = TSettingsLocations::forThisProcess();
            // The reporter runs with instanceLock held, so it must not call getInstance or the
            // other static functions that take the lock.
            fatalReporter()(std::string(e.what()) +
                            jqFormat("\r\n\r\n(No Mosaro4.jqconfig or Mosaro4.ini in %s or in %s%s)",
                                     withSlash(where.programFolder), withSlash(where.commonAppData), kDataFolderName));
            // Other threads may be running: end without running destructors.
            std::fflush(nullptr);
            ::_exit(1);
        }
    }
    return *instance();
}

bool TVRXSettings::hasInstance() {
    std::lock_guard<std::mutex> guard(instanceLock());
    return instance() != nullptr;
}

// References handed out earlier dangle after this. The next getInstance builds a new object and
// reads the file again.
void TVRXSettings::freeInstance() {
    std::lock_guard<std::mutex> guard(instanceLock());
    instance().reset();
}

// Takes effect only if set before the getInstance call that fails. An empty function restores the
// default reporter.
void TVRXSettings::setFatalStartupReporter(std::function<void(const std::string&)> reporter) {
    std::lock_guard<std::mutex> guard(instanceLock());
    fatalReporter() = reporter ? std::move(reporter) : reportOnStderrAndSyslog;
}

TVRXSettings& getSettings() { return TVRXSettings::getInstance(); }

// Sections and settings must exist before load() can fill them, so the schema is walked first.
// Then the first settings file found is loaded, and with none the constructor throws.
TVRXSettings::TVRXSettings(const TSettingsLocations& locations)
    : TBaseSettings(keyForSettings()),
      locations_{withSlash(locations.programFolder), withSlash(locations.commonAppData)} {
    for (const TSectionSchema* schema : settingsSchema()) {
        // A repeated section becomes a TMultiSection; its settings are added in the same way.
        std::unique_ptr<TSettingsSection> section = schema->repeated ? std::make_unique<TMultiSection>(schema->name)
                                                                     : std::make_unique<TSettingsSection>(schema->name);
        for (const TKeySchema& key : schema->keys) section->addSetting(makeSetting(*schema, key));
        addSection(std::move(section));
    }

    const std::string dataDir = getCommonDataDir(true);
    // Errors are collected here and not raised: a data folder that cannot be created still leaves
    // the program folder to search.
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);  // wanted even when the file lies beside the program

    // Both names are tried in the program folder before the data folder, so an ini file beside the
    // program wins over a jqconfig file in the data folder.
    for (const std::string& folder : {locations_.programFolder, dataDir}) {
        for (const char* name : kFileNames) {
            const std::string candidate = folder + name;
            if (std::filesystem::is_regular_file(candidate, ec)) {
                setFilePath(candidate);
                load();
                return;
            }
        }
    }
    throw SettingsFileMissingException(kSettingsMissingMessage);
}

TVRXSettings::~TVRXSettings() = default;

std::string TVRXSettings::getCommonDataDir(bool common) const {
    // Only the common folder comes from the stored locations; the other is asked from the
    // environment on each call.
    const std::string root = common ? locations_.commonAppData : getEnvironment().appDataFolder(false);
    return withSlash(root) + kDataFolderName;
}

std::string TVRXSettings::getConfigDir() const {
    const std::string& path = filePath();
    // Keeps the slash: /opt/m/Mosaro4.ini gives /opt/m/. A path without a slash gives an empty
    // text, since npos + 1 is 0.
    return path.substr(0, path.rfind('/') + 1);
}

void TVRXSettings::reload() {
    // The reset comes first, so that load() starts from a cleared state.
    resetForReload();
    load();
}

bool TVRXSettings::isUndecryptable(const std::string& section, const std::string& key) const {
    return TBaseSettings::section(section).getSetting(key).isUndecryptable();
}

std::string TVRXSettings::describeProxy(const std::string&) const {
    return jqFormat("%s:%d", getProxyServer(), getProxyPort());
}

// With a domain CORP and a user ann the result is CORP\ann; without a domain it is the bare user
// name.
std::string TVRXSettings::proxyUserName() const {
    const std::string domain = getProxyDomain();
    return domain.empty() ? getProxyUsername() : domain + "\\" + getProxyUsername();
}

bool TVRXSettings::askProxyCredentials(THttpWrapper&) const { return false; }

std::string TVRXSettings::getServerAddress() const { return localNetworkAddress(); }

template <typename S>
const S& TVRXSettings::settingOf(const char* section, const char* key) const {
    const TSetting& setting = TBaseSettings::section(section).getSetting(key);
    // Casting the address gives null on a mismatch, so an accessor list that disagrees with the
    // schema raises the named exception below.
    const S* typed = dynamic_cast<const S*>(&setting);
    if (!typed) throw Exception("Setting %s|%s is not of the type its accessor expects", section, key);
    return *typed;
}

template <typename S, typename V>
void TVRXSettings::assign(const char* section, const char* key, const V& value) {
    // The cast shares the lookup with the getters. It is valid because makeSetting creates the
    // settings as non-const objects.
    S& setting = const_cast<S&>(settingOf<S>(section, key));
    // Decided at compile time, because numbers and flags have no empty().
    if constexpr (std::is_same_v<V, std::string>) {
        // Without a key an encrypted text is refused before anything changes. An empty value
        // passes, so a password can still be cleared.
        if (setting.encrypted() && !hasSettingsKey() && !value.empty())
            throw SettingValidationException("%s cannot be stored: the settings key is not available", key);
    }
    setting.setValue(value, true);
    // Announced after the new value is in place; if setValue throws, no notification goes out.
    notifyChange(settingChangeName(section, key), setting);
}

namespace {

using TextSetting = TWideStringSetting;
using IntSetting = TIntegerSetting;
using BoolSetting = TBooleanSetting;
using EnumSetting = TEnumSetting;
using ListSetting = TTStrListSetting;

}  // namespace

// Kind picks two names at once: Text gives the return type TextType and the class alias
// TextSetting. Both macros must be defined before the accessor list is included, which expands
// them into member functions.
#define MOSARO_GET(Kind, getter, section, key) \
    TVRXSettings::Kind##Type TVRXSettings::getter() const { return settingOf<Kind##Setting>(section, key).value(); }
#define MOSARO_GETSET(Kind, getter, setter, section, key) \
    MOSARO_GET(Kind, getter, section, key)                \
    void TVRXSettings::setter(const Kind##Type& value) { assign<Kind##Setting>(section, key, value); }
#include "vrxSettingsAccessors.def"
#undef MOSARO_GET
#undef MOSARO_GETSET

}  // namespace mosaro
