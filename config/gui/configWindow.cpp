/*
 * Builds the main window and moves values between its controls and the settings model. Loading
 * fills the controls from the model and keeps a copy of the values in shown_; storing reads the
 * controls over that copy, validates them and writes them back. Edits made while loading_ is false
 * set the modified state, which drives the Save and Close buttons and the question asked on
 * closing. The Advanced tab edits the same model through a grid, so either the form or the grid
 * holds the pending edits, depending on which tab is current.
 */
#include "configWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "advancedGridModel.h"
#include "configSave.h"
#include "configWindowSetup.h"
#include "editDialogs.h"
#include "formBinding.h"
#include "formTabs.h"
#include "jsonMember.h"
#include "logHandler.h"
#include "logViewTab.h"
#include "netShares.h"
#include "prompter.h"
#include "remoteServers.h"
#include "revErerController.h"
#include "textUtils.h"
#include "uiText.h"
#include "uploadSettings.h"
#include "videoEngineTab.h"
#include "vrxSettings.h"
#include "widgetKit.h"

namespace mosaro {
namespace {

constexpr const char* kDescription =
    "Some of the more common options can be changed using this Configuration program. Click the Advanced tab to "
    "view all program settings.";

// The returned function writes to the caller's edit after the dialog is accepted, so a cancelled
// dialog leaves it as it was. It keeps a reference to the prompter, which must outlive it.
TProfileEditor dialogProfileEditor(IPrompter& prompter) {
    return [&prompter](QWidget* owner, const QString& caption, TProfileEdit& edit) {
        TProfileDialog dialog(prompter, caption, edit, owner);
        if (dialog.exec() != QDialog::Accepted) return false;
        edit = dialog.edit();
        return true;
    };
}

TRemoteSiteEditor dialogSiteEditor(IPrompter& prompter) {
    return [&prompter](QWidget* owner, TRemoteSite& site) {
        TRemoteSiteDialog dialog(prompter, site, owner);
        if (dialog.exec() != QDialog::Accepted) return false;
        site = dialog.site();
        return true;
    };
}

}  // namespace

TConfigWindow::TConfigWindow(TConfigWindowContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName("ConfigForm");
    setWindowTitle(toQt(configWindowTitle(context_.settings.getAppTitle())));
    setMinimumSize(604, 568);
    resize(800, 600);  // every tab's caption in view
    // Editors left empty in the context get the real dialogs here, before buildTabs hands them to
    // the tabs. A caller that supplies its own functions replaces the dialogs.
    if (!context_.editProfile) context_.editProfile = dialogProfileEditor(context_.prompter);
    if (!context_.editSite) context_.editSite = dialogSiteEditor(context_.prompter);
    if (!context_.chooseFolder) context_.chooseFolder = chooseFolderWithDialog;
    sync_ = std::make_unique<TREVErerController>(static_cast<IThreadNotifiable*>(this), context_.programFolder);
    auto* column = new QVBoxLayout(this);
    tabs_ = named(new QTabWidget, "PageControl");
    column->addWidget(tabs_, 1);
    // The order from here on matters. The tabs and the bottom bar must exist before loadControls,
    // which fills their widgets and sets the Save button. The currentChanged signal is connected
    // after that, because adding the first tab already emits it and tabChanged would then run on a
    // half-built window.
    buildTabs();
    column->addWidget(buildBottomBar());
    loadControls(true);
    connect(tabs_, &QTabWidget::currentChanged, this, &TConfigWindow::tabChanged);
    refreshServiceButtons();
}

// Defined here because the header has just a forward declaration of TREVErerController, and
// unique_ptr needs the complete type to delete it.
TConfigWindow::~TConfigWindow() = default;

void TConfigWindow::buildTabs() {
    const std::string vrxRoot = context_.settings.getVRXRoot();
    const std::string appTitle = context_.settings.getAppTitle();
    tabs_->addTab(buildGeneralTab(kDescription), "General");
    upload_ = new TBrowserUploadTab(context_.prompter, context_.chooseFolder, context_.editProfile, context_.openPath);
    tabs_->addTab(upload_, "Browser Upload");
    tabs_->addTab(buildRemoteContentTab(), "Remote Content");
    sitesTab_ = new TRemoteSitesTab(context_.sites, context_.editSite);
    tabs_->addTab(sitesTab_, "Remote Sites");
    tabs_->addTab(buildNetworkTab(), "Network");
    video_ = new TVideoEngineTab({context_.prompter, context_.shares, context_.mediaServer, context_.fqdn,
                                  initialsOf(appTitle, true), vrxRoot, appTitle, mediaServerNoteText(vrxRoot)});
    tabs_->addTab(video_, "Video Engine");
    tabs_->addTab(buildAdvancedTab(), "Advanced");
    log_ = new TLogViewTab(context_.prompter, context_.openPath);
    log_->setFolders(context_.settings.getConfigDir() + "logs/", context_.settings.getConfigDir() + "logs/config/");
    tabs_->addTab(log_, "Log");
    // The Advanced and Log pages are left out: the grid reports its edits through its own signal,
    // and the log page holds no settings.
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->widget(i) != advanced_ && tabs_->widget(i) != log_) trackChanges(tabs_->widget(i));
    connect(upload_, &TBrowserUploadTab::changed, this, &TConfigWindow::itemChange);
    connect(sitesTab_, &TRemoteSitesTab::changed, this, &TConfigWindow::itemChange);
    connect(video_, &TVideoEngineTab::changed, this, &TConfigWindow::itemChange);
    // These look their widgets up by name from the window, so the pages must already be in tabs_,
    // which makes them its descendants.
    connectGeneralTab();
    connectRemoteContentTab();
    connectNetworkTab();
}

