// The main window's actions beyond plain field edits: the Advanced tab,
// tab changes, the services and the manual poll.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "advancedGridModel.h"
#include "announceWindow.h"
#include "configWindow.h"
#include "configWindowSetup.h"
#include "formBinding.h"
#include "gridDelegate.h"
#include "logHandler.h"
#include "logViewTab.h"
#include "prompter.h"
#include "revErerController.h"
#include "serviceWaitDialog.h"
#include "settingsKey.h"
#include "uiText.h"
#include "vrxSettings.h"
#include "widgetKit.h"

namespace mosaro {
namespace {

// Does nothing when no log has been set up, so callers need not check.
void logFinest(const char* text) {
    if (hasLog()) getLog().finest(text);
}

}  // namespace

// Creates the page without a parent; addTab in buildTabs takes it over. The window owns the grid
// model, because a view does not take ownership of its model.
QWidget* TConfigWindow::buildAdvancedTab() {
    advanced_ = named(new QWidget, "tsAdvanced");
    auto* column = new QVBoxLayout(advanced_);
    auto* levelRow = new QHBoxLayout;
    auto* level = named(new QComboBox, "cbLogLevel");
    for (const char* item : kLogLevelComboItems) level->addItem(item);
    levelRow->addWidget(new QLabel("Log level:"));
    levelRow->addWidget(level);
    levelRow->addStretch();
    column->addLayout(levelRow);
    grid_ = new TAdvancedGridModel(this);
    gridView_ = named(new QTableView, "Grid");
    gridView_->setModel(grid_);
    // The view does not own its delegate either, so the view is passed as parent to have it
    // deleted along with it.
    gridView_->setItemDelegate(new TGridDelegate(gridView_));
    gridView_->verticalHeader()->hide();
    gridView_->verticalHeader()->setDefaultSectionSize(TAdvancedGridModel::kRowHeight);
    gridView_->horizontalHeader()->setDefaultSectionSize(TAdvancedGridModel::kColumnWidth);
    gridView_->horizontalHeader()->setStretchLastSection(true);
    gridView_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    column->addWidget(gridView_, 1);
    auto* path = named(new QLabel, "lblConfigPath");
    path->setText(toQt(context_.settings.getConfigFileName()));
    path->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(path, &QLabel::customContextMenuRequested, this, [path](const QPoint& at) {
        QMenu menu;
        menu.addAction("&Copy Path", [path] { QApplication::clipboard()->setText(path->text()); });
        menu.exec(path->mapToGlobal(at));
    });
    column->addWidget(path);
    connect(grid_, &TAdvancedGridModel::edited, this, &TConfigWindow::itemChange);
    // activated fires when the user picks an entry, not when code sets one, so filling the combo
    // does not come back here. The model is changed before fillGrid, which reads the grid and the
    // combo from it again.
    connect(level, &QComboBox::activated, this, [this, level] {
        if (loading_) return;
        changeLogLevel(context_.settings, fromQt(level->currentText()));
        fillGrid();
        setModified(true);
    });
    return advanced_;
}

void TConfigWindow::fillGrid() {
    if (hasLog()) getLog().fine("Populating advanced tab grid");
    grid_->fill(context_.settings);
    auto* level = findChild<QComboBox*>("cbLogLevel");
    // Blocks the combo's signals while its text is set from the model. In a combo that is not
    // editable, a level missing from the list leaves the current choice in place.
    const QSignalBlocker quiet(level);
    level->setCurrentText(toQt(context_.settings.getLogLevel()));
}

// Leaving a tab hands its edits to the model so the next tab shows them.
void TConfigWindow::tabChanged(int index) {
    // The signal arrives after the switch, so activeTab_ still names the tab being left. It is
    // updated at the end, once the hand-over has worked.
    QWidget* left = tabs_->widget(activeTab_);
    QWidget* entered = tabs_->widget(index);
    if (left == advanced_ && entered != advanced_) {
        try {
            grid_->store(context_.settings);
        } catch (const std::exception& e) {
            context_.prompter.error(e.what());
            // A grid that cannot be stored sends the user back to it. Blocking the signals keeps
            // this switch from running tabChanged again, and activeTab_ is still right because it
            // was not changed.
            const QSignalBlocker quiet(tabs_);
            tabs_->setCurrentIndex(activeTab_);
            return;
        }
        // The move to another tab is no edit and no save, so the flag is kept across the reload: a
        // window with unsaved changes still has them afterwards.
        const bool wasModified = modified_;
        loadControls(false);
        setModified(wasModified);
    } else if (entered == advanced_ && left != advanced_) {
        // storeForm may itself switch to the tab of the refused field, which runs tabChanged once
        // more and updates activeTab_. Going from tab 4 to Advanced with a bad field on tab 0, the
        // inner call sets activeTab_ to 0, and the switch below then stays on tab 0 instead of
        // returning to 4.
        if (!storeForm()) {
            const QSignalBlocker quiet(tabs_);
            tabs_->setCurrentIndex(activeTab_);
            return;
        }
        fillGrid();
    }
    activeTab_ = tabs_->currentIndex();
    if (entered == log_) log_->refresh();
    refreshServiceButtons();
}

void TConfigWindow::connectGeneralTab() {
    connect(findChild<QPushButton*>("btnCheckServerPort"), &QPushButton::clicked, this, [this] {
        // The message is built from the port now in the field, the port last loaded or stored, and
        // whether Start is enabled, which refreshServiceButtons decides. The typed port need not
        // have been saved.
        const int entered = findChild<QSpinBox*>("edServerPort")->value();
        const bool startEnabled = findChild<QPushButton*>("btnStart")->isEnabled();
        context_.prompter.information(portTestMessage(entered, shown_.serverPort, startEnabled));
    });
    connect(findChild<QPushButton*>("btnStart"), &QPushButton::clicked, this,
            [this] { controlServices(TServiceControlMode::start); });
    connect(findChild<QPushButton*>("btnStop"), &QPushButton::clicked, this,
            [this] { controlServices(TServiceControlMode::stop); });
    connect(findChild<QPushButton*>("btnAdvancedAnnounce"), &QPushButton::clicked, this, [this] {
        TAnnounceWindow announce(context_.prompter, context_.settings.getConfigDir(), settingsKey(),
                                 context_.editAnnounce, this);
        announce.exec();
    });
}

void TConfigWindow::connectRemoteContentTab() {
    auto* enable = findChild<QCheckBox*>("chkEnableRemote");
    connect(enable, &QCheckBox::toggled, this, [this](bool on) { enableRemotePanel(this, on); });
    connect(findChild<QPushButton*>("btnStartPoll"), &QPushButton::clicked, this, &TConfigWindow::startPoll);
    auto* end = findChild<QPushButton*>("btnEndPoll");
    // Shown by startPoll and hidden again by threadFinished, so it can be pressed just while a
    // poll is under way.
    end->hide();
    connect(end, &QPushButton::clicked, this, [this] {
        logFinest("Manual FTP Sync thread interrupted by user");
        // The buttons are not reset here; that is left to threadFinished.
        sync_->stopSync();
    });
    connect(findChild<QPushButton*>("btnRebuild"), &QPushButton::clicked, this, [this] {
        try {
            context_.settings.rebuildSyncProfiles();
            context_.prompter.information("The profiles were rebuilt successfully.");
        } catch (const std::exception& e) {
            context_.prompter.error(e.what());
        }
    });
}

void TConfigWindow::connectNetworkTab() {
    auto* proxy = findChild<QComboBox*>("cbProxy");
    auto enableProxyFields = [this, proxy] {
        // Entry 1 of the combo is the one that opens the proxy fields. With any other index they
        // are greyed out but keep their text.
        const bool manual = proxy->currentIndex() == 1;
        for (const char* name : {"edProxy", "edProxyPort", "edProxyUsername", "edProxyPassword", "edProxyDomain"}) {
            auto* field = findChild<QWidget*>(name);
            field->setEnabled(manual);
            // The label is greyed with its field where the parent uses a form layout; with another
            // layout the field alone changes.
            auto* form = qobject_cast<QFormLayout*>(field->parentWidget()->layout());
            if (QWidget* label = form ? form->labelForField(field) : nullptr) label->setEnabled(manual);
        }
    };
    connect(proxy, &QComboBox::currentIndexChanged, this, enableProxyFields);
    // Run once by hand, since no change signal has set the first state. Later loads reach it
    // through currentIndexChanged, which fires when the index really changes.
    enableProxyFields();
}

void TConfigWindow::startPoll() {
    // Checked before any button changes, so this early return has nothing to undo.
    if (context_.settings.getSyncFiles().empty()) {
        context_.prompter.information("No sync profiles have been defined. Please re-run the installation program.");
        return;
    }
    auto* poll = findChild<QPushButton*>("btnStartPoll");
    auto* debug = findChild<QCheckBox*>("chkDebugConnection");
    // Disabled before the thread starts so that a second poll cannot be started over the first.
    // The debug box is locked too, as its value is read once at the start.
    poll->setEnabled(false);
    poll->setText("Poll Running");
    debug->setEnabled(false);
    findChild<QPushButton*>("btnEndPoll")->show();
    logFinest("Manual FTP Sync thread starting");
    try {
        sync_->prepareTempFolder();
        sync_->startSync(false, debug->isChecked());
    } catch (const std::exception& e) {
        context_.prompter.error(e.what());
        // No thread reports an end when the start fails, so the same handler is called directly to
        // bring the buttons back. It ignores both arguments, which makes the null thread harmless.
        threadFinished(nullptr, {});
    }
}

void TConfigWindow::threadFinished(TBaseManagedThread*, const TThreadResult&) {
    logFinest("Manual  FTP Sync test thread has ended");
    auto* poll = findChild<QPushButton*>("btnStartPoll");
    poll->setText("&Manual Poll");
    poll->setEnabled(true);
    findChild<QPushButton*>("btnEndPoll")->hide();
    findChild<QCheckBox*>("chkDebugConnection")->setEnabled(true);
}

void TConfigWindow::refreshServiceButtons() {
    // Works the states out afresh at each call, so it has to be called after anything that may
    // change them; tabChanged and controlServices do so.
    const TServiceButtons buttons = serviceButtons(context_.servicesInstalled, context_.services);
    findChild<QPushButton*>("btnStart")->setEnabled(buttons.startEnabled);
    findChild<QPushButton*>("btnStop")->setEnabled(buttons.stopEnabled);
    stoppedLabel_->setVisible(buttons.stoppedLabelVisible);
}

void TConfigWindow::controlServices(TServiceControlMode mode) {
    // Allocated on the heap because it deletes itself on closing; finished is connected before
    // begin so that an early end is not missed.
    auto* dialog = new TServiceWaitDialog(context_.settings.getAppTitle(), mode, context_.services, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The end arrives inside the worker's hand-over to this thread: answer
    // after it has returned, never in a message box inside it.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // The failure text is copied into the lambda, because the dialog may be deleted before the
        // timer fires. Giving the window as context drops the call if the window goes first.
        QTimer::singleShot(0, this, [this, failure = dialog->failure()] {
            if (!failure.empty()) context_.prompter.error(failure);
            refreshServiceButtons();
        });
    });
    dialog->begin();
}

}  // namespace mosaro
