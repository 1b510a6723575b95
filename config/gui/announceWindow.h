#pragma once
// The "Advanced Announcement" window: the announce entries of the settings
// folder, edited in a list and written by its own Save.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "announceEntries.h"

class QPushButton;
class QTableView;

namespace mosaro {

class IPrompter;
class TAnnounceTableModel;

// Edits the entry's fields in the entry dialog; false when closed unsaved.
using TAnnounceEditor = std::function<bool(QWidget* owner, const QString& caption, TAnnounceFields& fields)>;

class TAnnounceWindow : public QDialog {
    Q_OBJECT
public:
    // key: the settings key the passwords are encrypted with.
    TAnnounceWindow(IPrompter& prompter, std::string settingsFolder, std::optional<std::string> key,
                    TAnnounceEditor editor, QWidget* parent = nullptr);

    // Reads the file again (showing the window does too).
    void load();
    void editEntry(int index);  // -1: a new entry
    void removeEntry(int index);
    bool save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    int selectedRow() const;
    IPrompter& prompter_;
    std::string folder_;
    std::optional<std::string> key_;
    TAnnounceEditor editor_;
    TAnnounceTableModel* model_;
    QTableView* view_;
    QPushButton* save_;
};

// The entry dialog as the window's default editor.
TAnnounceEditor announceEntryDialog();

}  // namespace mosaro
