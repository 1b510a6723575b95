/*
 * Keeps INI text in memory as ordered sections of lower-case keys and turns it back into text.
 * readFile passes a file's text to parseText, which fills the sections; setValue changes them, and
 * writeFile saves what toText builds. The typed getters all fetch through getValue, where
 * decryption happens, and then convert or check the result. Side maps under the same lower-case
 * names hold display spellings, line numbers and the marks left by broken headers, so each lookup
 * must lower-case its names first.
 */
#include "iniFile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <system_error>

#include "atomicFile.h"
#include "codePage1252.h"
#include "filePaths.h"
#include "integerText.h"
#include "fileStream.h"
#include "jqEncryption.h"
#include "settingsLog.h"
#include "utf8Text.h"

namespace mosaro {

// Bytes outside A-Z pass unchanged, so UTF-8 sequences stay intact and the result does not depend
// on the locale.
std::string iniLowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

namespace {

constexpr std::string_view kVersionPrefix = "#formatversion=";
// Comments are stored as entries under keys with this prefix. No real key can clash with them:
// parseText takes a line starting with "#" as a comment, and setValue refuses such a key.
constexpr std::string_view kCommentKey = "#comment";

bool isCommentKey(std::string_view lowerKey) { return lowerKey.substr(0, kCommentKey.size()) == kCommentKey; }

// Every piece between separators, empty ones included.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    // An empty text still gives one empty piece, which is why parseText may read lines[0]
    // unchecked. "a||b" gives "a", "" and "b".
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::int64_t versionNumber(std::string_view text) { return integerOr0<std::int64_t>(text, kPlainInteger); }

std::int32_t toInteger(const std::string& text) { return strictInteger<std::int32_t, EConvertError>(text); }

// The characters a file or folder name may hold in a path setting.
bool isPathNameChar(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    if (c == 0xA3)  // pound sign
        return true;
    // The range test comes first because the cast to char drops the high bits: U+012E would
    // otherwise be taken for "." (0x2E).
    return c < 0x80 && std::string_view(" .,!$%^&()_-+=[]{};'@#~|<>").find(char(c)) != std::string_view::npos;
}

// "/"-rooted names of permitted characters; a folder also ends with "/".
bool matchesPathPattern(std::string_view path, bool directory) {
    // The UTF-8 check has to come before the loop, which decodes the path code point by code
    // point.
    if (path.empty() || path.front() != '/' || !isValidUtf8(path)) return false;
    if (directory && path.back() != '/') return false;
    if (path.size() == 1) return directory;  // the root is a folder, never a file
    std::size_t pos = 1;
    std::size_t nameLength = 0;
    while (pos < path.size()) {
        char32_t c = nextUtf8CodePoint(path, pos);
        if (c == '/') {
            // Two slashes in a row enclose an empty name, so "/a//b" is refused.
            if (nameLength == 0) return false;
            nameLength = 0;
        } else if (isPathNameChar(c)) {
            ++nameLength;
        } else {
            return false;
        }
    }
    // The count restarts at every "/", so it ends at 0 for "/a/b/" (a folder) and at 1 for "/a/b"
    // (a file).
    return directory ? nameLength == 0 : nameLength > 0;
}

// Password bytes in the Windows-1252 code page; nullopt when a character has
// no place there (it would silently change the password).
std::optional<std::string> passwordBytes(std::string_view utf8) {
    if (!isValidUtf8(utf8)) return std::nullopt;
    bool representable = true;
    // A "?" from the conversion stands for a character without a place in the code page, so a "?"
    // typed by the user has to be let through separately.
    forEachCodePoint(utf8,
                     [&](char32_t cp) { representable = representable && (cp == '?' || toCp1252Char(cp) != '?'); });
    if (!representable) return std::nullopt;
    return toCp1252(utf8);
}

}  // namespace

// An empty text gives a list with one empty item, not an empty list.
std::vector<std::string> splitIniList(std::string_view text) {
    std::vector<std::string> list;
    for (std::string_view piece : splitAt(text, '|')) list.emplace_back(piece);
    return list;
}

TSettingsAccessor::TSettingsAccessor(std::optional<std::string> encryptionKey, std::int64_t minimumVersion,
                                     std::int64_t writeVersion)
    : key_(std::move(encryptionKey)), minimumVersion_(minimumVersion), writeVersion_(writeVersion) {
    // The nameless section is made first so that it leads the order. Its entries are written
    // without a header; behind another section they would be read back as part of that one.
    ensureSection("");
}

TSettingsAccessor::~TSettingsAccessor() = default;
TSettingsAccessor::TSettingsAccessor(TSettingsAccessor&&) noexcept = default;
TSettingsAccessor& TSettingsAccessor::operator=(TSettingsAccessor&&) noexcept = default;

// Expects a name already in lower case; gives null when there is no such section.
TSettingsAccessor::Section* TSettingsAccessor::findSection(const std::string& lowerName) const {
    return sections_.getDefault(lowerName, nullptr);
}

TSettingsAccessor::Section& TSettingsAccessor::ensureSection(std::string_view name) {
    std::string lower = iniLowerCase(name);
    if (Section* s = findSection(lower)) return *s;
    // emplace keeps the first spelling: "[Main]" followed by "[MAIN]" is one section, written back
    // as "[Main]".
    sectionSpellings_.emplace(lower, std::string(name));
    return *sections_.put(lower, std::make_unique<Section>());
}

void TSettingsAccessor::readFile(const std::string& path, bool utf8) {
    // Set before anything can fail, because parseText names the file in its findings.
    fileName_ = path;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        settingsFine(jqFormat("Ini file %s does not exist", path));
        return;
    }
    // A read failure gives an empty text.
    const std::string text = TJQFileStream::readTextFile(path, utf8);
    try {
        parseText(text);
    } catch (const IniVersionException&) {
        // This handler must stay ahead of the general one: a refused version has to reach the
        // caller, while other failures end as a log line. Entries stored before such a failure
        // remain.
        throw;
    } catch (const std::exception& e) {
        settingsWarning(jqFormat("Cannot read ini file: %s", e.what()));
    }
}

