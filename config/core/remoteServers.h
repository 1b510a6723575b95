#pragma once
// The remote sites list: "remoteservers.ini" in the settings folder, which
// the utility reads and writes, and "remoteservers.js", a script it writes
// for client pages. One site is one numbered [ServerN] section.
#include <memory>
#include <string>
#include <vector>

#include "iniFile.h"
#include "settingsSection.h"

namespace mosaro {

struct TRemoteSite {
    bool enabled = true;
    std::string name;
    std::string address;
    std::string startIP;
    std::string endIP;
};

class TRemoteServers {
public:
    // The process's list, over the settings folder of the settings model.
    static TRemoteServers& getInstance();
    static void freeInstance();

    // Reads settingsFolder + "remoteservers.ini" (a missing file: no sites).
    explicit TRemoteServers(const std::string& settingsFolder);

    const std::string& iniPath() const { return iniPath_; }
    const std::string& scriptPath() const { return scriptPath_; }

    int count() const { return servers_.sectionCount(); }
    // index: 1-based.
    bool getEnabled(int index) const;
    std::string getName(int index) const;
    std::string getAddress(int index) const;
    std::string getStartIP(int index) const;
    std::string getEndIP(int index) const;
    std::string getLastSeen(int index) const;
    // Append empty sites until the list holds index sites, then store.
    void setEnabled(int index, bool value);
    void setName(int index, const std::string& value);
    void setAddress(int index, const std::string& value);
    void setStartIP(int index, const std::string& value);
    void setEndIP(int index, const std::string& value);
    void addSite();
    // position: 0-based; the sites behind it move up.
    void deleteSite(int position);
    // The dialog's OK: a new site (position -1) is appended. Returns the
    // site's 0-based position.
    int storeSite(int position, const TRemoteSite& site);

    // Writes both files, each replaced atomically; raises IOException when
    // either cannot be written.
    void save();
    std::string scriptText() const;

private:
    TSettingsSection& siteAt(int index);
    const TSettingsSection& siteAt(int index) const;
    std::string text(int index, const char* key) const;
    void setText(int index, const char* key, const std::string& value);

    std::string iniPath_;
    std::string scriptPath_;
    TSettingsAccessor accessor_;
    TMultiSection servers_{"Server"};
};

// The name field takes only ASCII letters, digits and ".".
bool isValidSiteNameText(const std::string& text);
// The dialog's checks, in order: every field must be non-blank.
std::vector<std::string> remoteSiteProblems(const TRemoteSite& site);
// "The remote site could not be saved for the following reasons: ..." with
// one problem a line.
std::string remoteSiteRefusal(const std::vector<std::string>& problems);

}  // namespace mosaro
