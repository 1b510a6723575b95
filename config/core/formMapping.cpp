/*
 * Converts between the settings model and the plain values the window shows, in both directions.
 * loadFormValues fills the values; storeFormValues first has validateFormValues try them on cloned
 * settings, then writes those that differ. Checking and storing apply the same conversions, so a
 * change to one list of fields has to be made in the other too. A password that does not decrypt
 * travels as an empty field plus a locked flag, and the flag must come back with the values, or
 * the empty field would be taken for a new password.
 */
#include "formMapping.h"

#include <charconv>

#include "asciiCase.h"
#include "settingTypes.h"
#include "textUtils.h"
#include "vrxSettings.h"

namespace mosaro {
namespace {

// An empty text is false, and signs and blanks fail too.
bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Stops at one character, so "/" stays "/" while "/srv/upload//" becomes "/srv/upload".
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A locked password comes back empty; its field then means "keep it".
std::string readPassword(const TVRXSettings& settings, const char* section, const char* key, bool& locked,
                         std::string (TVRXSettings::*getter)() const) {
    // The flag is set first and decides whether the getter is called at all; a value that does not
    // decrypt is not read.
    locked = settings.isUndecryptable(section, key);
    return locked ? std::string() : (settings.*getter)();
}

// Shared by checking and storing, so both skip the same field. Text typed into a locked field is a
// replacement and goes through.
bool keepsLockedPassword(bool locked, const std::string& field) { return locked && field.empty(); }

// Only a changed value is stored, so untouched keys stay out of the file.
template <typename T>
void put(TVRXSettings& s, T (TVRXSettings::*get)() const, void (TVRXSettings::*set)(const T&), const T& value) {
    if ((s.*get)() != value) (s.*set)(value);
}

void putPassword(TVRXSettings& s, std::string (TVRXSettings::*get)() const,
                 void (TVRXSettings::*set)(const std::string&), bool locked, const std::string& value) {
    if (keepsLockedPassword(locked, value)) return;
    // A locked password is set without the comparison in put(), which would have to read the value
    // that does not decrypt.
    if (locked)
        (s.*set)(value);
    else
        put(s, get, set, value);
}

// Tries the value on a copy of the setting, so the model stays untouched.
template <typename T>
void checkValue(const TVRXSettings& settings, const char* section, const char* key, const T& value, const char* control,
                std::vector<TFieldProblem>& problems) {
    const TSetting& setting = settings.section(section).getSetting(key);
    std::unique_ptr<TSetting> copy = setting.clone();
    // The cast gives null when T is not the setting's own value type, and the field then passes
    // with no check, so T has to match the setting.
    auto* typed = dynamic_cast<TTypedSetting<T>*>(copy.get());
    if (!typed) return;
    // Reading the current value can itself throw; that is swallowed so an unreadable setting still
    // gets its new value checked.
    try {
        if (!setting.isUndecryptable() && static_cast<const TTypedSetting<T>&>(setting).value() == value)
            return;  // unchanged: nothing is stored
    } catch (const IniException&) {
    }
    try {
        // Without the settings key, an encrypted setting accepts only an empty text; anything else
        // is refused before setValue is tried.
        if constexpr (std::is_same_v<T, std::string>) {
            if (setting.encrypted() && !settings.hasSettingsKey() && !value.empty())
                throw SettingValidationException("%s cannot be stored: the settings key is not available", key);
        }
        typed->setValue(value, true);
    } catch (const IniException& e) {
        problems.push_back({control, e.what()});
    }
}

}  // namespace

// A substring search, so "sunmon", "Sun, Mon" and "Sunday Monday" all check the first two boxes;
// order and separators do not matter.
std::array<bool, 7> daysChecked(const std::string& days) {
    std::array<bool, 7> checked{};
    const std::string lower = asciiLowerCase(days);
    for (std::size_t i = 0; i < kDayCaptions.size(); ++i)
        checked[i] = lower.find(asciiLowerCase(kDayCaptions[i])) != std::string::npos;
    return checked;
}

// Sunday and Wednesday give "sunwed"; no checked box gives an empty text.
std::string daysText(const std::array<bool, 7>& checked) {
    std::string text;
    for (std::size_t i = 0; i < kDayCaptions.size(); ++i)
        if (checked[i]) text += asciiLowerCase(kDayCaptions[i]);
    return text;
}

// 930 is padded to "0930" and shown as "09:30"; 1 becomes "00:01".
std::string timeFieldText(std::int32_t hhmm) {
    const std::string padded = padNumber(hhmm, 4, '0');
    return padded.substr(0, 2) + ":" + padded.substr(2, 2);
}

// Works by position, so the third character may be anything: "09:30" gives "0930" and then 930,
// while "9:30" puts the colon among the digits and returns the fallback. At most four digits reach
// from_chars, so it cannot overflow. There is no range check here: "99:99" gives 9999.
std::int32_t timeFieldValue(const std::string& field, std::int32_t fallback) {
    const std::string digits = field.substr(0, 2) + (field.size() > 3 ? field.substr(3, 2) : std::string());
    if (!allDigits(digits)) return fallback;
    std::int32_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// Whole minutes only: 300 gives 5, while 59 gives 0, so the switch is off and the field shows 1.
TPollFields pollFields(std::int32_t seconds) {
    const std::int32_t minutes = seconds / 60;
    return {minutes != 0, std::max<std::int32_t>(1, minutes)};
}

std::int32_t pollSeconds(const TPollFields& fields) { return fields.enabled ? fields.minutes * 60 : 0; }

std::string uploadFolderField(const std::string& destination, const std::string& vrxRoot) {
    return destination.empty() ? vrxRoot + "upload" : destination;
}

// Trailing slashes are ignored only for the comparison. With the root "/srv/vrx/", both
// "/srv/vrx/upload" and "/srv/vrx/upload/" are stored as empty, while another folder is returned
// exactly as typed. The root has to end in "/" for this to work.
std::string uploadFolderSetting(const std::string& field, const std::string& vrxRoot) {
    return withoutTrailingSlash(field) == vrxRoot + "upload" ? std::string() : field;
}

// Every type but 2 shows item 0, which proxyTypeOf turns into 0.
int proxyComboIndex(std::int32_t proxyType) { return proxyType == 2 ? 1 : 0; }

std::int32_t proxyTypeOf(int comboIndex) { return comboIndex == 1 ? 2 : 0; }

TFormValues loadFormValues(const TVRXSettings& s) {
    TFormValues v;
    v.name = s.getServerOptionsName();
    v.announceRemote = s.getJQcontrolAnnounceRemoteServer();
    v.defaultFolder = s.getServerOptionsDefaultFolder();
    v.adminPassword = readPassword(s, "Admin", "Password", v.adminPasswordLocked, &TVRXSettings::getAdminPassword);
    v.filestoreUsername = s.getFilestoreUsername();
    v.filestorePassword =
        readPassword(s, "Filestore", "Password", v.filestorePasswordLocked, &TVRXSettings::getFilestorePassword);
    v.filestoreAddress = s.getFilestoreAddress();
    v.uploadFolder = uploadFolderField(s.getUploadDestination(), s.getVRXRoot());
    v.securityIndex = s.getUploadSecurity();
    v.days = daysChecked(s.getClientOptionsDays());
    v.startTime = timeFieldText(s.getClientOptionsStartTime());
    v.stopTime = timeFieldText(s.getClientOptionsEndTime());
    v.poll = pollFields(s.getClientOptionsPollTimeSeconds());
    v.destSubfolder = s.getSyncDestSubfolder();
    v.proxyCombo = proxyComboIndex(s.getProxyType());
    v.proxyServer = s.getProxyServer();
    v.proxyPort = s.getProxyPort();
    v.proxyUsername = s.getProxyUsername();
    v.proxyPassword = readPassword(s, "Proxy", "ProxyPassword", v.proxyPasswordLocked, &TVRXSettings::getProxyPassword);
    v.proxyDomain = s.getProxyDomain();
    v.serverPort = s.getServerOptionsPort();
    v.v4MMSLinkString = s.getV4MMSLinkString();
    v.v4FlashLinkString = s.getV4FlashLinkString();
    v.videoLinkString = s.getVideoLinkString();
    return v;
}

// The order of the checks is the order of the problems, and storeFormValues names only the first
// one. Each value is converted here just as it is for storing, so what is tested is what would be
// written.
std::vector<TFieldProblem> validateFormValues(const TVRXSettings& s, const TFormValues& v) {
    std::vector<TFieldProblem> p;
    checkValue(s, "Server Options", "Name", v.name, "edLocation", p);
    checkValue(s, "Server Options", "DefaultFolder", v.defaultFolder, "edDefaultInbox", p);
    // An empty field over a locked password is skipped because storing leaves it alone; testing
    // the empty text could refuse a value that is not going to be written.
    if (!keepsLockedPassword(v.adminPasswordLocked, v.adminPassword))
        checkValue(s, "Admin", "Password", v.adminPassword, "edRemotePassword", p);
    checkValue(s, "Filestore", "Username", v.filestoreUsername, "edUsername", p);
    if (!keepsLockedPassword(v.filestorePasswordLocked, v.filestorePassword))
        checkValue(s, "Filestore", "Password", v.filestorePassword, "edPassword", p);
    checkValue(s, "Filestore", "Address", v.filestoreAddress, "edAddress", p);
    checkValue(s, "Upload", "Security", v.securityIndex, "cbBrowserSecurityModel", p);
    checkValue(s, "Paths", "UploadDestination", uploadFolderSetting(v.uploadFolder, s.getVRXRoot()),
               "edBrowserUploadFolder", p);
    checkValue(s, "Client Options", "Days", daysText(v.days), "gbDays", p);
    // A time that is not made of digits is checked as its fallback, 1 for the start and 2359 for
    // the end, rather than reported as malformed.
    checkValue(s, "Client Options", "StartTime", timeFieldValue(v.startTime, kStartTimeFallback), "edStartTime", p);
    checkValue(s, "Client Options", "EndTime", timeFieldValue(v.stopTime, kEndTimeFallback), "edStopTime", p);
    checkValue(s, "Client Options", "PollTimeSeconds", pollSeconds(v.poll), "edPollTime", p);
    checkValue(s, "Sync", "DestSubfolder", v.destSubfolder, "edDestSubfolder", p);
    checkValue(s, "Proxy", "ProxyType", proxyTypeOf(v.proxyCombo), "cbProxy", p);
    checkValue(s, "Proxy", "ProxyServer", v.proxyServer, "edProxy", p);
    checkValue(s, "Proxy", "ProxyPort", v.proxyPort, "edProxyPort", p);
    checkValue(s, "Proxy", "ProxyUsername", v.proxyUsername, "edProxyUsername", p);
    if (!keepsLockedPassword(v.proxyPasswordLocked, v.proxyPassword))
        checkValue(s, "Proxy", "ProxyPassword", v.proxyPassword, "edProxyPassword", p);
    checkValue(s, "Proxy", "ProxyDomain", v.proxyDomain, "edProxyDomain", p);
    checkValue(s, "Server Options", "Port", v.serverPort, "edServerPort", p);
    checkValue(s, "Paths", "V4MMSLinkString", v.v4MMSLinkString, "edVideoLinkString", p);
    checkValue(s, "Paths", "V4FlashLinkString", v.v4FlashLinkString, "edFlashLinkString", p);
    checkValue(s, "Paths", "VideoLinkString", v.videoLinkString, "videoLinkString", p);
    return p;
}

void storeFormValues(TVRXSettings& s, const TFormValues& v) {
    // All checks run before the first put(), so a refusal cannot leave the model half changed.
    const std::vector<TFieldProblem> problems = validateFormValues(s, v);
    if (!problems.empty())
        throw SettingValidationException("%s: %s", problems.front().control, problems.front().message);
    using S = TVRXSettings;
    put(s, &S::getServerOptionsName, &S::setServerOptionsName, v.name);
    put(s, &S::getJQcontrolAnnounceRemoteServer, &S::setJQcontrolAnnounceRemoteServer, v.announceRemote);
    put(s, &S::getServerOptionsDefaultFolder, &S::setServerOptionsDefaultFolder, v.defaultFolder);
    putPassword(s, &S::getAdminPassword, &S::setAdminPassword, v.adminPasswordLocked, v.adminPassword);
    put(s, &S::getFilestoreUsername, &S::setFilestoreUsername, v.filestoreUsername);
    putPassword(s, &S::getFilestorePassword, &S::setFilestorePassword, v.filestorePasswordLocked, v.filestorePassword);
    put(s, &S::getFilestoreAddress, &S::setFilestoreAddress, v.filestoreAddress);
    put(s, &S::getUploadSecurity, &S::setUploadSecurity, v.securityIndex);
    put(s, &S::getUploadDestination, &S::setUploadDestination, uploadFolderSetting(v.uploadFolder, s.getVRXRoot()));
    put(s, &S::getClientOptionsDays, &S::setClientOptionsDays, daysText(v.days));
    put(s, &S::getClientOptionsStartTime, &S::setClientOptionsStartTime,
        timeFieldValue(v.startTime, kStartTimeFallback));
    put(s, &S::getClientOptionsEndTime, &S::setClientOptionsEndTime, timeFieldValue(v.stopTime, kEndTimeFallback));
    put(s, &S::getClientOptionsPollTimeSeconds, &S::setClientOptionsPollTimeSeconds, pollSeconds(v.poll));
    put(s, &S::getSyncDestSubfolder, &S::setSyncDestSubfolder, v.destSubfolder);
    put(s, &S::getProxyType, &S::setProxyType, proxyTypeOf(v.proxyCombo));
    put(s, &S::getProxyServer, &S::setProxyServer, v.proxyServer);
    put(s, &S::getProxyPort, &S::setProxyPort, v.proxyPort);
    put(s, &S::getProxyUsername, &S::setProxyUsername, v.proxyUsername);
    putPassword(s, &S::getProxyPassword, &S::setProxyPassword, v.proxyPasswordLocked, v.proxyPassword);
    put(s, &S::getProxyDomain, &S::setProxyDomain, v.proxyDomain);
    put(s, &S::getServerOptionsPort, &S::setServerOptionsPort, v.serverPort);
    put(s, &S::getV4MMSLinkString, &S::setV4MMSLinkString, v.v4MMSLinkString);
    put(s, &S::getV4FlashLinkString, &S::setV4FlashLinkString, v.v4FlashLinkString);
    put(s, &S::getVideoLinkString, &S::setVideoLinkString, v.videoLinkString);
}

}  // namespace mosaro
