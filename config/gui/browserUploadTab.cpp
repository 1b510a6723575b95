/*
 * Shows the upload settings and lets the user change them, reporting each accepted profile action
 * through changed(). profiles_ holds the profile rows and their rules, while list_ is just a
 * picture of it that showRows() rebuilds after an action. showing_ is true while code fills the
 * widgets, so that their signals are not taken for user input. Dialogs, messages and the opening
 * of paths go through the objects and functions given to the constructor.
 */
#include "browserUploadTab.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "prompter.h"
#include "uiText.h"
#include "widgetKit.h"

namespace mosaro {

// The error_code overload keeps a bad path from throwing. A folder that is missing or unreadable
// gives an empty start, which leaves the choice to the dialog. A cancelled dialog returns an empty
// string, passed on as nullopt.
std::optional<std::string> chooseFolderWithDialog(QWidget* owner, const std::string& initial) {
    std::error_code ec;
    const QString start = std::filesystem::is_directory(initial, ec) ? toQt(initial) : QString();
    const QString chosen =
        QFileDialog::getExistingDirectory(owner, "Browse to select a folder", start, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return std::nullopt;
    return fromQt(chosen);
}

TBrowserUploadTab::TBrowserUploadTab(IPrompter& prompter, TFolderChooser chooseFolder, TProfileEditor profileEditor,
                                     std::function<void(const std::string&)> openPath, QWidget* parent)
    : QWidget(parent),
      prompter_(prompter),
      chooseFolder_(std::move(chooseFolder)),
      editProfile_(std::move(profileEditor)),
      openPath_(std::move(openPath)) {
    setObjectName("tsBrowserUpload");
    auto* column = new QVBoxLayout(this);
    enabled_ = checkBox("cbBrowserEnabled", "Enabled");
    // The dependent controls follow the box in any case, but changed() is held back while
    // showSettings() sets it.
    connect(enabled_, &QCheckBox::toggled, this, [this] {
        enableUploadControls();
        if (!showing_) emit changed();
    });
    column->addWidget(enabled_);
    auto* form = new QFormLayout;
    auto* folder = lineEdit("edBrowserUploadFolder");
    auto* browse = folder->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    browse->setObjectName("BrowseUploadFolder");
    connect(browse, &QAction::triggered, this, [this, folder] {
        // A cancelled choice leaves the text alone and emits nothing.
        if (auto chosen = chooseFolder_(this, fromQt(folder->text()))) {
            folder->setText(toQt(*chosen));
            emit changed();
        }
    });
    auto* open = button("btnBrowserOpen", "Open");
    connect(open, &QPushButton::clicked, this, [this, folder] { openPath_(fromQt(folder->text())); });
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(open);
    form->addRow("Upload Folder", folderRow);
    auto* security = named(new QComboBox, "cbBrowserSecurityModel");
    security->addItems({"Anonymous", "Integrated"});
    form->addRow("Security Model", security);
    column->addLayout(form);

    auto* group = named(new QGroupBox("Profile Settings"), "gbProfiles");
    auto* groupColumn = new QVBoxLayout(group);
    list_ = named(new QTreeWidget, "lvTranscode");
    list_->setHeaderLabels({"Enabled", "Name", "Parameters"});
    list_->setRootIsDecorated(false);
    list_->setColumnWidth(0, 60);
    list_->setColumnWidth(1, 140);
    list_->setColumnWidth(2, 300);
    // Setting flags, check states and fonts from code raises this signal too, hence the showing_
    // test. The row is found first because showRows() deletes the items. The rebuild also restores
    // the tick when setEnabled() refuses to disable the default profile.
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (showing_ || column != 0) return;
        const int row = list_->indexOfTopLevelItem(item);
        report(profiles_.setEnabled(row, item->checkState(0) == Qt::Checked));
        showRows(row);
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { editProfile(list_->indexOfTopLevelItem(item)); });
    groupColumn->addWidget(list_);
    groupColumn->addWidget(buildProfileButtons());
    column->addWidget(group, 1);
}

// The connections address the buttons by position, so the order of captions and the indexes 0 to 5
// below must change together. Without a selected row the handlers receive -1, which the called
// methods ignore.
QWidget* TBrowserUploadTab::buildProfileButtons() {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    const std::pair<const char*, const char*> captions[] = {
        {"btnAddProfile", "Add"},         {"btnEditProfile", "Edit"},  {"btnRemoveProfile", "Remove"},
        {"btnDefaultProfile", "Default"}, {"btnProfileUp", "Move Up"}, {"btnProfileDown", "Move Down"}};
    std::vector<QPushButton*> buttons;
    for (const auto& [name, caption] : captions) {
        buttons.push_back(button(name, caption));
        row->addWidget(buttons.back());
    }
    connect(buttons[0], &QPushButton::clicked, this, &TBrowserUploadTab::addProfile);
    connect(buttons[1], &QPushButton::clicked, this, [this] { editProfile(selectedRow()); });
    connect(buttons[2], &QPushButton::clicked, this, [this] { removeProfile(selectedRow()); });
    connect(buttons[3], &QPushButton::clicked, this, [this] { makeDefault(selectedRow()); });
    connect(buttons[4], &QPushButton::clicked, this, [this] { move(selectedRow(), true); });
    connect(buttons[5], &QPushButton::clicked, this, [this] { move(selectedRow(), false); });
    row->addStretch();
    return box;
}

// showing_ covers the check box as well as the list, so loading settings does not emit changed().
void TBrowserUploadTab::showSettings(const TUploadSettings& settings) {
    showing_ = true;
    enabled_->setChecked(settings.enableUpload);
    profiles_ = TProfileList(settings.profiles);
    showRows(-1);
    showing_ = false;
    // Called explicitly because toggled() is not emitted when the box already had the loaded
    // value.
    enableUploadControls();
}

TUploadSettings TBrowserUploadTab::settings() const { return {enabled_->isChecked(), profiles_.rows()}; }

// Rebuilds the list from profiles_ and selects the given row; -1 or a row past the end leaves no
// selection. The previous showing_ is restored rather than cleared, because showSettings() calls
// this while its own guard is still needed.
void TBrowserUploadTab::showRows(int selected) {
    const bool wasShowing = showing_;
    showing_ = true;
    list_->clear();
    for (const TTranscodeProfile& p : profiles_.rows()) {
        auto* item = new QTreeWidgetItem(list_, {"", toQt(p.name), toQt(p.params)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, p.enabled ? Qt::Checked : Qt::Unchecked);
        QFont font = item->font(1);
        // The default profile is told apart by bold text in the name and parameter columns.
        font.setBold(p.isDefault);
        for (int c = 1; c < 3; ++c) item->setFont(c, font);
    }
    if (selected >= 0 && selected < list_->topLevelItemCount()) list_->setCurrentItem(list_->topLevelItem(selected));
    showing_ = wasShowing;
}

int TBrowserUploadTab::selectedRow() const {
    QTreeWidgetItem* item = list_->currentItem();
    return item ? list_->indexOfTopLevelItem(item) : -1;
}

void TBrowserUploadTab::enableUploadControls() {
    const bool on = enabled_->isChecked();
    // Disabling the group box also disables the profile list and buttons inside it, so they need
    // no entry here.
    for (const char* name : {"edBrowserUploadFolder", "btnBrowserOpen", "cbBrowserSecurityModel", "gbProfiles"})
        if (auto* w = findChild<QWidget*>(name)) w->setEnabled(on);
}

// An outcome with information but no error still counts as done and emits changed(); a refused
// action just shows its error.
void TBrowserUploadTab::report(const TProfileOutcome& outcome) {
    if (!outcome.error.empty()) prompter_.error(outcome.error);
    if (!outcome.information.empty()) prompter_.information(outcome.information);
    if (outcome.done()) emit changed();
}

// saveProfile() with -1 puts the new profile at the top, which is why row 0 is selected
// afterwards.
void TBrowserUploadTab::addProfile() {
    TProfileEdit edit;
    if (editProfile_(this, "Add", edit)) report(profiles_.saveProfile(-1, edit));
    showRows(0);
}

void TBrowserUploadTab::editProfile(int row) {
    if (row < 0 || row >= int(profiles_.rows().size())) return;
    const TTranscodeProfile& p = profiles_.rows()[std::size_t(row)];
    // The edit holds copies, so the dialog cannot alter the stored row. The parameters go in as a
    // single line, which comes back unchanged when the lines are joined with blanks.
    TProfileEdit edit{p.name, {p.params}, p.enabled, p.isDefault};
    if (editProfile_(this, "Edit", edit)) report(profiles_.saveProfile(row, edit));
    showRows(row);
}

// The question comes before the rules are checked, so refusing to remove the default profile
// happens after the user has agreed.
void TBrowserUploadTab::removeProfile(int row) {
    if (row < 0 || !prompter_.confirm("Are you sure you wish to delete this profile?")) return;
    report(profiles_.remove(row));
    // Selects the row that moved into the gap, or the new last one. Removing row 2 of 3 leaves two
    // rows, and min(2, 1) selects row 1. After a refusal the count is unchanged and the same row
    // stays selected.
    showRows(std::min(row, int(profiles_.rows().size()) - 1));
}

void TBrowserUploadTab::makeDefault(int row) {
    if (row < 0) return;
    report(profiles_.makeDefault(row));
    showRows(row);
}

// A move that the list turns down returns false and changes nothing. Otherwise the selection
// follows the profile, so repeated clicks keep moving the same one: row 3 moved up is selected as
// row 2. changed() is emitted directly, as there is no outcome for report().
void TBrowserUploadTab::move(int row, bool up) {
    if (row < 0 || !(up ? profiles_.moveUp(row) : profiles_.moveDown(row))) return;
    showRows(up ? row - 1 : row + 1);
    list_->setFocus();
    emit changed();
}

}  // namespace mosaro
