#pragma once
// The main window's fields and the settings they edit: what each tab shows
// of the settings model and how its fields go back into it. The widgets
// bind to TFormValues; every conversion lives here.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mosaro {

class TVRXSettings;

inline constexpr std::array<const char*, 7> kDayCaptions = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A box is checked when its caption, lower-cased, occurs anywhere in days
// (lower-cased).
std::array<bool, 7> daysChecked(const std::string& days);
// The checked captions lower-cased and run together, "sun" first.
std::string daysText(const std::array<bool, 7>& checked);

// hhmm as "hh:mm" (left-padded with "0" to four digits).
std::string timeFieldText(std::int32_t hhmm);
// Characters 1-2 and 4-5 of the field as one integer, fallback when they are
// no number.
std::int32_t timeFieldValue(const std::string& field, std::int32_t fallback);
inline constexpr std::int32_t kStartTimeFallback = 1;
inline constexpr std::int32_t kEndTimeFallback = 2359;

struct TPollFields {
    bool enabled = false;  // "&Enable remote content delivery"
    std::int32_t minutes = 1;
};
// Minutes are seconds div 60; 0 minutes disables remote content and shows 1.
TPollFields pollFields(std::int32_t seconds);
std::int32_t pollSeconds(const TPollFields& fields);

// The upload folder shows VRXRoot + "upload" while the setting is empty, and
// that folder is stored as empty again, so the default follows VRXRoot.
std::string uploadFolderField(const std::string& destination, const std::string& vrxRoot);
std::string uploadFolderSetting(const std::string& field, const std::string& vrxRoot);

// Combo item 1 is ProxyType 2 (ptManual), item 0 is 0 (ptNone).
int proxyComboIndex(std::int32_t proxyType);
std::int32_t proxyTypeOf(int comboIndex);

struct TFormValues {
    // General
    std::string name;
    bool announceRemote = false;
    std::string defaultFolder;
    std::int32_t serverPort = 0;
    // Browser Upload (the switch and the profiles are in settings.json)
    std::string uploadFolder;
    std::int32_t securityIndex = 0;
    // Remote Content
    std::string filestoreUsername;
    std::string filestorePassword;
    std::string filestoreAddress;
    std::array<bool, 7> days{};
    std::string startTime;  // "hh:mm"
    std::string stopTime;
    TPollFields poll;
    std::string destSubfolder;
    // Network
    int proxyCombo = 0;
    std::string proxyServer;
    std::int32_t proxyPort = 0;
    std::string proxyUsername;
    std::string proxyPassword;
    std::string proxyDomain;
    std::string adminPassword;
    // Video Engine
    std::string v4MMSLinkString;
    std::string v4FlashLinkString;
    std::string videoLinkString;
    // Passwords stored in a form that does not decrypt show empty; they are
    // kept as they are unless a new one is typed.
    bool filestorePasswordLocked = false;
    bool proxyPasswordLocked = false;
    bool adminPasswordLocked = false;
};

struct TFieldProblem {
    std::string control;  // the control's name, e.g. "edServerPort"
    std::string message;
};

TFormValues loadFormValues(const TVRXSettings& settings);
// Every changed field the settings' validators refuse, none when all may be
// stored. An unchanged value is never refused: it stores nothing.
std::vector<TFieldProblem> validateFormValues(const TVRXSettings& settings, const TFormValues& values);
// Stores every field, in the window's order, after validating all of them:
// a refused field raises SettingValidationException naming it and nothing
// is stored. No file is written.
void storeFormValues(TVRXSettings& settings, const TFormValues& values);

}  // namespace mosaro
