/*
 * Reads, writes and edits the upload settings: a switch and an ordered list of transcode profiles,
 * one of them the default. On disk the default is marked by an extra "Default" entry that repeats
 * its parameters, and parsing finds the profile again by comparing them. TProfileList applies the
 * window's edits to the rows. Its editing calls return two texts: a refusal, given before anything
 * is changed, or a notice about a further change that was made.
 */
#include "uploadSettings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "asciiCase.h"
#include "jsonMember.h"
#include "atomicFile.h"
#include "escaping.h"
#include "exceptions.h"
#include "logHandler.h"
#include "textUtils.h"

namespace mosaro {
namespace {

using json = nlohmann::ordered_json;

const json* member(const json& object, const char* name) { return jsonMemberAnyCase(object, name); }

// A missing value counts as false, and a string counts as true only when it is exactly "true".
bool booleanOf(const json* value) {
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    return value->is_string() && value->get<std::string>() == "true";
}

std::string stringOf(const json* value) { return value && value->is_string() ? value->get<std::string>() : ""; }

TTranscodeProfile nativeProfile() { return {true, kNativeProfileName, "", true}; }

// Parameters are stored as one line: "-b" and "2M" become "-b 2M".
std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : " ") + l;
    return out;
}

}  // namespace

std::string uploadSettingsPath(const std::string& vrxRoot) { return vrxRoot + "_skins/settings.json"; }

std::string uploadSettingsText(const TUploadSettings& s) {
    std::string text = "{\r\n";
    text += jqFormat("\"enableUpload\":%s,\r\n", boolToText(s.enableUpload));
    text += "\"profiles\":{\r\n";
    auto def = std::find_if(s.profiles.begin(), s.profiles.end(), [](const auto& p) { return p.isDefault; });
    // The comma can be fixed here, because a default found in the list means at least one profile
    // entry follows.
    if (def != s.profiles.end())
        text += jqFormat("\"Default\":{\"params\":\"%s\",\"enabled\":true},\r\n", jsEscape(def->params));
    for (std::size_t i = 0; i < s.profiles.size(); ++i) {
        const TTranscodeProfile& p = s.profiles[i];
        text += jqFormat("\"%s\":{\"params\":\"%s\",\"enabled\":%s}", jsEscape(p.name), jsEscape(p.params),
                         boolToText(p.enabled));
        text += i + 1 < s.profiles.size() ? ",\r\n" : "\r\n";
    }
    return text + "}\r\n}\r\n";
}

TUploadSettings parseUploadSettings(const std::string& text) {
    TUploadSettings s;
    // With exceptions turned off, bad JSON gives a discarded value, which the next line turns into
    // this program's own Exception.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) throw Exception("The upload settings are not a JSON object");
    // The writer spells this key enableUpload, so the read depends on a lookup that ignores case.
    s.enableUpload = booleanOf(member(doc, "EnableUpload"));
    std::string marker;
    bool found = false;
    if (const json* profiles = member(doc, "profiles"); profiles && profiles->is_object()) {
        for (auto it = profiles->begin(); it != profiles->end(); ++it) {
            if (it.key() == "Default") {
                // Profiles are compared as they are met, so the marker has to stand before them.
                // The writer puts it first and ordered_json keeps the order of the file.
                marker = stringOf(member(*it, "params"));
                continue;
            }
            TTranscodeProfile p{booleanOf(member(*it, "enabled")), it.key(), stringOf(member(*it, "params")), false};
            // Only the first match becomes the default: if two profiles share the marker's
            // parameters, the earlier one gets it.
            p.isDefault = !found && p.params == marker;
            found = found || p.isDefault;
            s.profiles.push_back(std::move(p));
        }
    }
    // Gives callers at least one row, also when "profiles" is absent or holds nothing but the
    // marker.
    if (s.profiles.empty()) s.profiles.push_back(nativeProfile());
    return s;
}

TUploadSettingsRead readUploadSettings(const std::string& path) {
    TUploadSettingsRead read;
    // This stays the result for a missing or blank file, which is not reported as a problem, and
    // for one that fails to parse, since the assignment below is then not reached.
    read.settings.profiles.push_back(nativeProfile());
    std::ifstream in(path, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    if (trimText(text).empty()) return read;
    try {
        read.settings = parseUploadSettings(text);
    } catch (const std::exception& e) {
        read.problem = jqFormat("%s cannot be read: %s", path, e.what());
        if (hasLog()) getLog().warning(read.problem);
    }
    return read;
}

void writeUploadSettings(const std::string& path, const TUploadSettings& settings) {
    std::error_code ec;
    // ec is not looked at; if the folder is still absent, the write below is the step that fails.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    try {
        writeFileAtomically(path, uploadSettingsText(settings));
    } catch (const std::exception& e) {
        if (hasLog()) getLog().warningFmt("Cannot write %s: %s", path, e.what());
        throw;
    }
}

