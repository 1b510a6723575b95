/*
 * Moves typed settings between an INI accessor and memory. readFrom() calls the subclass's
 * readValue(), which fetches the text in its own form and stores the result without marking it
 * changed; failures go to handleReadError(), which throws for mandatory settings and otherwise
 * leaves the value ignored. The set, dirty and undecryptable flags in TSetting are shared by all
 * the types: they decide what value() returns and whether writeTo() stores anything. asText()
 * supplies the text that writeTo() saves.
 */
#include "settingTypes.h"

#include <algorithm>

#include "integerText.h"
#include "settingsLog.h"

namespace mosaro {

namespace {

// An Exception with an empty text is reported by its class name, so the message built from it
// still says what went wrong.
std::string messageOf(const std::exception& error) {
    if (auto* e = dynamic_cast<const Exception*>(&error))
        return std::string(e->what()).empty() ? std::string(e->className()) : std::string(e->what());
    return error.what();
}

}  // namespace

TSetting::TSetting(std::string name, bool encrypted, TRequirement requirement, bool persist, std::string description)
    : name_(std::move(name)),
      description_(std::move(description)),
      encrypted_(encrypted),
      requirement_(requirement),
      persist_(persist) {}

TSetting::~TSetting() = default;

std::string TSetting::dumpLine() const {
    // Dumps go to logs and screens: never a password.
    return jqFormat("%s = %s\r\n", name_, encrypted_ ? std::string("********") : asText());
}

// The undecryptable case has its own handler ahead of the general one, so it bypasses the
// requirement level: even a mandatory setting only logs a warning here, and the failure surfaces
// later when value() is called.
void TSetting::readFrom(const std::string& section, const TSettingsAccessor& accessor) {
    try {
        readValue(section, accessor);
    } catch (const IniSettingUndecryptableException& e) {
        undecryptable_ = true;
        // Passing false for the encrypted flag asks for the stored text without decryption, which
        // writeTo() can later copy unchanged.
        undecryptableText_ = accessor.getValue(section, name_, false);
        set_ = true;
        // A string list starts out dirty, so the flag must be cleared here; otherwise writeTo()
        // would skip its undecryptable branch and replace the stored text with asText().
        dirty_ = false;
        settingsWarning(e.what());
    } catch (const std::exception& e) {
        handleReadError(e, section, &accessor);
    }
}

void TSetting::writeTo(TSettingsAccessor& accessor, const std::string& section, bool force) const {
    // A value that did not decrypt stays as the file held it; a forced write
    // (a renumbered copy of a repeated section) carries that text along.
    if (undecryptable_ && !dirty_) {
        if (force) accessor.setValue(section, name_, false, undecryptableText_);
        return;
    }
    // An unforced write needs both flags, so a value that was merely read is not written again. A
    // forced write also covers an unset setting, whose asText() is the default on a new object.
    // The dirty flag stays as it is, since this method is const.
    if (force || (set_ && dirty_)) accessor.setValue(section, name_, encrypted_, asText());
}

// Sorts the failure by its dynamic type: missing, refused by validation, or anything else, which
// counts as malformed. Mandatory settings throw the matching exception. For the others a missing
// key passes without any report, while the remaining two kinds are logged with the location.
void TSetting::handleReadError(const std::exception& error, const std::string& section,
                               const TSettingsAccessor* source) {
    const bool mandatory = requirement_ == rqMandatory;
    const std::string location = source ? source->locationOf(section, name_) : std::string();
    // Without a source there is no accessor to collect findings, so the line goes to the general
    // settings log.
    auto report = [source](const std::string& line) { source ? source->reportFinding(line) : settingsWarning(line); };
    if (dynamic_cast<const IniSettingMissingException*>(&error)) {
        // A broken header before it is the likely cause: say so beside the system's text.
        if (mandatory && source && source->brokenHeaderLine() > 0)
            throw IniSettingMissingException(
                "Mandatory ini setting %s|%s is missing (line %d of %s opens a section without its closing \"]\")",
                section, name_, source->brokenHeaderLine(), source->fileName());
        if (mandatory) throw IniSettingMissingException("Mandatory ini setting %s|%s is missing", section, name_);
    } else if (dynamic_cast<const SettingValidationException*>(&error)) {
        if (mandatory)
            throw SettingValidationException("Mandatory ini setting %s|%s failed validation", section, name_);
        report(
            jqFormat("Ini setting %s|%s failed validation. Pretending it was never set.%s", section, name_, location));
    } else {
        if (mandatory)
            throw IniSettingMalformedException("Mandatory ini setting %s|%s is malformed: %s", section, name_,
                                               messageOf(error));
        report(jqFormat("Ini setting %s|%s is malformed (%s). Pretending it was never set.%s", section, name_,
                        messageOf(error), location));
    }
}

// Clears only the state held in this base; TTypedSetting::reset() calls it and then puts the
// default back into value_.
void TSetting::reset() {
    set_ = false;
    dirty_ = false;
    undecryptable_ = false;
    undecryptableText_.clear();
}

void TSetting::raiseUnavailable() const {
    throw IniSettingUndecryptableException(name_ + " holds an encrypted value that cannot be decrypted");
}

// The dirty flag is only ever raised here. After a change from 3 to 5 marks the setting dirty,
// assigning 5 again leaves it dirty, so the pending write is not lost. Callers must work out
// changed beforehand, because the undecryptable flag that feeds into it is cleared here.
void TSetting::markAssigned(bool changed, bool markDirty) {
    set_ = true;
    undecryptable_ = false;
    undecryptableText_.clear();
    if (markDirty && changed) dirty_ = true;
}

// Integer

TIntegerSetting::TIntegerSetting(std::string name, bool encrypted, TRequirement requirement, Validator validator,
                                 std::int32_t defaultValue, bool persist, std::string description)
    : TTypedSetting(std::move(name), encrypted, requirement, std::move(validator), defaultValue, persist,
                    std::move(description)) {}

std::string TIntegerSetting::asText() const { return std::to_string(value_); }

// Copies the declaration only: the clone starts unset with the default, whatever value this object
// currently holds.
std::unique_ptr<TSetting> TIntegerSetting::clone() const {
    return std::make_unique<TIntegerSetting>(name_, encrypted_, requirement_, validator_, default_, persist_,
                                             description_);
}

void TIntegerSetting::readValue(const std::string& section, const TSettingsAccessor& accessor) {
    // Passing false keeps the dirty flag from being raised, so reading a file does not cause its
    // values to be written back.
    TTypedSetting::setValue(accessor.getInteger(section, name_, encrypted_), false);
}

// Enumeration

namespace {

// The match is exact, including case, and a repeated name yields its first index. A default
// outside the names throws from the constructor, so no such setting can be created.
std::int32_t indexOfName(const std::vector<std::string>& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) throw std::invalid_argument("default " + name + " is not one of the permitted names");
    return std::int32_t(it - names.begin());
}

}  // namespace