QWidget* TConfigWindow::buildBottomBar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* version = named(new QLabel(toQt(versionLabelText(context_.programFolder))), "lblVersion");
    row->addWidget(version);
    stoppedLabel_ = named(new QLabel, "lblServicesStopped");
    stoppedLabel_->setTextFormat(Qt::RichText);
    // The whole text becomes a link so that linkActivated can start the services; escaping keeps
    // the text from being read as markup.
    stoppedLabel_->setText(QString("<a href=\"start\">%1</a>").arg(QString(kServicesStoppedText).toHtmlEscaped()));
    stoppedLabel_->setWordWrap(true);
    stoppedLabel_->hide();
    connect(stoppedLabel_, &QLabel::linkActivated, this, [this] { controlServices(TServiceControlMode::start); });
    row->addWidget(stoppedLabel_, 1);
    saveButton_ = button("btnOK", "&Save");
    saveButton_->setDefault(true);
    closeButton_ = button("btnCancel", "&Close");
    connect(saveButton_, &QPushButton::clicked, this, &TConfigWindow::save);
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(saveButton_);
    row->addWidget(closeButton_);
    return bar;
}

// Every edit of a form field marks the window modified; the model only
// takes the fields on Save or when the Advanced tab needs them.
void TConfigWindow::trackChanges(QWidget* page) {
    // textEdited comes from typing alone, while the spin box, check box and combo signals below
    // also fire when code sets a value. That is why itemChange looks at loading_.
    for (auto* edit : page->findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::textEdited, this, &TConfigWindow::itemChange);
    for (auto* spin : page->findChildren<QSpinBox*>())
        connect(spin, &QSpinBox::valueChanged, this, &TConfigWindow::itemChange);
    // The two boxes left out are not among the controls readFormValues reads, so toggling them
    // changes nothing that Save would take from the form.
    for (auto* box : page->findChildren<QCheckBox*>())
        if (box->objectName() != "chkDebugConnection" && box->objectName() != "cbBrowserEnabled")
            connect(box, &QCheckBox::toggled, this, &TConfigWindow::itemChange);
    for (auto* combo : page->findChildren<QComboBox*>())
        connect(combo, &QComboBox::currentIndexChanged, this, &TConfigWindow::itemChange);
}

