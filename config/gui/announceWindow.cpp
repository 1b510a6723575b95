/*
 * Lets the user edit a list of announce entries in memory and write it back as a whole. load()
 * fills model_ from the settings folder, editEntry() and removeEntry() change the model alone, and
 * save() hands all its entries to saveAnnounceEntries(). The Save button is off after a load or a
 * successful save and is switched on by the editing methods. Field editing goes through the
 * replaceable editor_, and messages and questions go through prompter_.
 */
#include "announceWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "announceTableModel.h"
#include "logHandler.h"
#include "prompter.h"
#include "uiText.h"
#include "widgetKit.h"

namespace mosaro {
namespace {

void logFinest(const std::string& text) {
    if (hasLog()) getLog().finest(text);
}

// Works on its own copy of the fields, which the widgets update as the user types. The caller's
// fields stay untouched until it fetches the copy through fields() after an accepted dialog.
class TAnnounceEntryDialog : public QDialog {
public:
    TAnnounceEntryDialog(const QString& caption, const TAnnounceFields& fields, QWidget* parent)
        : QDialog(parent), fields_(fields) {
        setObjectName("frmEditAdvancedAnnounce");
        setWindowTitle(caption);
        auto* form = new QFormLayout(this);
        // Each row ties a caption to a member of fields_. The array dies with the constructor, but
        // its pointers lead into the dialog itself and stay valid for the handlers below.
        std::pair<const char*, std::string*> rows[] = {{"Name", &fields_.name},
                                                       {"Type", &fields_.type},
                                                       {"Address", &fields_.address},
                                                       {"Username", &fields_.username},
                                                       {"Password", &fields_.password},
                                                       {"URL", &fields_.url},
                                                       {"Default Folder", &fields_.defaultFolder},
                                                       {"Show Folders", &fields_.showFolders},
                                                       {"Default", &fields_.defaultValue},
                                                       {"Want XML", &fields_.wantXML}};
        auto* buttons = new QDialogButtonBox;
        save_ = named(buttons->addButton("&Save", QDialogButtonBox::AcceptRole), "btnSave");
        named(buttons->addButton("&Close", QDialogButtonBox::RejectRole), "btnClose");
        for (auto& [caption, value] : rows) {
            QLineEdit* edit = lineEdit(caption);
            // The password row is recognised by its target pointer, so changing the caption does
            // not reveal the text.
            if (value == &fields_.password) edit->setEchoMode(QLineEdit::Password);
            edit->setText(toQt(*value));
            // Connected after setText(), so the initial filling does not run the handler; the
            // starting state of Save is set separately below. target copies the pointer because
            // value refers to an element of the local array.
            connect(edit, &QLineEdit::textChanged, this, [this, edit, target = value] {
                *target = fromQt(edit->text());
                save_->setEnabled(announceFieldsComplete(fields_));
            });
            form->addRow(caption, edit);
        }
        auto* enabled = checkBox("chkEnabled", "Enabled");
        enabled->setChecked(fields_.enabled);
        connect(enabled, &QCheckBox::toggled, this, [this](bool on) { fields_.enabled = on; });
        form->addRow(enabled);
        form->addRow(buttons);
        save_->setEnabled(announceFieldsComplete(fields_));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }
    const TAnnounceFields& fields() const { return fields_; }

private:
    TAnnounceFields fields_;
    QPushButton* save_ = nullptr;
};

}  // namespace

// The returned function writes to fields after Save alone; closing the dialog returns false and
// leaves them as they were.
TAnnounceEditor announceEntryDialog() {
    return [](QWidget* owner, const QString& caption, TAnnounceFields& fields) {
        TAnnounceEntryDialog dialog(caption, fields, owner);
        if (dialog.exec() != QDialog::Accepted) return false;
        fields = dialog.fields();
        return true;
    };
}

// An empty editor is replaced by announceEntryDialog(), so editor_ can be called without a check.
// The list is loaded at the end, once model_ and save_ exist, because load() uses both.
TAnnounceWindow::TAnnounceWindow(IPrompter& prompter, std::string settingsFolder, std::optional<std::string> key,
                                 TAnnounceEditor editor, QWidget* parent)
    : QDialog(parent),
      prompter_(prompter),
      folder_(std::move(settingsFolder)),
      key_(std::move(key)),
      editor_(editor ? std::move(editor) : announceEntryDialog()) {
    setObjectName("FrmAdvancedAnnounce");
    setWindowTitle("Advanced Announcement");
    resize(760, 360);
    auto* column = new QVBoxLayout(this);
    model_ = new TAnnounceTableModel(this);
    view_ = named(new QTableView, "lvAnnounce");
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(16);
    // A width of 0 or less leaves the column at the view's default width.
    for (int c = 0; c < TAnnounceTableModel::kColumnCount; ++c)
        if (TAnnounceTableModel::kColumnWidths[c] > 0) view_->setColumnWidth(c, TAnnounceTableModel::kColumnWidths[c]);
    auto* add = named(new QAction("&Add", this), "AddAction");
    auto* edit = named(new QAction("&Edit", this), "EditAction");
    auto* remove = named(new QAction("&Remove", this), "RemoveAction");
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    // The same actions serve the context menu and the buttons below, so both ways run the same
    // handlers.
    view_->addActions({add, edit, separator, remove});
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(add, &QAction::triggered, this, [this] { editEntry(-1); });
    connect(edit, &QAction::triggered, this, [this] { editEntry(selectedRow()); });
    connect(remove, &QAction::triggered, this, [this] { removeEntry(selectedRow()); });
    connect(view_, &QTableView::doubleClicked, this, [this] { editEntry(selectedRow()); });
    column->addWidget(view_, 1);
    auto* buttons = new QHBoxLayout;
    // The button takes its object name from the action: "AddAction" gives "AddButton".
    for (QAction* a : {add, edit, remove})
        buttons->addWidget(actionButton(a, a->objectName().replace("Action", "Button").toLatin1().constData()));
    buttons->addStretch();
    save_ = button("btnSave", "&Save");
    auto* close = button("btnClose", "&Close");
    connect(save_, &QPushButton::clicked, this, &TAnnounceWindow::save);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(save_);
    buttons->addWidget(close);
    column->addLayout(buttons);
    load();
}

// Reading again here drops edits that were left unsaved when the window was last closed.
void TAnnounceWindow::showEvent(QShowEvent* event) {
    load();
    QDialog::showEvent(event);
}

// Problems do not stop the load: they are joined, one per line, into a single message, and the
// entries that were returned are still shown. Save goes off because the list now matches what was
// read.
void TAnnounceWindow::load() {
    TAnnounceList list = loadAnnounceEntries(folder_);
    if (!list.problems.empty()) {
        std::string text;
        for (const std::string& p : list.problems) text += (text.empty() ? "" : "\r\n") + p;
        prompter_.error(text);
    }
    model_->setEntries(std::move(list.entries));
    save_->setEnabled(false);
}

// The view allows a single selected row, so the first one is the selection. Without a selection
// the result is -1, which editEntry() takes as a new entry and removeEntry() ignores.
int TAnnounceWindow::selectedRow() const {
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// An index outside the list means a new entry and is passed on to putEntry() as -1. key_ is used
// both to read the fields of an existing entry and to build the stored one, so the two calls have
// to keep using the same key.
void TAnnounceWindow::editEntry(int index) {
    const bool isNew = index < 0 || index >= int(model_->entries().size());
    TAnnounceFields fields = isNew ? TAnnounceFields{} : announceFieldsOf(model_->entries()[std::size_t(index)], key_);
    const bool saved = editor_(this, isNew ? "Add Advanced Announcement" : "Edit Advanced Announcement", fields);
    if (saved) {
        try {
            // The entry is built before the model is touched, so when makeAnnounceEntry() throws,
            // the list keeps its old row and the user sees the message.
            model_->putEntry(isNew ? -1 : index, makeAnnounceEntry(fields, key_));
        } catch (const std::exception& e) {
            prompter_.error(e.what());
        }
    }
    save_->setEnabled(true);
}

// A negative index returns before the question is asked. Any other index must be below the number
// of entries, as it is used directly for the name in the log, which is read before the row
// disappears.
void TAnnounceWindow::removeEntry(int index) {
    if (index < 0 || !prompter_.confirm("Are you sure you wish to remove this entry?")) return;
    logFinest("AdvancedAnnounce delete entry " + model_->entries()[std::size_t(index)].name);
    model_->removeEntry(index);
    save_->setEnabled(true);
}

// On failure the message is shown, false is returned and the Save button keeps its state, so the
// user can try again. The window stays open in both cases.
bool TAnnounceWindow::save() {
    logFinest("AdvancedAnnounce Save");
    try {
        saveAnnounceEntries(folder_, model_->entries());
    } catch (const std::exception& e) {
        prompter_.error(e.what());
        return false;
    }
    logFinest("AdvancedAnnounce New PP file created");
    save_->setEnabled(false);
    return true;
}

}  // namespace mosaro
