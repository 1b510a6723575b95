#pragma once
// TVRXSettings: the suite's settings model. One object per process declares
// every section and key of the schema, finds the settings file, loads it
// and offers a typed getter per key that a program reads.
//
// Discovery: "Mosaro4.jqconfig", then "Mosaro4.ini", first in the program
// folder, then in <common app data>/Ardentis Mosaro/; the folder where the
// file is found is the settings folder (logs, usage database, lists).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settingsBase.h"
#include "settingsSchema.h"

namespace mosaro {

class THttpWrapper;

// No settings file in any of the places looked at; the message is the one
// the programs show before they end.
MOSARO_EXCEPTION_CLASS(SettingsFileMissingException, Exception);

inline constexpr const char* kSettingsMissingMessage =
    "This program is not installed correctly and is missing its configuration files.\r\n\r\n"
    "Please re-install from the setup program.";

// Where the settings file is looked for; both folders end with "/".
struct TSettingsLocations {
    std::string programFolder;
    std::string commonAppData;  // the machine-wide application-data folder
    // The running program's folder and /var/lib/ (MOSARO_APPDATA overrides).
    static TSettingsLocations forThisProcess();
};

class TVRXSettings : public TBaseSettings {
public:
    using TextType = std::string;
    using IntType = std::int32_t;
    using BoolType = bool;
    using EnumType = std::int32_t;
    using ListType = std::vector<std::string>;

    // The process's settings, created and loaded on first use. A mandatory
    // key that is missing or invalid raises its IniException and leaves no
    // instance, so the next call tries again. No settings file: the fatal
    // start-up reporter gets kSettingsMissingMessage and the process ends.
    static TVRXSettings& getInstance();
    static bool hasInstance();
    // Frees the process's settings (the next getInstance loads them anew).
    static void freeInstance();
    // How a program reports that it cannot start (default: stderr and
    // syslog); the process ends right after the call.
    static void setFatalStartupReporter(std::function<void(const std::string& message)> reporter);

    // Declares the schema, finds the file and loads it. Raises
    // SettingsFileMissingException when there is none, and the IniException
    // of a mandatory key that cannot be read.
    explicit TVRXSettings(const TSettingsLocations& locations = TSettingsLocations::forThisProcess());
    ~TVRXSettings() override;

    // <app data>/Ardentis Mosaro/ (machine-wide when common, else the user's).
    std::string getCommonDataDir(bool common) const;
    // The settings folder, with a trailing "/".
    std::string getConfigDir() const;
    std::string getConfigFileName() const { return filePath(); }
    // Reads the same file again; keys the file no longer holds fall back to
    // their defaults.
    void reload();

    // A password-type setting whose stored value does not decrypt: its
    // getter raises IniSettingUndecryptableException; callers that guard
    // something with it must lock, never open (e.g. Admin/Password).
    bool isUndecryptable(const std::string& section, const std::string& key) const;
    // All sections as text, passwords masked.
    std::string dump() const { return dumpText(); }

    // Proxy configuration of outgoing HTTP clients.
    // "%s:%d" of ProxyServer and ProxyPort.
    std::string describeProxy(const std::string& url) const;
    // ProxyDomain + "\" + ProxyUsername when a domain is set, else the bare
    // name; the one composition both proxy steps use.
    std::string proxyUserName() const;
    // There are no other credentials to offer: a 407 ends the request.
    bool askProxyCredentials(THttpWrapper& client) const;
    // These come with the outgoing HTTP clients of the settings model.
    std::unique_ptr<THttpWrapper> createHttpWrapper();
    void applyProxy(const std::string& url, THttpWrapper& client);
    void applyProxyCredentials(THttpWrapper& client);
    // The local address for "%server%" in link strings (localNetworkAddress).
    std::string getServerAddress() const;
    // Fills each template of Sync/Files (program folder + name) into its
    // working copy (settings folder + name + FilesExt), mode 0600 since it
    // may hold the FTP password; missing templates are skipped. Raises
    // IOException when a copy cannot be written.
    void rebuildSyncProfiles();

#define MOSARO_GET(Kind, getter, section, key) Kind##Type getter() const;
#define MOSARO_GETSET(Kind, getter, setter, section, key) \
    Kind##Type getter() const;                            \
    void setter(const Kind##Type& value);
#include "vrxSettingsAccessors.def"
#undef MOSARO_GET
#undef MOSARO_GETSET

private:
    template <typename S>
    const S& settingOf(const char* section, const char* key) const;
    template <typename S, typename V>
    void assign(const char* section, const char* key, const V& value);

    TSettingsLocations locations_;
};

// TVRXSettings::getInstance.
TVRXSettings& getSettings();

// Where the services keep locks and sockets when a unit starts them.
inline constexpr const char* kServiceRuntimeFolder = "/run/mosaro4";
// The folders an installed service writes, as its unit keeps them writable:
// the content root, the upload destination and temporary folder (their
// defaults under the root when empty), the settings folder and the runtime
// folder; a folder inside one already listed is left out.
std::vector<std::string> serviceWritablePaths(const TVRXSettings& settings);

}  // namespace mosaro