void TConfigWindow::itemChange() {
    if (!loading_) setModified(true);
}

void TConfigWindow::setModified(bool modified) {
    modified_ = modified;
    saveButton_->setEnabled(modified);
    closeButton_->setText(modified ? "&Cancel" : "&Close");
}

// Sets loading_ around the whole fill so that the signals it causes do not mark the window
// modified. With reset false the modified state stays as it was, which tabChanged needs when it
// reloads in the middle of an edit.
void TConfigWindow::loadControls(bool reset) {
    loading_ = true;
    shown_ = loadFormValues(context_.settings);
    showFormValues(this, shown_);
    video_->showLoaded(shown_.videoLinkString);
    TUploadSettingsRead upload = readUploadSettings(uploadSettingsPath(context_.settings.getVRXRoot()));
    // A read problem goes to the log, if there is one, and loading goes on with the settings that
    // came back.
    if (!upload.problem.empty() && hasLog()) getLog().warningFmt("Upload settings not read: %s", upload.problem);
    upload_->showSettings(upload.settings);
    findChild<QWidget*>("btnRebuild")->setEnabled(!context_.settings.getSyncFiles().empty());
    fillGrid();
    loading_ = false;
    if (reset) setModified(false);
}

// The form's fields into the model; a refused field is named and shown.
bool TConfigWindow::storeForm() {
    // Starting from shown_ keeps the values that have no control in the form. The model is not
    // touched until validation has passed, so a refusal leaves it unchanged.
    TFormValues values = readFormValues(this, shown_);
    values.videoLinkString = video_->videoLinkString();
    const std::vector<TFieldProblem> problems = validateFormValues(context_.settings, values);
    if (!problems.empty()) {
        context_.prompter.error(problems.front().message);
        if (auto* field = findChild<QWidget*>(toQt(problems.front().control))) {
            // The page holding the field must be current before the focus is set, as a field on a
            // hidden page cannot show it. The switch emits currentChanged, so tabChanged runs
            // inside this call.
            for (int i = 0; i < tabs_->count(); ++i)
                if (tabs_->widget(i)->isAncestorOf(field)) tabs_->setCurrentIndex(i);
            field->setFocus();
        }
        return false;
    }
    storeFormValues(context_.settings, values);
    shown_ = values;
    return true;
}

bool TConfigWindow::save() {
    // On the Advanced tab the form was already stored when the tab was entered, and the grid now
    // has the newer values; storing the form again would put the old ones back.
    if (tabs_->currentWidget() != advanced_ && !storeForm()) return false;
    TSaveSteps steps;
    steps.storeActiveTab = [this] {
        if (tabs_->currentWidget() == advanced_) grid_->store(context_.settings);
    };
    steps.rebuildSyncProfiles = [](TVRXSettings& settings) { settings.rebuildSyncProfiles(); };
    steps.writeUploadSettings = [this] {
        writeUploadSettings(uploadSettingsPath(context_.settings.getVRXRoot()), upload_->settings());
    };
    steps.saveRemoteSites = [this] { context_.sites.save(); };
    steps.restartServices = [this] { controlServices(TServiceControlMode::restart); };
    steps.refreshLogView = [this] { log_->refresh(); };
    // A failed save returns here with the modified state kept, so Save stays enabled and closing
    // still asks.
    if (!saveConfiguration(context_.settings, context_.prompter, steps)) return false;
    setModified(false);
    if (tabs_->currentWidget() == advanced_) fillGrid();
    return true;
}

// The Close button, the title bar and a "close" request from another instance all end up here
// through QWidget::close. Ignoring the event keeps the window open with its edits; accepting it
// first stops a running poll, which reports back to this window.
void TConfigWindow::closeEvent(QCloseEvent* event) {
    // The title bar asks too: closing without a word would lose the edits.
    if (modified_ && !context_.prompter.confirm(kCloseQuestion)) {
        event->ignore();
        return;
    }
    sync_->stopSync();
    event->accept();
}

}  // namespace mosaro
