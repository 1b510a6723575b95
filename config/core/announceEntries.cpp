/*
 * Converts announce entries between the JSON lines of their file, the list's records and the
 * dialog's fields, and loads and saves that file. Loading glues the lines into one array and turns
 * each usable element into an entry; saving first keeps the current file as the previous copy and
 * then replaces it. Parsing and writing carry the password along in its stored form. Only
 * makeAnnounceEntry and announceFieldsOf convert it to and from plain text, with the key their
 * caller passes.
 */
#include "announceEntries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "asciiCase.h"
#include "atomicFile.h"
#include "escaping.h"
#include "jqEncryption.h"
#include "logHandler.h"
#include "textUtils.h"

namespace mosaro {
namespace {

using json = nlohmann::json;

// The result points into object and is valid only as long as that document lives. nlohmann's
// default object type sorts its keys, so if both "Name" and "name" are present, "Name" is found
// first.
const json* member(const json& object, const char* name) {
    for (auto it = object.begin(); it != object.end(); ++it)
        if (sameAsciiText(it.key(), name)) return &*it;
    return nullptr;
}

// A missing member reads as empty; one of another kind drops the element.
std::string stringMember(const json& object, const char* name) {
    const json* m = member(object, name);
    // get throws for a number, a null or any other kind that is no string; parseAnnounceText
    // catches that around entryOf, so a half-filled entry never reaches the list.
    return m ? m->get<std::string>() : std::string();
}

// Takes a JSON Boolean or exactly the text "true" or "false"; a missing member means disabled.
// Anything else, such as "True" or 1, throws and so drops the entry.
bool enabledMember(const json& object) {
    const json* m = member(object, "enabled");
    if (!m) return false;
    if (m->is_boolean()) return m->get<bool>();
    const std::string text = m->get<std::string>();
    if (text != "true" && text != "false") throw std::invalid_argument("enabled is neither true nor false");
    return text == "true";
}

void logFinest(const std::string& text) {
    if (hasLog()) getLog().finest(text);
}

TVirtualListItem entryOf(const json& element, std::string name) {
    TVirtualListItem e;
    e.name = std::move(name);
    e.enabled = enabledMember(element);
    e.remoteServerType = stringMember(element, "RemoteServerType");
    e.type = stringMember(element, "type");
    e.address = stringMember(element, "address");
    e.username = stringMember(element, "username");
    e.password = stringMember(element, "password");
    e.url = stringMember(element, "URL");
    e.defaultFolder = stringMember(element, "DefaultFolder");
    e.showFolders = stringMember(element, "ShowFolders");
    e.defaultValue = stringMember(element, "Default");
    e.wantXML = stringMember(element, "WantXML");
    return e;
}

std::string readText(const std::string& path) {
    // Binary mode keeps the CR LF line ends, which matters because saveAnnounceEntries also makes
    // the previous copy from this text.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A new file of secrets goes to the settings folder's group (the services'
// group), so the helper can read it; an existing one keeps its own.
void giveFolderGroup(const std::string& path, const std::string& folder) {
    struct stat st {};
    // The owner argument of -1 leaves the owner as it is. A failed chown is only logged, since the
    // file itself has been written by then.
    if (::stat(folder.c_str(), &st) == 0 && ::chown(path.c_str(), uid_t(-1), st.st_gid) != 0 && hasLog())
        getLog().warningFmt("Cannot give %s the group of its folder: %s", path, std::strerror(errno));
}

}  // namespace

TAnnounceList parseAnnounceText(const std::string& fileText) {
    std::string joined;
    // Only line breaks go; the commas at the line ends stay and become the array's separators.
    for (char c : fileText)
        if (c != '\r' && c != '\n') joined += c;
    TAnnounceList list;
    if (joined.empty()) return list;
    logFinest("AdvancedAnnounce Load PP file");
    logFinest(maskAnnouncePasswords(joined));
    // Two lines {"Name":"A"}, and {"Name":"B"} become
    // {"CxPublishPoint":[{"Name":"A"},{"Name":"B"}]}. The final false makes parse return a
    // discarded value on bad input instead of throwing.
    const json doc = json::parse("{\"CxPublishPoint\":[" + joined + "]}", nullptr, false);
    if (doc.is_discarded()) {
        if (hasLog()) getLog().warning("AdvancedAnnounce file is not valid JSON; no entries read");
        return list;
    }
    int position = 0;
    for (const json& element : doc["CxPublishPoint"]) {
        // Counted before any check, so skipped elements count too and the number in a problem text
        // is the element's place in the file, starting at 1.
        ++position;
        const json* name = element.is_object() ? member(element, "name") : nullptr;
        if (!name || !name->is_string()) {
            list.problems.push_back(jqFormat("Entry %d has no name and was skipped", position));
            if (hasLog()) getLog().warning("AdvancedAnnounce " + list.problems.back());
            continue;
        }
        try {
            list.entries.push_back(entryOf(element, name->get<std::string>()));
        } catch (const std::exception&) {
            // a member of the wrong kind drops this entry alone
        }
    }
    return list;
}

TAnnounceList loadAnnounceEntries(const std::string& settingsFolder) {
    std::error_code ec;
    // The error_code overload keeps a missing previous copy from throwing; the code itself is not
    // looked at.
    std::filesystem::remove(settingsFolder + kAnnounceOldFileName, ec);
    const std::string path = settingsFolder + kAnnounceFileName;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    return parseAnnounceText(readText(path));
}

std::string announceFileText(const std::vector<TVirtualListItem>& entries) {
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TVirtualListItem& e = entries[i];
        // The order of the arguments must match the placeholders. RemoteServerType is the fixed
        // stMosaro, whatever the entry holds, and the password is written in the form the entry
        // has.
        text += jqFormat(
            "{\"Enabled\":%s,\"Name\":\"%s\",\"RemoteServerType\":\"stMosaro\",\"Type\":\"%s\","
            "\"Address\":\"%s\",\"Username\":\"%s\",\"Password\":\"%s\",\"URL\":\"%s\","
            "\"DefaultFolder\":\"%s\",\"ShowFolders\":\"%s\",\"Default\":\"%s\",\"WantXML\":\"%s\"}",
            boolToText(e.enabled), jsEscape(e.name), jsEscape(e.type), jsEscape(e.address), jsEscape(e.username),
            jsEscape(e.password), jsEscape(e.url), jsEscape(e.defaultFolder), jsEscape(e.showFolders),
            jsEscape(e.defaultValue), jsEscape(e.wantXML));
        // With two entries the first line ends in a comma and CR LF, the second in CR LF alone.
        // The comma is essential, because parseAnnounceText drops the line breaks.
        text += i + 1 < entries.size() ? ",\r\n" : "\r\n";
    }
    return text;
}

void saveAnnounceEntries(const std::string& settingsFolder, const std::vector<TVirtualListItem>& entries) {
    logFinest("AdvancedAnnounce Save");
    const std::string path = settingsFolder + kAnnounceFileName;
    // The whole text is built before any file is touched.
    const std::string text = announceFileText(entries);
    std::error_code ec;
    // Must be asked before the write, after which the file exists in either case; the answer
    // decides about the previous copy and the group.
    const bool existed = std::filesystem::is_regular_file(path, ec);
    // Written before the current file is replaced, so an exception here leaves the current file as
    // it was.
    if (existed) writeFileAtomically(settingsFolder + kAnnounceOldFileName, readText(path), 0640);
    writeFileAtomically(path, text, 0640);
    if (!existed) giveFolderGroup(path, settingsFolder);
    logFinest("AdvancedAnnounce New PP file created");
    logFinest(maskAnnouncePasswords(text));
}

std::string maskAnnouncePasswords(const std::string& text) {
    // Used only to find the key in any case. Lowering ASCII letters keeps the length, so positions
    // found here are also valid in text.
    const std::string lower = asciiLowerCase(text);
    std::string out;
    std::size_t from = 0;
    for (;;) {
        std::size_t key = lower.find("\"password\"", from);
        if (key == std::string::npos) break;
        // The key with its quotes is ten characters long; the search goes on to the colon and then
        // to the quote that opens the value. If there is no colon, the inner npos makes the outer
        // find return npos too.
        std::size_t open = text.find('"', text.find(':', key + 10));
        if (open == std::string::npos) break;
        // A backslash skips two characters, so the escaped quote in "a\"b" does not end the value.
        // That step can overshoot the end of a cut-off text, hence the min below.
        std::size_t close = open + 1;
        while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
        out += text.substr(from, open + 1 - from) + "*********";
        // Continues at the closing quote, which is then copied with the next piece or the
        // remainder.
        from = std::min(close, text.size());
    }
    return out + text.substr(from);
}

bool announceFieldsComplete(const TAnnounceFields& f) {
    for (const std::string* s : {&f.name, &f.type, &f.address, &f.username, &f.url, &f.defaultFolder, &f.showFolders,
                                 &f.defaultValue, &f.wantXML})
        if (trimText(*s).empty()) return false;
    return true;
}

TVirtualListItem makeAnnounceEntry(const TAnnounceFields& f, const std::optional<std::string>& key) {
    TVirtualListItem e;
    e.name = f.name;
    e.enabled = f.enabled;
    e.type = f.type;
    e.address = f.address;
    e.username = f.username;
    // An empty password stays an empty string and needs no key.
    if (!f.password.empty()) {
        if (!key) throw IOException("The password cannot be stored: the settings key is not available");
        e.password = TJQEncryption::encryptText(f.password, *key);
    }
    e.url = f.url;
    e.defaultFolder = f.defaultFolder;
    e.showFolders = f.showFolders;
    e.defaultValue = f.defaultValue;
    e.wantXML = f.wantXML;
    return e;
}

TAnnounceFields announceFieldsOf(const TVirtualListItem& e, const std::optional<std::string>& key) {
    // Filled by position, so the order must follow TAnnounceFields. Nearly all members are
    // strings, and the compiler would accept two swapped ones. The password starts empty and is
    // set below.
    TAnnounceFields f{e.enabled, e.name,          e.type,        e.address,      e.username, "",
                      e.url,     e.defaultFolder, e.showFolders, e.defaultValue, e.wantXML};
    // Text not in the encrypted form is taken as the plain password. Encrypted text without a key
    // leaves the field empty.
    if (!TJQEncryption::isEncryptedText(e.password))
        f.password = e.password;
    else if (key)
        f.password = TJQEncryption::decryptText(e.password, *key);
    return f;
}

std::vector<std::string> announceRowTexts(const TVirtualListItem& e) {
    // The position in this list is the column. The asterisks are fixed text, so they show neither
    // the password's length nor whether there is one.
    return {e.name, e.enabled ? "yes" : "", e.type,        e.address,      e.username, "*********",
            e.url,  e.defaultFolder,        e.showFolders, e.defaultValue, e.wantXML};
}

}  // namespace mosaro
