#pragma once
// Browser upload: `_skins/settings.json` under the library root, which the
// service hands to the upload page as it is: whether upload is offered and
// the transcode profiles, one of them the default.
#include <string>
#include <vector>

namespace mosaro {

struct TTranscodeProfile {
    bool enabled = true;
    std::string name;
    std::string params;
    bool isDefault = false;
};

struct TUploadSettings {
    bool enableUpload = false;
    std::vector<TTranscodeProfile> profiles;
};

inline constexpr const char* kNativeProfileName = "Native (no conversion)";

// vrxRoot (with its trailing "/") + "_skins/settings.json".
std::string uploadSettingsPath(const std::string& vrxRoot);

// The file's lines (CR LF): the "Default" marker member first when a row is
// the default, then one member per profile in list order; names and params
// escaped.
std::string uploadSettingsText(const TUploadSettings& settings);
// Members match in any case; the member "Default" (exact) is the marker,
// and the first profile whose params equal it is the default. No profile
// gives the single native row. Raises Exception for text that is no JSON
// object.
TUploadSettings parseUploadSettings(const std::string& text);

struct TUploadSettingsRead {
    TUploadSettings settings;
    std::string problem;  // a file that does not parse: why; the defaults are shown
};
// A missing or blank file gives the defaults (upload off, the native row).
TUploadSettingsRead readUploadSettings(const std::string& path);
// Replaces the file atomically (folders created); IOException on failure.
void writeUploadSettings(const std::string& path, const TUploadSettings& settings);

// What the profile dialog holds.
struct TProfileEdit {
    std::string name;
    std::vector<std::string> paramLines;  // joined with one blank
    bool enabled = true;
    bool isDefault = false;
};

// The result of an action on the list: an error refuses it, an information
// accompanies a done one.
struct TProfileOutcome {
    std::string error;
    std::string information;
    bool done() const { return error.empty(); }
};

// The profile dialog's check boxes: checking Default also checks Enabled;
// Enabled cannot be unchecked while Default is checked (it stays checked).
TProfileOutcome checkProfileDefault(TProfileEdit& edit, bool checked);
TProfileOutcome checkProfileEnabled(TProfileEdit& edit, bool checked);

// The Browser Upload tab's profile list and its rules: exactly one default
// row, which cannot be disabled, removed or cleared.
class TProfileList {
public:
    explicit TProfileList(std::vector<TTranscodeProfile> rows = {}) : rows_(std::move(rows)) {}
    const std::vector<TTranscodeProfile>& rows() const { return rows_; }
    int defaultRow() const;

    // editedRow -1 adds a row at the top.
    TProfileOutcome saveProfile(int editedRow, const TProfileEdit& edit);
    TProfileOutcome remove(int row);
    TProfileOutcome makeDefault(int row);
    // Unchecking the default row is refused and it stays checked.
    TProfileOutcome setEnabled(int row, bool enabled);
    bool moveUp(int row);
    bool moveDown(int row);
    // A drop: the selected rows, in list order, go before the row under the
    // mouse (-1: the end).
    void moveRows(std::vector<int> selected, int beforeRow);

private:
    std::vector<TTranscodeProfile> rows_;
};

}  // namespace mosaro