// Adds to what is already held, and later values replace earlier ones for the same key. Lines are
// split at LF alone, so the CR of a CR LF line end is left to the trim.
void TSettingsAccessor::parseText(std::string_view text) {
    const std::vector<std::string_view> lines = splitAt(text, '\n');
    std::size_t first = 0;
    std::int64_t version = 0;
    std::string head = wideTrim(lines[0]);
    if (head.substr(0, kVersionPrefix.size()) == kVersionPrefix) {
        version = versionNumber(std::string_view(head).substr(kVersionPrefix.size()));
        first = 1;
    }
    // Checked before any entry is stored, so a refused text changes no setting. A text without a
    // version line counts as 0 and fails a minimum of 1.
    if (minimumVersion_ >= 0 && version < minimumVersion_) throw IniVersionException(std::to_string(version));
    readVersion_ = version;

    Section* current = &ensureSection("");
    std::string currentName;
    // Stays set until the next good header. After "[A]", "[B" and "y=2", the key y lands in
    // section A, since current has not moved, and is marked as following a broken header.
    bool brokenHeader = false;
    for (std::size_t i = first; i < lines.size(); ++i) {
        std::string line = wideTrim(lines[i]);
        const int lineNumber = int(i) + 1;
        if (line.empty()) continue;
        if (line[0] == '#' || line[0] == ';') {
            // The line index makes the key unique within one text and the ordered map keeps the
            // comment in its place: index 4 is stored as "#comment4".
            current->put(std::string(kCommentKey) + std::to_string(i), std::move(line));
        } else if (line[0] == '[' && line.size() >= 2 && line.find(']') == line.size() - 1) {
            // The first "]" must be the line's last character. "[]" leads back to the nameless
            // section.
            currentName = iniLowerCase(std::string_view(line).substr(1, line.size() - 2));
            current = &ensureSection(std::string_view(line).substr(1, line.size() - 2));
            // A section opened twice keeps the line of its first header, whereas a repeated key
            // below takes its latest line.
            lineNumbers_.try_emplace(currentName, lineNumber);
            brokenHeader = false;
        } else if (std::size_t eq = line.find('='); eq != std::string::npos) {
            // Only the first "=" separates, so "url=a?b=c" gives the key "url" and the value
            // "a?b=c".
            std::string key = wideTrim(std::string_view(line).substr(0, eq));
            std::string value = wideTrim(std::string_view(line).substr(eq + 1));
            // "x=" stores nothing: the key stays missing, or keeps the value an earlier line gave
            // it.
            if (value.empty()) continue;
            std::string lower = iniLowerCase(key);
            // Spellings are held per key name, not per section, so the latest one read applies
            // wherever that key occurs.
            keySpellings_[lower] = key;
            // A line feed can occur in neither name, so the joined text cannot be mistaken for
            // another section and key pair.
            lineNumbers_[currentName + '\n' + lower] = lineNumber;
            afterBrokenHeader_[currentName + '\n' + lower] = brokenHeader;
            current->put(lower, std::move(value));
        } else {
            // The system's text, then where and, for a broken header, why.
            const bool header = line[0] == '[' && line.find(']') == std::string::npos;
            // Only a "[" line with no "]" at all counts as a broken header; "[a]b" is reported
            // too, but without a cause and without marking the keys after it.
            brokenHeader = brokenHeader || header;
            if (header && brokenHeaderLine_ == 0) brokenHeaderLine_ = lineNumber;
            std::string cause = header ? ": a section header without its closing \"]\"" : "";
            reportFinding(
                jqFormat("Ini line %s in %s would not parse. (line %d%s)", line, fileName_, lineNumber, cause));
        }
    }
}

