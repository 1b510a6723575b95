#pragma once
// The Advanced tab: one row per setting of the model, sections in their
// declaration order, and the rules by which a cell's text goes back into its
// setting.
#include <cstdint>
#include <string>
#include <vector>

namespace mosaro {

class TSetting;
class TVRXSettings;

enum class TGridValueKind { Text, Integer, Boolean, List };

struct TGridRow {
    std::string section;  // on the section's first row only, else empty
    std::string sectionName;
    std::string setting;
    std::string value;
    std::string original;  // the value as filled
    TGridValueKind kind = TGridValueKind::Text;
    bool password = false;  // shown masked; stored only once edited
    bool edited = false;
    TSetting* target = nullptr;
};

inline constexpr const char* kMaskedPassword = "********";

// Every setting of every section (repeated sections: each numbered copy).
// Texts as they are, numbers (enumerations included) as decimals, Booleans
// "true"/"false", lists joined by "|", passwords masked.
std::vector<TGridRow> fillAdvancedGrid(TVRXSettings& settings);

// "true" or "yes" (trimmed, any case) or a non-zero number.
bool gridBoolean(const std::string& text);
// The decimal value, or fallback when the text is no 32-bit number.
std::int32_t gridInteger(const std::string& text, std::int32_t fallback);
// A row whose setting is Log/LogLevel edits with the level list.
bool isLogLevelRow(const TGridRow& row);

// Puts the cell's text into the row (marks it edited).
void editGridCell(TGridRow& row, const std::string& text);
// Every changed row into its setting, validated first: a refused value raises
// SettingValidationException naming section and setting, and nothing is
// stored. Password rows are stored only when edited.
void storeAdvancedGrid(TVRXSettings& settings, const std::vector<TGridRow>& rows);

}  // namespace mosaro
