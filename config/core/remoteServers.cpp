/*
 * Keeps the remote sites as numbered settings sections in memory: the constructor fills them from
 * the ini file, the getters and setters work on them, and nothing reaches the disk until save
 * writes the ini file and then the script. The getters and setters count sites from 1, while
 * deleteSite and storeSite take positions from 0. The lock covers only creating and dropping the
 * shared instance, not the calls made on it.
 */
#include "remoteServers.h"

#include <filesystem>
#include <mutex>

#include "atomicFile.h"
#include "escaping.h"
#include "jqFormat.h"
#include "logHandler.h"
#include "settingTypes.h"
#include "textUtils.h"
#include "vrxSettings.h"

namespace mosaro {
namespace {

std::unique_ptr<TSetting> textSetting(const char* name, const char* defaultValue) {
    return std::make_unique<TWideStringSetting>(name, false, rqOptionalWithDefault, nullptr, defaultValue, tkText, true,
                                                "");
}

// A static inside a function is built on the first call, so it does not depend on the
// initialisation order of other source files.
std::unique_ptr<TRemoteServers>& instance() {
    static std::unique_ptr<TRemoteServers> list;
    return list;
}

std::mutex& instanceLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

TRemoteServers& TRemoteServers::getInstance() {
    std::lock_guard<std::mutex> guard(instanceLock());
    if (!instance()) instance() = std::make_unique<TRemoteServers>(getSettings().getConfigDir());
    return *instance();
}

// References from getInstance dangle after this. The next getInstance reads the ini file again, so
// changes that were not saved are lost.
void TRemoteServers::freeInstance() {
    std::lock_guard<std::mutex> guard(instanceLock());
    instance().reset();
}

// The folder is joined to the file names as it stands, so it must end in a separator.
TRemoteServers::TRemoteServers(const std::string& settingsFolder)
    : iniPath_(settingsFolder + "remoteservers.ini"),
      scriptPath_(settingsFolder + "remoteservers.js"),
      accessor_(std::string()) {
    accessor_.readFile(iniPath_);
    // The getters and setters look these settings up by the same key strings and cast them to the
    // types created here, so a key or type changed here must change there too.
    servers_.addSetting(std::make_unique<TBooleanSetting>("Enabled", false, rqOptionalWithDefault, false, true, ""));
    servers_.addSetting(textSetting("Name", ""));
    servers_.addSetting(textSetting("Address", ""));
    servers_.addSetting(textSetting("StartIP", ""));
    servers_.addSetting(textSetting("EndIP", ""));
    servers_.addSetting(textSetting("LastSeen", "0"));
    servers_.readAll(accessor_, false);
}

// Unlike the overload below it never appends, so a reader must keep index between 1 and count().
const TSettingsSection& TRemoteServers::siteAt(int index) const { return servers_.sectionAt(index - 1); }

// With two sites, index 4 appends two empty ones and returns the fourth, which is why a setter can
// be called for a site that is not there yet.
TSettingsSection& TRemoteServers::siteAt(int index) {
    while (count() < index) addSite();
    return servers_.sectionAt(index - 1);
}

std::string TRemoteServers::text(int index, const char* key) const {
    // The cast is unchecked and holds only for keys created by textSetting; "Enabled" is a boolean
    // setting and has its own accessors.
    return static_cast<const TWideStringSetting&>(siteAt(index).getSetting(key)).value();
}

void TRemoteServers::setText(int index, const char* key, const std::string& value) {
    static_cast<TWideStringSetting&>(siteAt(index).getSetting(key)).setValue(value, true);
}

bool TRemoteServers::getEnabled(int index) const {
    return static_cast<const TBooleanSetting&>(siteAt(index).getSetting("Enabled")).value();
}
std::string TRemoteServers::getName(int index) const { return text(index, "Name"); }
std::string TRemoteServers::getAddress(int index) const { return text(index, "Address"); }
std::string TRemoteServers::getStartIP(int index) const { return text(index, "StartIP"); }
std::string TRemoteServers::getEndIP(int index) const { return text(index, "EndIP"); }
std::string TRemoteServers::getLastSeen(int index) const { return text(index, "LastSeen"); }

void TRemoteServers::setEnabled(int index, bool value) {
    static_cast<TBooleanSetting&>(siteAt(index).getSetting("Enabled")).setValue(value, true);
}
void TRemoteServers::setName(int index, const std::string& value) { setText(index, "Name", value); }
void TRemoteServers::setAddress(int index, const std::string& value) { setText(index, "Address", value); }
void TRemoteServers::setStartIP(int index, const std::string& value) { setText(index, "StartIP", value); }
void TRemoteServers::setEndIP(int index, const std::string& value) { setText(index, "EndIP", value); }

void TRemoteServers::addSite() { servers_.addSection(true); }

// Later sites move up one place, so positions and indexes kept from before the call may now mean
// another site.
void TRemoteServers::deleteSite(int position) { servers_.deleteSectionAt(position); }

int TRemoteServers::storeSite(int position, const TRemoteSite& site) {
    if (position < 0) {
        addSite();
        // With three sites and position -1, the appended site makes count() 4, so position becomes
        // 3 and the setters below use index 4.
        position = count() - 1;
    }
    const int index = position + 1;
    setName(index, site.name);
    setAddress(index, site.address);
    setStartIP(index, site.startIP);
    setEndIP(index, site.endIP);
    setEnabled(index, site.enabled);
    return position;
}

// Every field is escaped: a site name or address must never become script.
std::string TRemoteServers::scriptText() const {
    std::string entries;
    for (int i = 1; i <= count(); ++i) {
        // The separator goes before every entry but the first, so the array has no trailing comma.
        if (i > 1) entries += ",\r\n";
        // All values are written as quoted strings, including enabled, so a page reading the
        // script gets text there and not a script boolean.
        entries += jqFormat(
            "\t{name: \"%s\", server: \"%s\", startip: \"%s\", endip: \"%s\", lastseen: \"%s\", enabled: \"%s\"}",
            jsEscape(getName(i)), jsEscape(getAddress(i)), jsEscape(getStartIP(i)), jsEscape(getEndIP(i)),
            jsEscape(getLastSeen(i)), boolToText(getEnabled(i)));
    }
    return jqFormat("var serverMap = [\r\n%s\r\n];", entries);
}

void TRemoteServers::save() {
    // The sections are put into the accessor first, because writeFile stores what the accessor
    // holds.
    servers_.writeAll(accessor_, true);
    // Outside the try block: if this raises, the script is not touched. If the script fails later,
    // the ini file has already been written.
    accessor_.writeFile(iniPath_);
    try {
        std::filesystem::create_directories(std::filesystem::path(scriptPath_).parent_path());
        writeFileAtomically(scriptPath_, scriptText());
    } catch (const std::exception& e) {
        if (hasLog()) getLog().warningFmt("Failed to write JSON to \"%s\": %s", scriptPath_, e.what());
        // Raised again after logging so that the caller learns of the failure; the log line alone
        // is skipped when there is no log.
        throw IOException("Failed to write JSON to \"%s\": %s", scriptPath_, e.what());
    }
}

// An empty text passes, as there is no character to refuse; remoteSiteProblems is what reports a
// blank name.
bool isValidSiteNameText(const std::string& text) {
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Gathers every problem instead of stopping at the first, so one message can list them all; an
// empty result means the site can be stored. Fields of only blanks count as empty, but the text
// itself is not trimmed for the caller.
std::vector<std::string> remoteSiteProblems(const TRemoteSite& site) {
    std::vector<std::string> problems;
    if (trimText(site.name).empty()) problems.push_back("The name cannot be blank");
    if (trimText(site.address).empty()) problems.push_back("The server address cannot be blank");
    if (trimText(site.startIP).empty()) problems.push_back("The start IP cannot be blank");
    if (trimText(site.endIP).empty()) problems.push_back("The end IP cannot be blank");
    return problems;
}

std::string remoteSiteRefusal(const std::vector<std::string>& problems) {
    std::string lines;
    for (const std::string& p : problems) lines += (lines.empty() ? "" : "\r\n") + p;
    return jqFormat(
        "The remote site could not be saved for the following reasons:\r\n\r\n%s\r\n\r\nClick OK to go back and make "
        "changes.",
        lines);
}

}  // namespace mosaro
