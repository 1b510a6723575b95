#include "logViewTab.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "jqFormat.h"
#include "logTableModel.h"
#include "prompter.h"
#include "uiText.h"
#include "waitCursor.h"
#include "widgetKit.h"

namespace mosaro {
namespace {

// Rows in the colour of their level.
class TLevelColourDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        QColor colour;
        if (index.data(TLogTableModel::SystemRole).toBool())
            colour = Qt::darkGreen;
        else if (const auto level = TLogLevel(index.data(TLogTableModel::LevelRole).toInt());
                 level == TLogLevel::WARNING)
            colour = QColor(128, 0, 0);
        else if (level == TLogLevel::SEVERE || level == TLogLevel::FATAL)
            colour = Qt::red;
        if (colour.isValid()) option->palette.setColor(QPalette::Text, colour);
    }
};

std::string absoluteFolder(const std::string& folder) {
    std::error_code ec;
    const auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
    return path.string();
}

}  // namespace

TLogViewTab::TLogViewTab(IPrompter& prompter, std::function<void(const std::string&)> openPath, QWidget* parent)
    : QWidget(parent), prompter_(prompter), openPath_(std::move(openPath)) {
    setObjectName("tsLog");
    auto* column = new QVBoxLayout(this);
    column->addWidget(buildToolbar());
    model_ = new TLogTableModel(this);
    view_ = named(new QTableView, "LogView");
    view_->setModel(model_);
    view_->setItemDelegate(new TLevelColourDelegate(view_));
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(16);
    view_->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < TLogTableModel::ColumnCount; ++c) view_->setColumnWidth(c, TLogTableModel::kColumnWidths[c]);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    auto* copy = new QShortcut(
        QKeySequence::Copy, view_, [this] { copySelection(); }, Qt::WidgetShortcut);
    copy->setObjectName("CopyShortcut");
    column->addWidget(view_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* clear = button("btnClearLogs", "Clear &Logs");
    connect(clear, &QPushButton::clicked, this, &TLogViewTab::clearLogs);
    bottom->addWidget(clear);
    column->addLayout(bottom);
}

QWidget* TLogViewTab::buildToolbar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    fileCombo_ = named(new QComboBox, "cbLog");
    fileCombo_->setMinimumContentsLength(24);
    connect(fileCombo_, &QComboBox::activated, this, [this] { loadFile(); });
    row->addWidget(fileCombo_, 1);
    auto* open = button("btnOpen", "&Open");
    connect(open, &QPushButton::clicked, this, [this] {
        if (const std::string file = currentFile(); !file.empty()) openPath_(file);
    });
    auto* explore = button("btnExplore", "&Explore");
    connect(explore, &QPushButton::clicked, this, [this] { openPath_(absoluteFolder(ownFolder_ + "../")); });
    auto* refreshButton = button("btnUpdate", "&Refresh");
    connect(refreshButton, &QPushButton::clicked, this, &TLogViewTab::refresh);
    filterEdit_ = lineEdit("edFilter");
    auto* label = new QLabel("&Filter:");
    label->setBuddy(filterEdit_);
    filterTimer_ = named(new QTimer(this), "FilterTimer");
    filterTimer_->setSingleShot(true);
    filterTimer_->setInterval(filterDelayMs());
    connect(filterEdit_, &QLineEdit::textEdited, filterTimer_, qOverload<>(&QTimer::start));
    connect(filterTimer_, &QTimer::timeout, this, [this] { setFilterText(fromQt(filterEdit_->text())); });
    auto* clearFilter = button("btnClearFilter", "Clear &Filter");
    connect(clearFilter, &QPushButton::clicked, this, [this] {
        filterEdit_->clear();
        setFilterText("");
    });
    for (QWidget* w : std::initializer_list<QWidget*>{open, explore, refreshButton, label, filterEdit_, clearFilter})
        row->addWidget(w);
    return bar;
}

void TLogViewTab::setFolders(const std::string& logFolder, const std::string& ownLogFolder) {
    folder_ = logFolder;
    ownFolder_ = ownLogFolder;
}

void TLogViewTab::refresh() {
    TWaitCursor wait;
    refreshFiles();
    loadFile();
}

void TLogViewTab::refreshFiles() {
    if (folder_.empty()) return;
    const QString remembered = fileCombo_->currentIndex() > 0 ? fileCombo_->currentText() : QString();
    fileCombo_->clear();
    files_ = listLogFiles(folder_);
    for (const TLogFile& file : files_) fileCombo_->addItem(toQt(file.name));
    const int again = remembered.isEmpty() ? -1 : fileCombo_->findText(remembered);
    fileCombo_->setCurrentIndex(again >= 0 ? again : 0);
}

std::string TLogViewTab::currentFile() const {
    const int index = fileCombo_->currentIndex();
    if (index >= 0 && index < int(files_.size())) return files_[std::size_t(index)].path;
    return files_.empty() ? std::string() : files_.front().path;
}

void TLogViewTab::loadFile() {
    const std::string file = currentFile();
    if (file.empty()) {
        model_->setEntries({});
        return;
    }
    TWaitCursor wait;
    model_->load(file, filter_);
}

void TLogViewTab::setFilterText(const std::string& text) {
    filterTimer_->stop();
    filter_.text = text;
    loadFile();
}

void TLogViewTab::setMinimumLevel(TLogLevel level) {
    filter_.minimum = level;
    loadFile();
}

void TLogViewTab::copySelection() const {
    QList<int> rows;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows()) rows.push_back(index.row());
    if (rows.isEmpty()) return;
    std::sort(rows.begin(), rows.end());
    QApplication::clipboard()->setText(model_->copyText(rows));
}

void TLogViewTab::contextMenuEvent(QContextMenuEvent* event) {
    if (!view_->geometry().contains(event->pos())) return;
    QMenu menu(this);
    for (int l = int(TLogLevel::ALL); l <= int(TLogLevel::NONE); ++l) {
        const auto level = TLogLevel(l);
        QAction* item =
            menu.addAction(toQt(logLevelMenuCaption(level)), this, [this, level] { setMinimumLevel(level); });
        item->setCheckable(true);
        item->setChecked(level == filter_.minimum);
        item->setEnabled(level != TLogLevel::NONE);
    }
    menu.addSeparator();
    menu.addAction("Copy", QKeySequence::Copy, this, [this] { copySelection(); });
    menu.exec(event->globalPos());
}

void TLogViewTab::clearLogs() {
    if (!prompter_.confirm(jqFormat("Clearing logs permanently deletes all inactive log files from the following "
                                    "folder:\r\n\r\n%s\r\n\r\nAre you sure you wish to continue? This action "
                                    "cannot be undone.",
                                    folder_)))
        return;
    clearLogFiles(files_);
    refresh();
    if (hasLog()) getLog().statusFmt("Cleared logs from %s", folder_);
}

}  // namespace mosaro
