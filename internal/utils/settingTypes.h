#pragma once
// Declared, typed settings: a name (the INI key), a default, a requirement
// level, an optional validator and a persist flag. Reading turns an INI
// value into the typed value and applies the requirement level to missing,
// malformed and refused values.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iniFile.h"

namespace mosaro {

enum TRequirement { rqMandatory = 0, rqOptional = 1, rqOptionalWithDefault = 2 };

// What a text setting holds, and so how it is read.
enum TTextKind {
    tkText = 0,
    tkPath = 1,       // an absolute file path, checked
    tkDirectory = 2,  // an absolute folder path ending in "/", checked
    tkUrl = 3,
    tkSubfolder = 4,  // a relative folder: "\" read as "/", a trailing "/" added
};

class TSetting {
public:
    TSetting(std::string name, bool encrypted, TRequirement requirement, bool persist, std::string description);
    virtual ~TSetting();
    TSetting(const TSetting&) = delete;
    TSetting& operator=(const TSetting&) = delete;

    const std::string& name() const { return name_; }
    const std::string& description() const { return description_; }
    bool encrypted() const { return encrypted_; }
    TRequirement requirement() const { return requirement_; }
    bool persist() const { return persist_; }
    bool isSet() const { return set_; }
    bool isDirty() const { return dirty_; }
    // The file holds an encrypted value that does not decrypt (another key,
    // damage, no key file). Such a setting is neither empty nor unset: value
    // raises, and saving leaves the stored text alone.
    bool isUndecryptable() const { return undecryptable_; }

    // The value as the file holds it (the default while unset).
    virtual std::string asText() const = 0;
    // "name = text\r\n"; encrypted values are masked.
    virtual std::string dumpLine() const;
    // Reads this setting's key of the section; failures follow the
    // requirement level (see handleReadError).
    void readFrom(const std::string& section, const TSettingsAccessor& accessor);
    virtual std::unique_ptr<TSetting> clone() const = 0;
    // Stores asText when forced, or when set and changed.
    virtual void writeTo(TSettingsAccessor& accessor, const std::string& section, bool force) const;
    // Mandatory: raises the matching "Mandatory ini setting ..." exception;
    // optional: logs why the value is ignored.
    // source, when given, adds where the file set the value to the warnings.
    void handleReadError(const std::exception& error, const std::string& section,
                         const TSettingsAccessor* source = nullptr);
    // Back to the declared state, as before any read.
    virtual void reset();

protected:
    virtual void readValue(const std::string& section, const TSettingsAccessor& accessor) = 0;
    [[noreturn]] void raiseUnavailable() const;
    void markAssigned(bool changed, bool markDirty);

    std::string name_;
    std::string description_;
    bool encrypted_;
    TRequirement requirement_;
    bool persist_;
    bool set_ = false;
    bool dirty_ = false;
    bool undecryptable_ = false;
    std::string undecryptableText_;  // the encrypted text as the file holds it
};

// The value, default and validator common to the typed settings.
template <typename T>
class TTypedSetting : public TSetting {
public:
    using Validator = std::function<bool(const T&)>;

    TTypedSetting(std::string name, bool encrypted, TRequirement requirement, Validator validator, T defaultValue,
                  bool persist, std::string description)
        : TSetting(std::move(name), encrypted, requirement, persist, std::move(description)),
          validator_(std::move(validator)),
          default_(defaultValue),
          value_(std::move(defaultValue)) {}

    // The value when set, else the default of a key with a default, else
    // IniSettingMissingException "<name> is not set and has no default.".
    const T& value() const {
        if (undecryptable_) raiseUnavailable();
        if (set_) return value_;
        if (requirement_ == rqOptionalWithDefault) return default_;
        throw IniSettingMissingException(name_ + " is not set and has no default.");
    }
    const T& defaultValue() const {
        if (requirement_ != rqOptionalWithDefault) throw IniSettingMissingException(name_ + " has no default");
        return default_;
    }
    bool accepts(const T& candidate) const { return !validator_ || validator_(candidate); }
    // The validator must accept the value (SettingValidationException
    // "<name> failed to validate" otherwise, and nothing changes).
    virtual void setValue(const T& newValue, bool markDirty) {
        if (!accepts(newValue)) throw SettingValidationException(name_ + " failed to validate");
        const bool changed = undecryptable_ || !(newValue == value_);
        value_ = newValue;
        markAssigned(changed, markDirty);
    }
    void reset() override {
        TSetting::reset();
        value_ = default_;
    }

protected:
    Validator validator_;
    T default_;
    T value_;
};

class TIntegerSetting : public TTypedSetting<std::int32_t> {
public:
    TIntegerSetting(std::string name, bool encrypted, TRequirement requirement, Validator validator,
                    std::int32_t defaultValue, bool persist, std::string description);
    std::string asText() const override;
    std::unique_ptr<TSetting> clone() const override;

protected:
    void readValue(const std::string& section, const TSettingsAccessor& accessor) override;
};

// An index into its permitted names, stored in the file as the name.
class TEnumSetting : public TIntegerSetting {
public:
    TEnumSetting(std::string name, bool encrypted, std::vector<std::string> names, TRequirement requirement,
                 Validator validator, const std::string& defaultName, bool persist, std::string description);
    std::string asText() const override;
    std::unique_ptr<TSetting> clone() const override;
    const std::vector<std::string>& names() const { return names_; }
    // An index outside the names is refused like a validator refusal.
    void setValue(const std::int32_t& index, bool markDirty) override;

protected:
    void readValue(const std::string& section, const TSettingsAccessor& accessor) override;

private:
    std::vector<std::string> names_;
};

class TBooleanSetting : public TTypedSetting<bool> {
public:
    TBooleanSetting(std::string name, bool encrypted, TRequirement requirement, bool defaultValue, bool persist,
                    std::string description);
    std::string asText() const override;
    std::unique_ptr<TSetting> clone() const override;

protected:
    void readValue(const std::string& section, const TSettingsAccessor& accessor) override;
};

// A UTF-8 text (the name keeps the system's class name).
class TWideStringSetting : public TTypedSetting<std::string> {
public:
    TWideStringSetting(std::string name, bool encrypted, TRequirement requirement, Validator validator,
                       std::string defaultValue, TTextKind kind, bool persist, std::string description);
    std::string asText() const override;
    std::unique_ptr<TSetting> clone() const override;
    TTextKind kind() const { return kind_; }
    // Refuses CR and LF, and for encrypted settings a value the Windows-1252
    // code page cannot hold or one too long to encrypt.
    void setValue(const std::string& newValue, bool markDirty) override;

protected:
    void readValue(const std::string& section, const TSettingsAccessor& accessor) override;

private:
    TTextKind kind_;
};

// A list of texts, stored as one value joined by "|". It starts set and
// changed, so its section always writes it.
class TTStrListSetting : public TTypedSetting<std::vector<std::string>> {
public:
    TTStrListSetting(std::string name, bool encrypted, TRequirement requirement, Validator validator,
                     std::vector<std::string> defaultList, bool persist, std::string description);
    std::string asText() const override;
    std::unique_ptr<TSetting> clone() const override;
    // Replaces the list by the pieces of text split at "|".
    void setText(const std::string& text);
    void reset() override;

protected:
    void readValue(const std::string& section, const TSettingsAccessor& accessor) override;
};

}  // namespace mosaro