TProfileOutcome checkProfileDefault(TProfileEdit& edit, bool checked) {
    edit.isDefault = checked;
    // Keeps a default profile enabled. Clearing the default box leaves the enabled box as it is.
    if (checked) edit.enabled = true;
    return {};
}

TProfileOutcome checkProfileEnabled(TProfileEdit& edit, bool checked) {
    if (!checked && edit.isDefault) return {"This profile is the current default, it cannot be disabled.", ""};
    edit.enabled = checked;
    return {};
}

int TProfileList::defaultRow() const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].isDefault) return int(i);
    return -1;
}

TProfileOutcome TProfileList::saveProfile(int editedRow, const TProfileEdit& edit) {
    if (trimText(edit.name).empty()) return {"Profile must have a name.", ""};
    // A profile named like the marker would be read back as the marker and lost.
    if (edit.name == "Default") return {"The name \"Default\" is reserved. Please choose another name.", ""};
    // The edited row is skipped, so it can be saved under its own name. A new profile comes with a
    // negative row and is compared with all of them.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (int(i) != editedRow && rows_[i].name == edit.name) return {"Profile must have a unique name.", ""};
    if (editedRow < 0) {
        // A new profile goes to the top. The reference to the row is taken after this, as an
        // insertion can move the elements.
        rows_.insert(rows_.begin(), TTranscodeProfile{});
        editedRow = 0;
    }
    TTranscodeProfile& row = rows_[std::size_t(editedRow)];
    row.enabled = edit.enabled;
    row.name = edit.name;
    row.params = joinLines(edit.paramLines);
    if (edit.isDefault) {
        // Clears every row first, so that one default remains.
        for (TTranscodeProfile& r : rows_) r.isDefault = false;
        row.isDefault = true;
        return {};
    }
    row.isDefault = false;
    // Reached without a default when the edited row gave it up or the list had none. With A as
    // default and B last, clearing A makes B the default and enables it. If A is the only row, it
    // becomes the default again.
    if (defaultRow() >= 0) return {};
    rows_.back().isDefault = true;
    rows_.back().enabled = true;
    return {"", "Last profile now set as default."};
}

TProfileOutcome TProfileList::remove(int row) {
    // Refusing here means a list that has a default keeps it and cannot become empty. at() throws
    // for a row outside the list, before the unchecked erase.
    if (rows_.at(std::size_t(row)).isDefault) return {"Please select a new default before deleting this profile.", ""};
    rows_.erase(rows_.begin() + row);
    return {};
}

TProfileOutcome TProfileList::makeDefault(int row) {
    // The default can be handed to another row but not simply cleared.
    if (rows_.at(std::size_t(row)).isDefault) return {"Please select a new default to clear this one.", ""};
    for (TTranscodeProfile& r : rows_) r.isDefault = false;
    rows_[std::size_t(row)].isDefault = true;
    return {};
}

TProfileOutcome TProfileList::setEnabled(int row, bool enabled) {
    TTranscodeProfile& r = rows_.at(std::size_t(row));
    if (!enabled && r.isDefault) return {"You cannot disable the default format.", ""};
    r.enabled = enabled;
    return {};
}

// Swaps whole profiles, so the default flag travels with its row. Row 0 and rows outside the list
// return false.
bool TProfileList::moveUp(int row) {
    if (row <= 0 || row >= int(rows_.size())) return false;
    std::swap(rows_[std::size_t(row)], rows_[std::size_t(row - 1)]);
    return true;
}

// Moving row 1 down is moving row 2 up. For the last row, row + 1 equals the size and moveUp
// refuses it.
bool TProfileList::moveDown(int row) { return row >= 0 && moveUp(row + 1); }

void TProfileList::moveRows(std::vector<int> selected, int beforeRow) {
    // Sorted for the binary_search below; the moved rows keep their order in the list, not the
    // order of selection.
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    std::vector<TTranscodeProfile> moved, rest;
    int insertAt = -1;
    for (int i = 0; i < int(rows_.size()); ++i) {
        // Counts only the unselected rows ahead of the target. With A B C D, row 0 selected and
        // beforeRow 2, rest holds just B here, so insertAt is 1 and the result is B A C D.
        if (i == beforeRow && insertAt < 0) insertAt = int(rest.size());
        (std::binary_search(selected.begin(), selected.end(), i) ? moved : rest).push_back(rows_[std::size_t(i)]);
    }
    // A negative target, or one past the last row, puts the moved rows at the end.
    if (insertAt < 0 || beforeRow < 0) insertAt = int(rest.size());
    rest.insert(rest.begin() + insertAt, moved.begin(), moved.end());
    rows_ = std::move(rest);
}

}  // namespace mosaro
