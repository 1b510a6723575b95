/*
 * Turns the settings model into flat rows of editable text and writes changed rows back through
 * the typed setters. Filling gives each row a kind, and that kind later decides both how the text
 * is parsed and which static_cast is applied, so kind and target must stay as they were filled.
 * Rows hold plain pointers into the model, which must still exist when they are stored. Storing
 * makes two passes over the same rows, first on clones and then on the real settings.
 */
#include "advancedGrid.h"

#include <charconv>
#include <memory>

#include "asciiCase.h"
#include "iniFile.h"
#include "settingTypes.h"
#include "textUtils.h"
#include "vrxSettings.h"

namespace mosaro {
namespace {

// Whatever is none of the three tested classes counts as Text, and cellText and applyRow then cast
// it to TWideStringSetting without a check. A setting class outside that family needs its own kind
// here first.
TGridValueKind kindOf(const TSetting& s) {
    if (dynamic_cast<const TBooleanSetting*>(&s)) return TGridValueKind::Boolean;
    if (dynamic_cast<const TIntegerSetting*>(&s)) return TGridValueKind::Integer;
    if (dynamic_cast<const TTStrListSetting*>(&s)) return TGridValueKind::List;
    return TGridValueKind::Text;
}

std::string cellText(const TSetting& s, TGridValueKind kind) {
    // Tested before the kind, so the value of an encrypted setting is not read for display.
    if (s.encrypted()) return kMaskedPassword;
    if (kind == TGridValueKind::Integer)  // an enumeration shows its index
        return std::to_string(static_cast<const TIntegerSetting&>(s).value());
    if (kind == TGridValueKind::Text) return static_cast<const TWideStringSetting&>(s).value();
    return s.asText();
}

void addSectionRows(TSettingsSection& section, std::vector<TGridRow>& rows) {
    bool first = true;
    section.forEachSetting([&](const std::string&, TSetting& setting) {
        TGridRow row;
        row.sectionName = section.name();
        row.section = first ? section.name() : std::string();
        row.setting = setting.name();
        row.kind = kindOf(setting);
        row.password = setting.encrypted();
        try {
            row.value = setting.isUndecryptable() ? std::string(kMaskedPassword) : cellText(setting, row.kind);
        } catch (const IniException&) {
            row.value.clear();  // unset and without a default
        }
        // Taken after the catch, so a setting without a value has an empty original and an
        // untouched empty cell counts as unchanged.
        row.original = row.value;
        row.target = &setting;
        rows.push_back(std::move(row));
        first = false;
    });
}

// Applies the row's text to a setting (the real one or a copy).
void applyRow(const TGridRow& row, TSetting& target) {
    switch (row.kind) {
        case TGridValueKind::Boolean:
            static_cast<TBooleanSetting&>(target).setValue(gridBoolean(row.value), true);
            break;
        case TGridValueKind::Integer: {
            auto& s = static_cast<TIntegerSetting&>(target);
            // Text that is no number stores the setting's default, or 0 if reading the default
            // throws: with a default of 5, "12x" stores 5.
            std::int32_t fallback = 0;
            try {
                fallback = s.defaultValue();
            } catch (const IniException&) {
            }
            s.setValue(gridInteger(row.value, fallback), true);
            break;
        }
        case TGridValueKind::List:
            static_cast<TTStrListSetting&>(target).setValue(splitIniList(row.value), true);
            break;
        case TGridValueKind::Text:
            static_cast<TWideStringSetting&>(target).setValue(row.value, true);
            break;
    }
}

// Unchanged cells store nothing, so a default the file does not hold stays out of it.
bool stores(const TGridRow& row) { return row.target && row.value != row.original && (!row.password || row.edited); }

}  // namespace

std::vector<TGridRow> fillAdvancedGrid(TVRXSettings& settings) {
    std::vector<TGridRow> rows;
    for (const auto& entry : settings.sections()) {
        TSettingsSection& section = *entry.value;
        if (auto* multi = dynamic_cast<TMultiSection*>(&section)) {
            for (int i = 0; i < multi->sectionCount(); ++i) addSectionRows(multi->sectionAt(i), rows);
        } else {
            addSectionRows(section, rows);
        }
    }
    return rows;
}

// No text is refused here: "2" and "-1" are true, while "no", "0" and an empty cell are false
// through the fallback of 0.
bool gridBoolean(const std::string& text) {
    const std::string t = asciiLowerCase(trimText(text));
    if (t == "true" || t == "yes") return true;
    return gridInteger(t, 0) != 0;
}

// The number must fill the whole trimmed text. "-7" is accepted, but "+7", "7 a" and the
// out-of-range 2147483648 all give the fallback.
std::int32_t gridInteger(const std::string& text, std::int32_t fallback) {
    const std::string t = trimText(text);
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return (ec == std::errc() && end == t.data() + t.size() && !t.empty()) ? value : fallback;
}

bool isLogLevelRow(const TGridRow& row) { return asciiLowerCase(row.setting) == "loglevel"; }

// For a password row the flag alone is not enough: stores also wants a value that differs from the
// original, so typing the mask again stores nothing.
void editGridCell(TGridRow& row, const std::string& text) {
    row.value = text;
    row.edited = true;
}

void storeAdvancedGrid(TVRXSettings& settings, const std::vector<TGridRow>& rows) {
    for (const TGridRow& row : rows) {
        if (!stores(row)) continue;
        std::unique_ptr<TSetting> copy = row.target->clone();
        try {
            // Only a non-empty password needs the key; clearing one is allowed without it.
            if (row.password && !settings.hasSettingsKey() && !row.value.empty())
                throw SettingValidationException("the settings key is not available");
            applyRow(row, *copy);
        } catch (const IniException& e) {
            throw SettingValidationException("%s/%s: %s", row.sectionName, row.setting, e.what());
        }
    }
    // Reached only after every changed row was accepted on its clone. The rows are const, so
    // stores selects the same ones again.
    for (const TGridRow& row : rows)
        if (stores(row)) applyRow(row, *row.target);
}

}  // namespace mosaro