std::string TSettingsAccessor::toText() const {
    std::string out;
    if (writeVersion_ > 0) out += jqFormat("#formatversion=%d\r\n", writeVersion_);
    for (const auto& [name, section, marked] : sections_) {
        // A section holding only comments is not empty and is written.
        if (section->isEmpty()) continue;
        if (!name.empty()) out += jqFormat("[%s]\r\n", sectionSpellings_.at(name));
        for (const auto& [key, value, marked] : *section) {
            // A comment's value is the whole line with its "#" or ";", so it goes out without its
            // made-up key.
            if (isCommentKey(key)) {
                out += value;
                out += "\r\n";
            } else {
                auto spelling = keySpellings_.find(key);
                out += jqFormat("%s=%s\r\n", spelling == keySpellings_.end() ? key : spelling->second, value);
            }
        }
    }
    return out;
}

void TSettingsAccessor::writeFile(const std::string& path) const {
    try {
        writeFileAtomically(path, toText(), 0640);
    } catch (const std::exception& e) {
        std::string line = jqFormat("Cannot write out ini file %s: %s", path, e.what());
        settingsWarning(line);
        // The failure is both logged and raised, with the same text.
        throw IOException(line);
    }
}

std::string TSettingsAccessor::getValue(std::string_view section, std::string_view key, bool decrypt) const {
    const std::string lowerSection = iniLowerCase(section);
    const std::string lowerKey = iniLowerCase(key);
    const Section* s = findSection(lowerSection);
    const auto* entry = s ? s->find(lowerKey) : nullptr;
    if (!entry) throw IniSettingMissingException(lowerSection + "|" + lowerKey);
    const std::string* value = &entry->value;
    // The stored text is returned as it is when no decryption is asked for, when the key is "" or
    // when the value is not in the encrypted form, so a plain password also reads normally.
    if (!decrypt || (key_ && key_->empty()) || !TJQEncryption::isEncryptedText(*value)) return *value;
    std::optional<std::string> plain;
    // Without a key plain stays unset, so an encrypted value raises the same exception as one that
    // fails to decrypt.
    if (key_) plain = TJQEncryption::tryDecryptText(*value, *key_);
    if (!plain)
        throw IniSettingUndecryptableException(
            jqFormat("Ini setting %s|%s holds an encrypted value that cannot be decrypted", section, key));
    // Password bytes are stored in the Windows-1252 code page.
    return fromCp1252(*plain);
}

