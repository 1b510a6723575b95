#pragma once
// TSettingsAccessor: one INI file in memory, the one definition of the
// settings file format. Section and key names match without regard to the
// case of A-Z and are written back in their display spelling; comments keep
// their place among the keys of their section; password values are stored
// in the encrypted text form.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "exceptions.h"
#include "orderedMap.h"

namespace mosaro {

MOSARO_EXCEPTION_CLASS(IniException, Exception);
MOSARO_EXCEPTION_CLASS(IniSettingMissingException, IniException);
MOSARO_EXCEPTION_CLASS(IniSettingMalformedException, IniException);
MOSARO_EXCEPTION_CLASS(IniVersionException, IniException);
MOSARO_EXCEPTION_CLASS(SettingValidationException, IniException);
// An encrypted value that does not decrypt (damaged, or another key, or no
// key file): never read as an empty password.
MOSARO_EXCEPTION_CLASS(IniSettingUndecryptableException, IniException);
// A text that is no number where a number is wanted.
MOSARO_EXCEPTION_CLASS(EConvertError, Exception);

// Lower-cases A-Z only, as section and key names compare.
std::string iniLowerCase(std::string_view text);
// A list value's items: the pieces between "|", empty ones kept.
std::vector<std::string> splitIniList(std::string_view text);

class TSettingsAccessor {
public:
    // encryptionKey: the settings key for password values; "" stores them as
    // given (files without secrets); nullopt means a key is wanted but not
    // available: encrypted values read as undecryptable and storing a
    // password value is refused. Versions: -1 reads any file / writes no
    // version line.
    explicit TSettingsAccessor(std::optional<std::string> encryptionKey = std::string(),
                               std::int64_t minimumVersion = -1, std::int64_t writeVersion = -1);
    ~TSettingsAccessor();
    TSettingsAccessor(TSettingsAccessor&&) noexcept;
    TSettingsAccessor& operator=(TSettingsAccessor&&) noexcept;

    // Reads and parses a file on top of what is held. A missing file leaves
    // everything unchanged (FINE line); a file older than the minimum version
    // raises IniVersionException; other failures are logged as WARNING.
    // utf8 false reads the bytes as UTF-16LE (the text streams' other form).
    void readFile(const std::string& path, bool utf8 = true);
    // Replaces the file atomically (temporary file beside it, flushed to
    // disk, renamed; an existing file's owner and mode are kept). Raises
    // IOException "Cannot write out ini file %s: %s" on failure.
    void writeFile(const std::string& path) const;

    void parseText(std::string_view text);
    // The file's text: CR LF line ends, the version line when the write
    // version is above 0, sections without entries left out.
    std::string toText() const;

    std::int64_t readVersion() const { return readVersion_; }
    const std::string& fileName() const { return fileName_; }

    // Raises IniSettingMissingException "section|key" (lower case). With
    // decrypt: an encrypted value comes back in plain text, or raises
    // IniSettingUndecryptableException.
    std::string getValue(std::string_view section, std::string_view key, bool decrypt = false) const;
    // Creates the section when missing; an empty key creates only the
    // section. Refuses CR or LF in the section, key or value, and "=" in the
    // key (SettingValidationException). With encrypt, a password the
    // Windows-1252 code page cannot hold, or one without a usable key, is
    // refused with SettingValidationException.
    void setValue(std::string_view section, std::string_view key, bool encrypt, std::string_view value);
    bool hasValue(std::string_view section, std::string_view key) const;

    std::string getString(std::string_view section, std::string_view key, bool decrypt = false) const;
    // EConvertError for a text that is no 32-bit integer.
    std::int32_t getInteger(std::string_view section, std::string_view key, bool decrypt = false) const;
    // true/1/on/yes, false/0/off/no, other integers: not 0; else EConvertError.
    bool getBoolean(std::string_view section, std::string_view key, bool decrypt = false) const;
    // The value as a checked absolute file path.
    std::string getPath(std::string_view section, std::string_view key, bool decrypt = false) const;
    // The value with a trailing "/", as a checked absolute folder path.
    std::string getDirectory(std::string_view section, std::string_view key, bool decrypt = false) const;
    // "http://" added without "://", "/" added when there are fewer than three "/".
    std::string getUrl(std::string_view section, std::string_view key, bool decrypt = false) const;
    // Split at every "|", empty pieces kept.
    std::vector<std::string> getStrList(std::string_view section, std::string_view key, bool decrypt = false) const;

    // The path made absolute (relative to the current folder; "\" taken as
    // "/") and checked: a folder is "/"-rooted and "/"-ended, a file
    // "/"-rooted, each name made of the permitted characters. Raises
    // IniSettingMalformedException with the expanded path.
    static std::string checkPath(std::string_view path, bool directory);

    // Refuses (SettingValidationException) a password value that cannot be
    // stored encrypted: characters outside Windows-1252, or too long.
    static void checkPasswordValue(std::string_view value);

    bool hasSection(std::string_view name) const;
    void removeSection(std::string_view name);
    // Display spellings of the sections held, in order.
    std::vector<std::string> sectionNames() const;
    // Display spellings of a section's keys, in order, comments left out.
    std::vector<std::string> keyNames(std::string_view section) const;
    // The 1-based line of the file that last set the key (or, with an empty
    // key, that opened the section); 0 when none did.
    int lineOf(std::string_view section, std::string_view key = {}) const;
    // " (<file>, line <n>)" for a key or section read from a file, else "".
    std::string locationOf(std::string_view section, std::string_view key = {}) const;
    // True for a key read after a section header that did not parse: that
    // header was reported, the key is not reported again as unknown.
    bool followsBrokenHeader(std::string_view section, std::string_view key) const;
    // The first line that looked like a section header but had no closing "]"; 0 when none.
    int brokenHeaderLine() const { return brokenHeaderLine_; }
    // A WARNING about the text read: once per process for a file, every time for a text.
    void reportFinding(const std::string& line) const;

private:
    using Section = TStrStrMap;  // lower-case key -> value
    Section* findSection(const std::string& lowerName) const;
    Section& ensureSection(std::string_view name);

    std::optional<std::string> key_;
    std::int64_t minimumVersion_;
    std::int64_t writeVersion_;
    std::int64_t readVersion_ = 0;
    TStrObjMap<Section> sections_;  // by lower-case name
    std::unordered_map<std::string, std::string> sectionSpellings_;
    std::unordered_map<std::string, std::string> keySpellings_;
    std::unordered_map<std::string, int> lineNumbers_;         // "section\nkey" (or "section") -> line
    std::unordered_map<std::string, bool> afterBrokenHeader_;  // "section\nkey"
    int brokenHeaderLine_ = 0;
    std::string fileName_;
};

}  // namespace mosaro
