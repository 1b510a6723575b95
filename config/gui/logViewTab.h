#pragma once
// The Log tab: the log files of one folder in a drop-down, the chosen
// file's entries newest first, a minimum level and a text filter.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "logFileReader.h"

class QComboBox;
class QLineEdit;
class QTableView;
class QTimer;

namespace mosaro {

class IPrompter;
class TLogTableModel;

class TLogViewTab : public QWidget {
    Q_OBJECT
public:
    // openPath shows a file or folder with the desktop's programs.
    TLogViewTab(IPrompter& prompter, std::function<void(const std::string&)> openPath, QWidget* parent = nullptr);

    // The folder whose log files are listed (with "/"); the program's own
    // log folder, for Explore.
    void setFolders(const std::string& logFolder, const std::string& ownLogFolder);
    // Re-lists the files, selects the newest and loads it.
    void refresh();
    void setFilterText(const std::string& text);
    void setMinimumLevel(TLogLevel level);
    void copySelection() const;
    void clearLogs();
    int filterDelayMs() const { return 1000; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QWidget* buildToolbar();
    void refreshFiles();
    void loadFile();
    std::string currentFile() const;

    IPrompter& prompter_;
    std::function<void(const std::string&)> openPath_;
    std::string folder_;
    std::string ownFolder_;
    std::vector<TLogFile> files_;
    TLogFilter filter_;
    QComboBox* fileCombo_ = nullptr;
    QLineEdit* filterEdit_ = nullptr;
    QTableView* view_ = nullptr;
    TLogTableModel* model_ = nullptr;
    QTimer* filterTimer_ = nullptr;
};

}  // namespace mosaro