void TSettingsAccessor::setValue(std::string_view section, std::string_view key, bool encrypt, std::string_view value) {
    // All checks and the encryption come before ensureSection, so a refused call leaves the
    // settings unchanged. A line break would split the entry in two when the text is parsed again.
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        throw SettingValidationException(
            jqFormat("Ini setting %s|%s: names and values cannot hold line breaks", section, key));
    if (section.find(']') != std::string_view::npos)
        throw SettingValidationException(jqFormat("Ini section name %s cannot hold \"]\"", section));
    // These keys would not survive a reread: "a=b" would be cut at its "=", and a leading "#" or
    // ";" would turn the entry into a comment.
    if (key.find('=') != std::string_view::npos || (!key.empty() && (key[0] == '#' || key[0] == ';')))
        throw SettingValidationException(jqFormat("Ini key name %s is not permitted", key));
    std::string stored(value);
    // An empty password holds no secret: it needs no key.
    if (encrypt && !(key_ && key_->empty()) && !key.empty() && !(value.empty() && !key_)) {
        // An empty value never gets here without a key, so this refuses only a real password that
        // would otherwise be stored readable.
        if (!key_)
            throw SettingValidationException(
                jqFormat("Ini setting %s|%s cannot be stored: the settings key is not available", section, key));
        // The code page bytes are what gets encrypted; getValue converts them back to UTF-8 after
        // decrypting.
        std::optional<std::string> bytes = passwordBytes(value);
        if (!bytes)
            throw SettingValidationException(jqFormat(
                "Ini setting %s|%s holds characters that the Windows-1252 code page cannot store", section, key));
        try {
            stored = TJQEncryption::encryptText(*bytes, *key_);
        } catch (const IOException& e) {
            throw SettingValidationException(jqFormat("Ini setting %s|%s: %s", section, key, e.what()));
        }
    }
    Section& s = ensureSection(section);
    if (key.empty()) return;
    std::string lower = iniLowerCase(key);
    // Unlike parseText, this keeps a spelling already known, so setting "PORT" does not rename a
    // "Port" read from the file.
    keySpellings_.emplace(lower, std::string(key));
    s.put(lower, std::move(stored));
}

bool TSettingsAccessor::hasValue(std::string_view section, std::string_view key) const {
    const Section* s = findSection(iniLowerCase(section));
    return s && s->containsKey(iniLowerCase(key));
}

std::string TSettingsAccessor::getString(std::string_view section, std::string_view key, bool decrypt) const {
    return getValue(section, key, decrypt);
}

std::int32_t TSettingsAccessor::getInteger(std::string_view section, std::string_view key, bool decrypt) const {
    return toInteger(getValue(section, key, decrypt));
}

bool TSettingsAccessor::getBoolean(std::string_view section, std::string_view key, bool decrypt) const {
    const std::string value = getValue(section, key, decrypt);
    const std::string lower = iniLowerCase(value);
    if (lower == "true" || lower == "1" || lower == "on" || lower == "yes") return true;
    if (lower == "false" || lower == "0" || lower == "off" || lower == "no") return false;
    try {
        return toInteger(value) != 0;
    } catch (const EConvertError&) {
        // Replaces the integer error with one that speaks of a boolean. Numbers such as "2" have
        // already returned true above.
        throw EConvertError("'%s' is not a valid boolean value", value);
    }
}

std::string TSettingsAccessor::getPath(std::string_view section, std::string_view key, bool decrypt) const {
    return checkPath(getValue(section, key, decrypt), false);
}

std::string TSettingsAccessor::getDirectory(std::string_view section, std::string_view key, bool decrypt) const {
    std::string value = getValue(section, key, decrypt);
    if (value.empty()) return value;  // not configured; "" + "/" would be the root
    // Done before the last character is tested, so "/data\" becomes "/data/" and gains no second
    // slash.
    std::replace(value.begin(), value.end(), '\\', '/');
    if (value.back() != '/') value += '/';
    return checkPath(value, true);
}

std::string TSettingsAccessor::getUrl(std::string_view section, std::string_view key, bool decrypt) const {
    std::string url = getValue(section, key, decrypt);
    if (url.find("://") == std::string::npos) url = "http://" + url;
    if (std::count(url.begin(), url.end(), '/') < 3) url += '/';
    // scheme "://" authority [path]: nothing blank or unprintable anywhere.
    std::size_t sep = url.find("://");
    // The scheme must start with a letter; setting bit 0x20 folds upper case onto lower case, so
    // one range test covers both.
    bool ok = sep > 0 && ((url[0] | 0x20) >= 'a' && (url[0] | 0x20) <= 'z');
    for (std::size_t i = 0; ok && i < sep; ++i) {
        char c = url[i];
        ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    }
    ok = ok && sep + 3 < url.size() && url[sep + 3] != '/';
    // unsigned char matters here: as signed values, bytes from 0x80 up would be negative and fail
    // the test for blanks.
    for (unsigned char c : url) ok = ok && c > 0x20 && c != 0x7F;
    if (!ok) throw IniSettingMalformedException(url);
    return url;
}

