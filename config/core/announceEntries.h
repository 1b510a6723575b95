#pragma once
// Announce entries: "CxPublishPoint.jqconfig" in the settings folder, one
// JSON object a line, the lines joined by commas, which the helper sends
// with its announcements. The previous copy stays as
// "CxPublishPoint.jqconfigold" until the list is next loaded.
#include <optional>
#include <string>
#include <vector>

namespace mosaro {

struct TVirtualListItem {
    std::string name;
    bool enabled = false;
    std::string remoteServerType = "stMosaro";
    std::string type;
    std::string address;
    std::string username;
    std::string password;  // the encrypted text form, never the plain password
    std::string url;
    std::string defaultFolder;
    std::string showFolders;
    std::string defaultValue;  // the member "Default"
    std::string wantXML;
};

inline constexpr const char* kAnnounceFileName = "CxPublishPoint.jqconfig";
inline constexpr const char* kAnnounceOldFileName = "CxPublishPoint.jqconfigold";

struct TAnnounceList {
    std::vector<TVirtualListItem> entries;
    // Elements that were skipped, one text each, for one message.
    std::vector<std::string> problems;
};

// Parses the file's text: the lines joined without separators, read as the
// inside of a JSON array; member names match in any case. An element that
// is no object or has no name is skipped (a problem); one whose members are
// of the wrong kind is dropped; text that is no JSON gives no entries.
TAnnounceList parseAnnounceText(const std::string& fileText);
// Deletes the previous copy, then reads the file (missing: no entries).
TAnnounceList loadAnnounceEntries(const std::string& settingsFolder);

// Each entry as one line of members in the fixed order, values escaped, CR
// LF after every line and "," after all but the last.
std::string announceFileText(const std::vector<TVirtualListItem>& entries);
// Copies the current file to the previous copy, then replaces the file
// atomically (when new: mode 0640, the settings folder's group). Raises
// IOException on failure; the old file then stays.
void saveAnnounceEntries(const std::string& settingsFolder, const std::vector<TVirtualListItem>& entries);

// The text with every "Password" value replaced by asterisks, for log lines.
std::string maskAnnouncePasswords(const std::string& text);

// The entry dialog's fields; the password in plain text.
struct TAnnounceFields {
    bool enabled = true;
    std::string name, type, address, username, password, url, defaultFolder, showFolders, defaultValue, wantXML;
};

// Save is offered when every field but the password is non-blank.
bool announceFieldsComplete(const TAnnounceFields& fields);
// key: the settings key; a non-empty password without one is refused
// (IOException).
TVirtualListItem makeAnnounceEntry(const TAnnounceFields& fields, const std::optional<std::string>& key);
// The password decrypted; one that does not decrypt comes back empty.
TAnnounceFields announceFieldsOf(const TVirtualListItem& entry, const std::optional<std::string>& key);

// The list's columns: Name, Enabled ("yes" or empty), Type, Address,
// Username, Password (nine asterisks), URL, Default folder, Show Folders,
// Default, Want XML.
std::vector<std::string> announceRowTexts(const TVirtualListItem& entry);

}  // namespace mosaro