// The base is initialized before names_, so indexOfName() sees the parameter while it is still
// filled; the move into names_ comes afterwards. With names off and on, the default "on" becomes
// index 1.
TEnumSetting::TEnumSetting(std::string name, bool encrypted, std::vector<std::string> names, TRequirement requirement,
                           Validator validator, const std::string& defaultName, bool persist, std::string description)
    : TIntegerSetting(std::move(name), encrypted, requirement, std::move(validator), indexOfName(names, defaultName),
                      persist, std::move(description)),
      names_(std::move(names)) {}

// An index outside the names is written as its decimal number instead of reading past the end of
// the list.
std::string TEnumSetting::asText() const {
    return value_ >= 0 && std::size_t(value_) < names_.size() ? names_[std::size_t(value_)] : std::to_string(value_);
}

// The constructor expects a default name, so the stored index is turned back into one. The lookup
// stays in range because indexOfName() produced that index.
std::unique_ptr<TSetting> TEnumSetting::clone() const {
    return std::make_unique<TEnumSetting>(name_, encrypted_, names_, requirement_, validator_,
                                          names_[std::size_t(default_)], persist_, description_);
}

// The range check comes first, so the validator only ever sees an index that has a name.
void TEnumSetting::setValue(const std::int32_t& index, bool markDirty) {
    if (index < 0 || std::size_t(index) >= names_.size())
        throw SettingValidationException(name_ + " failed to validate");
    TIntegerSetting::setValue(index, markDirty);
}

// Accepts either a name or its index: with names off and on, both "on" and "1" give 1. The first
// position that matches either way wins. Text that is not a number leaves the optional empty,
// which equals no index, so only the name can match.
void TEnumSetting::readValue(const std::string& section, const TSettingsAccessor& accessor) {
    const std::string text = accessor.getString(section, name_, encrypted_);
    const std::optional<std::int32_t> number = readInteger<std::int32_t>(text, kPlainInteger);
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == text || number == std::int32_t(i)) {
            setValue(std::int32_t(i), false);
            return;
        }
    }
    throw SettingValidationException("value %s is not a permitted value of %s:%s", text, section, name_);
}

// Boolean

TBooleanSetting::TBooleanSetting(std::string name, bool encrypted, TRequirement requirement, bool defaultValue,
                                 bool persist, std::string description)
    : TTypedSetting(std::move(name), encrypted, requirement, nullptr, defaultValue, persist, std::move(description)) {}