std::vector<std::string> TSettingsAccessor::getStrList(std::string_view section, std::string_view key,
                                                       bool decrypt) const {
    return splitIniList(getValue(section, key, decrypt));
}

std::string TSettingsAccessor::checkPath(std::string_view path, bool directory) {
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    const std::string expanded = fullPathName(p);
    // The pattern is applied to the expanded path, which is also what the caller gets, so a
    // relative value is judged by where it leads.
    if (!matchesPathPattern(expanded, directory)) throw IniSettingMalformedException(expanded);
    return expanded;
}

void TSettingsAccessor::checkPasswordValue(std::string_view value) {
    std::optional<std::string> bytes = passwordBytes(value);
    if (!bytes)
        throw SettingValidationException("The password holds characters that the Windows-1252 code page cannot store");
    // The limit counts code page bytes, not UTF-8 bytes: "é" counts as one although it takes two
    // in UTF-8.
    if (bytes->size() > TJQEncryption::kMaxPlainLength)
        throw SettingValidationException("The password is longer than 976 bytes");
}

// Also true for a section without entries, such as the nameless one the constructor makes.
bool TSettingsAccessor::hasSection(std::string_view name) const { return findSection(iniLowerCase(name)); }

// The spelling and line number maps are left alone, so a section created again under this name
// gets its first spelling back.
void TSettingsAccessor::removeSection(std::string_view name) {
    const std::string lower = iniLowerCase(name);
    if (sections_.containsKey(lower)) sections_.remove(lower);
}

std::vector<std::string> TSettingsAccessor::keyNames(std::string_view section) const {
    std::vector<std::string> names;
    if (const Section* s = findSection(iniLowerCase(section)))
        for (const auto& [key, value, marked] : *s)
            if (!isCommentKey(key)) {
                auto spelling = keySpellings_.find(key);
                names.push_back(spelling == keySpellings_.end() ? key : spelling->second);
            }
    return names;
}

bool TSettingsAccessor::followsBrokenHeader(std::string_view section, std::string_view key) const {
    // The mark belongs to the last line that set the key, so a later good line for the same
    // section and key clears it.
    auto it = afterBrokenHeader_.find(iniLowerCase(section) + '\n' + iniLowerCase(key));
    return it != afterBrokenHeader_.end() && it->second;
}

void TSettingsAccessor::reportFinding(const std::string& line) const {
    // A file read again (the helper's announce ticks) repeats its findings.
    if (fileName_.empty())
        settingsWarning(line);
    else
        settingsWarningOnce(line);
}

// Only parseText records lines: a key added by setValue gives 0, and one that setValue changed
// keeps the line it was read from.
int TSettingsAccessor::lineOf(std::string_view section, std::string_view key) const {
    std::string name = iniLowerCase(section);
    if (!key.empty()) name += '\n' + iniLowerCase(key);
    auto it = lineNumbers_.find(name);
    return it == lineNumbers_.end() ? 0 : it->second;
}

std::string TSettingsAccessor::locationOf(std::string_view section, std::string_view key) const {
    const int line = lineOf(section, key);
    if (line <= 0) return {};
    // The leading blank lets a caller append the result directly to a message.
    return fileName_.empty() ? jqFormat(" (line %d)", line) : jqFormat(" (%s, line %d)", fileName_, line);
}

std::vector<std::string> TSettingsAccessor::sectionNames() const {
    std::vector<std::string> names;
    // Includes the nameless section as "" and sections without entries, which toText leaves out.
    // The lookup finds every name because ensureSection records the spelling before it adds the
    // section.
    for (const auto& entry : sections_) names.push_back(sectionSpellings_.at(entry.key));
    return names;
}

}  // namespace mosaro
