#pragma once
// The Browser Upload tab: whether upload is offered, its folder and
// security model, and the transcode profile list with its actions.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "uploadSettings.h"

class QCheckBox;
class QTreeWidget;

namespace mosaro {

class IPrompter;

// Asks for a folder, starting at initial when it exists; none when cancelled.
using TFolderChooser = std::function<std::optional<std::string>(QWidget* owner, const std::string& initial)>;
std::optional<std::string> chooseFolderWithDialog(QWidget* owner, const std::string& initial);

// Edits a profile in the profile dialog; false when cancelled.
using TProfileEditor = std::function<bool(QWidget* owner, const QString& caption, TProfileEdit& edit)>;

class TBrowserUploadTab : public QWidget {
    Q_OBJECT
public:
    TBrowserUploadTab(IPrompter& prompter, TFolderChooser chooseFolder, TProfileEditor profileEditor,
                      std::function<void(const std::string&)> openPath, QWidget* parent = nullptr);

    void showSettings(const TUploadSettings& settings);
    TUploadSettings settings() const;

    void addProfile();
    void editProfile(int row);
    void removeProfile(int row);
    void makeDefault(int row);
    void move(int row, bool up);

signals:
    void changed();

private:
    QWidget* buildProfileButtons();
    void showRows(int selected);
    int selectedRow() const;
    void enableUploadControls();
    void report(const TProfileOutcome& outcome);

    IPrompter& prompter_;
    TFolderChooser chooseFolder_;
    TProfileEditor editProfile_;
    std::function<void(const std::string&)> openPath_;
    TProfileList profiles_;
    QCheckBox* enabled_ = nullptr;
    QTreeWidget* list_ = nullptr;
    bool showing_ = false;
};

}  // namespace mosaro