std::string TBooleanSetting::asText() const { return value_ ? "true" : "false"; }

std::unique_ptr<TSetting> TBooleanSetting::clone() const {
    return std::make_unique<TBooleanSetting>(name_, encrypted_, requirement_, default_, persist_, description_);
}

void TBooleanSetting::readValue(const std::string& section, const TSettingsAccessor& accessor) {
    // There is no validator for booleans, so only the accessor can reject the text.
    setValue(accessor.getBoolean(section, name_, encrypted_), false);
}

// Text

TWideStringSetting::TWideStringSetting(std::string name, bool encrypted, TRequirement requirement, Validator validator,
                                       std::string defaultValue, TTextKind kind, bool persist, std::string description)
    : TTypedSetting(std::move(name), encrypted, requirement, std::move(validator), std::move(defaultValue), persist,
                    std::move(description)),
      kind_(kind) {}

std::string TWideStringSetting::asText() const { return value_; }

std::unique_ptr<TSetting> TWideStringSetting::clone() const {
    return std::make_unique<TWideStringSetting>(name_, encrypted_, requirement_, validator_, default_, kind_, persist_,
                                                description_);
}

// Both checks run before the base class stores anything, so a refused value leaves the old one and
// its flags intact.
void TWideStringSetting::setValue(const std::string& newValue, bool markDirty) {
    if (newValue.find_first_of("\r\n") != std::string::npos)
        throw SettingValidationException(name_ + " failed to validate: a value cannot hold line breaks");
    if (encrypted_) TSettingsAccessor::checkPasswordValue(newValue);
    TTypedSetting::setValue(newValue, markDirty);
}

void TWideStringSetting::readValue(const std::string& section, const TSettingsAccessor& accessor) {
    std::string text;
    switch (kind_) {
        case tkPath:
            text = accessor.getPath(section, name_, encrypted_);
            break;
        case tkDirectory:
            text = accessor.getDirectory(section, name_, encrypted_);
            break;
        case tkUrl:
            text = accessor.getUrl(section, name_, encrypted_);
            break;
        case tkSubfolder:
            text = accessor.getString(section, name_, encrypted_);
            std::replace(text.begin(), text.end(), '\\', '/');
            // An empty folder stays empty, since adding the slash would turn it into the root "/".
            // For example, a\b becomes a/b/ here.
            if (!text.empty() && text.back() != '/') text += '/';
            break;
        case tkText:
            text = accessor.getString(section, name_, encrypted_);
            break;
    }
    // What the file holds is taken as read (a decrypted password may hold
    // any byte); only the validator judges it.
    TTypedSetting::setValue(text, false);
}

// String list

TTStrListSetting::TTStrListSetting(std::string name, bool encrypted, TRequirement requirement, Validator validator,
                                   std::vector<std::string> defaultList, bool persist, std::string description)
    : TTypedSetting(std::move(name), encrypted, requirement, std::move(validator), std::move(defaultList), persist,
                    std::move(description)) {
    // Leaves the list empty but set and dirty, so value() returns the empty list; the declared
    // default stays available through defaultValue().
    reset();
}

// Pieces a and b give "a|b", and an empty list gives an empty text. Nothing is escaped, so a piece
// must not contain the separator itself.
std::string TTStrListSetting::asText() const {
    std::string text;
    for (std::size_t i = 0; i < value_.size(); ++i) {
        if (i) text += '|';
        text += value_[i];
    }
    return text;
}

std::unique_ptr<TSetting> TTStrListSetting::clone() const {
    return std::make_unique<TTStrListSetting>(name_, encrypted_, requirement_, validator_, default_, persist_,
                                              description_);
}

// Marks the list dirty even when the pieces equal the old ones, unlike setValue(), which compares
// first.
void TTStrListSetting::setText(const std::string& text) {
    value_ = splitIniList(text);
    set_ = true;
    dirty_ = true;
}

void TTStrListSetting::reset() {
    // The base call must come first because it clears both flags that are raised again below.
    // TTypedSetting::reset() is passed over, as it would put the default list back.
    TSetting::reset();
    value_.clear();
    set_ = true;
    dirty_ = true;
}

// The dirty flag is left alone, so a newly built list is still written after a successful read. A
// refusal by the validator empties the list with a warning instead of throwing, so it does not
// reach handleReadError() even for a mandatory setting; errors thrown by the accessor still do.
void TTStrListSetting::readValue(const std::string& section, const TSettingsAccessor& accessor) {
    value_ = accessor.getStrList(section, name_, encrypted_);
    set_ = true;
    if (validator_ && !validator_(value_)) {
        value_.clear();
        settingsWarning(jqFormat("Setting stringlist %s:%s to empty due to validation failure.", section, name_));
    }
}

}  // namespace mosaro
