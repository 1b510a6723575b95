/*
 * Lets the user choose how video links are built, and manages the network share and the media
 * server's publishing point that two of the modes rely on. A mode is turned into link strings, the
 * WMV one goes into its field, and the checked radio is then worked out from that field's text.
 * The field therefore decides which mode is shown; no mode is stored. Share and publishing point
 * both take their name from the context's initials, and the enabled state of the actions is
 * recomputed from the system after each change. The owner fills the fields first and then calls
 * showLoaded.
 */
#include "videoEngineTab.h"

#include <QAction>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "jqFormat.h"
#include "linkModes.h"
#include "logHandler.h"
#include "netShares.h"
#include "prompter.h"
#include "uiText.h"
#include "widgetKit.h"
#include "wmEncs.h"

namespace mosaro {
namespace {

// Logging is optional: without a log the text is dropped, since getLog() is asked for only after
// hasLog().
void logStatus(const std::string& text) {
    if (hasLog()) getLog().status(text);
}

}  // namespace

// The context is moved in, but its prompter, shares and media server are references, so these must
// outlive the tab. The actions all start enabled; showLoaded brings them into line with the
// system.
TVideoEngineTab::TVideoEngineTab(TVideoEngineContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName("tsVideoEngine");
    auto* column = new QVBoxLayout(this);
    auto* modes = new QGroupBox("Link Mode");
    auto* modeColumn = new QVBoxLayout(modes);
    // The four radios end up with the same parent, the group box, which makes Qt keep them
    // exclusive: checking one in code unchecks the others.
    modeColumn->addWidget(radio("radHTTP", "Web Server &HTTP", TLinkMode::Http));
    modeColumn->addWidget(radio("radFileSharing", "Windows &File Sharing", TLinkMode::FileSharing));
    modeColumn->addWidget(radio("radMediaServer", "Windows &Media Server", TLinkMode::MediaServer));
    modeColumn->addWidget(radio("radStandalone", "Stan&dalone Server (e.g. for demo purposes)", TLinkMode::Standalone));
    column->addWidget(modes);

    auto* links = new QGroupBox("Links");
    auto* form = new QFormLayout(links);
    // Kept in a member because its text tells the current mode; the Flash field is reachable only
    // by its object name.
    wmvField_ = lineEdit("edVideoLinkString");
    form->addRow("&WMV Content", wmvField_);
    form->addRow("&Flash Content", lineEdit("edFlashLinkString"));
    column->addWidget(links);
    noteLabel_ = named(note(toQt(context_.noteText)), "lblNote");
    noteLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noteLabel_->hide();
    column->addWidget(noteLabel_);
    column->addWidget(buildActions());
    column->addStretch();
}

QRadioButton* TVideoEngineTab::radio(const char* name, const QString& caption, TLinkMode mode) {
    auto* r = named(new QRadioButton(caption), name);
    // The mode's number is the index, so the modes must stay within 0 to 3.
    radios_[int(mode)] = r;
    // Released, not toggled: loading the form must not act.
    connect(r, &QRadioButton::released, this, [this, mode] { radioReleased(mode); });
    return r;
}

QWidget* TVideoEngineTab::buildActions() {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* defaults = named(new QAction("&Defaults", this), "DefaultAction");
    createShare_ = named(new QAction("Create &Share...", this), "CreateShareAction");
    deleteShare_ = named(new QAction("&Delete Share...", this), "DeleteShareAction");
    modifyShare_ = named(new QAction("M&odify Share...", this), "ModifyShareAction");
    publish_ = named(new QAction("&Enable...", this), "PublishAction");
    unpublish_ = named(new QAction("&Disable...", this), "UnpublishAction");
    // resetLinkMode emits nothing itself, so the change is announced here.
    connect(defaults, &QAction::triggered, this, [this] {
        resetLinkMode();
        emit changed();
    });
    connect(createShare_, &QAction::triggered, this, &TVideoEngineTab::createShare);
    connect(deleteShare_, &QAction::triggered, this, &TVideoEngineTab::deleteShare);
    connect(modifyShare_, &QAction::triggered, this,
            [this] { showPropertiesSheet(contentSharePath(context_.vrxRoot)); });
    connect(publish_, &QAction::triggered, this, &TVideoEngineTab::publish);
    connect(unpublish_, &QAction::triggered, this, &TVideoEngineTab::unpublish);
    // Each button's name comes from its action's: "PublishAction" gives "PublishButton". The
    // Latin-1 temporary lives until the call returns, and the name is copied into a QString before
    // that.
    for (QAction* a : {defaults, createShare_, deleteShare_, modifyShare_, publish_, unpublish_})
        row->addWidget(actionButton(a, a->objectName().replace("Action", "Button").toLatin1().constData()));
    row->addStretch();
    return box;
}

// Reads the mode from the WMV field, so that field must be loaded before this call. The link
// strings are taken as they are, not rebuilt.
void TVideoEngineTab::showLoaded(const std::string& videoLinkString) {
    videoLinkString_ = videoLinkString;
    // A link string of no other mode is the web server's.
    if (!shownLinkMode(uiText(wmvField_))) radios_[int(TLinkMode::Http)]->setChecked(true);
    // For an unrecognised link this changes nothing, and the web server radio checked above stays.
    showLinkMode();
    updateShareAndPublishActions();
}

// Does the whole switch: builds the strings, keeps the video link in the member, writes the WMV
// link to its field, then derives the radio from the field and refreshes the actions. It asks the
// user nothing and creates neither share nor publishing point.
void TVideoEngineTab::setLinkMode(TLinkMode mode) {
    logStatus("Updating link string");
    const TLinkStrings strings = linkModeStrings(mode, context_.fqdn, context_.initials, context_.vrxRoot);
    videoLinkString_ = strings.videoLinkString;
    setUiText(wmvField_, strings.wmvLinkString);
    showLinkMode();
    updateShareAndPublishActions();
}

void TVideoEngineTab::showLinkMode() {
    if (const auto mode = shownLinkMode(uiText(wmvField_))) radios_[int(*mode)]->setChecked(true);
}

void TVideoEngineTab::resetLinkMode() {
    setLinkMode(TLinkMode::Http);
    // setLinkMode checks a radio only if the new link text is recognised; this makes the web
    // server radio checked in either case.
    radios_[int(TLinkMode::Http)]->setChecked(true);
}

// Without initials all five actions are disabled. With them, Create is the opposite of Delete and
// Modify, and in WMS 9 mode Enable is the opposite of Disable; in another mode both of those are
// off.
void TVideoEngineTab::updateShareAndPublishActions() {
    const bool named = !context_.initials.empty();
    const bool exists = named && context_.shares.netShareExists(context_.initials);
    createShare_->setEnabled(named && !exists);
    deleteShare_->setEnabled(exists);
    modifyShare_->setEnabled(exists);
    const bool wms9 = named && context_.mediaServer.mode() == TWmEncs::kModeWms9;
    // The search runs only in WMS 9 mode. Index 0 is a found point too, hence the comparison with
    // zero.
    unpublish_->setEnabled(wms9 && context_.mediaServer.findPublishingPoint(context_.initials) >= 0);
    // Reads the state set just above, so the two lines must keep this order.
    publish_->setEnabled(wms9 && !unpublish_->isEnabled());
}

// Runs on a user's click, when Qt has already checked the radio. The change is announced first,
// even where the mode then stays as it was.
void TVideoEngineTab::radioReleased(TLinkMode mode) {
    emit changed();
    switch (mode) {
        case TLinkMode::FileSharing:
            setLinkMode(mode);
            // Returns at once if the share already exists, so the click then only changes the
            // links.
            createShare();
            break;
        case TLinkMode::MediaServer:
            // Without a server to publish on, rtsp links would be dead: the
            // mode stays as it was and the note says what to set up.
            if (publish_->isEnabled()) {
                publish();
            } else {
                noteLabel_->show();
                // The click has already checked the media server radio; this moves the check back
                // to the mode the field still shows.
                showLinkMode();
                if (!shownLinkMode(uiText(wmvField_))) radios_[int(TLinkMode::Http)]->setChecked(true);
            }
            break;
        default:
            setLinkMode(mode);
    }
}

// Shows the error itself, so callers simply return. They test it first, which keeps an empty name
// from reaching the share functions.
bool TVideoEngineTab::haveInitials() {
    if (!context_.initials.empty()) return true;
    context_.prompter.error("The application title gives no name for the share or the publishing point.");
    return false;
}

void TVideoEngineTab::createShare() {
    if (!haveInitials() || context_.shares.netShareExists(context_.initials)) return;
    const std::string& name = context_.initials;
    if (!context_.prompter.confirm(jqFormat("Create new network share resource \"%s\" on the local machine?", name)))
        return;
    context_.shares.deleteNetShare(name);
    const std::string remark = contentShareRemark(context_.appTitle);
    if (context_.shares.addNetShare(name, remark, contentSharePath(context_.vrxRoot), kShareLevel502, -1,
                                    kShareTypeDisk, kSharePermissionRead, "")) {
        // From the button, this is where the links switch, and only once the share exists. From
        // the radio they have switched already.
        setLinkMode(TLinkMode::FileSharing);
        showPropertiesSheet(contentSharePath(context_.vrxRoot));
        logStatus(jqFormat("Created share \"%s\"", name));
    } else {
        context_.prompter.error(
            jqFormat("An error occurred creating new network share \"%s\" (%s).\r\n\r\nThis is "
                     "most likely because a share with that name already exists.",
                     name, remark));
    }
    updateShareAndPublishActions();
}

void TVideoEngineTab::deleteShare() {
    const std::string& name = context_.initials;
    if (!haveInitials() || !context_.shares.netShareExists(name)) return;
    if (!context_.prompter.confirm(jqFormat("Are you sure you want to delete network share \"%s\" on the local "
                                            "machine?\r\n\r\nThis action is permanent and cannot be undone.",
                                            name)))
        return;
    if (context_.shares.deleteNetShare(name)) {
        context_.prompter.information(jqFormat("Network share \"%s\" was deleted successfully.", name));
        // File sharing links would point to a share that is gone, so the links go back to the web
        // server, whatever mode was set.
        resetLinkMode();
        logStatus(jqFormat("Deleted share \"%s\"", name));
    } else {
        context_.prompter.error(
            jqFormat("Network share \"%s\" was not deleted. The share may have been removed already.", name));
    }
    // Needed after a failure too: if the share was removed elsewhere, Delete and Modify now turn
    // off and Create turns on.
    updateShareAndPublishActions();
}

void TVideoEngineTab::publish() {
    const std::string& name = context_.initials;
    // The enabled state stands for the conditions: WMS 9 mode and no point of this name, as of the
    // last refresh.
    if (!haveInitials() || !publish_->isEnabled()) return;
    if (!context_.prompter.confirm(
            jqFormat("Create new on-demand publishing point \"%s\" on the local Windows Media Server?", name)))
        return;
    setLinkMode(TLinkMode::MediaServer);
    // The address is used only in the log line; the server gets the name and the content path.
    const std::string address = jqFormat("http://%s/%s", "localhost", name);
    if (hasLog()) getLog().fine(jqFormat("Creating publishing point at \"%s\"", address));
    // Qt doesn't support exceptions leaving a slot. A standard exception ends as a log warning,
    // and the actions are refreshed either way.
    try {
        context_.mediaServer.createPublishingPoint(name, contentSharePath(context_.vrxRoot), "on demand");
        logStatus(jqFormat("Published \"%s\"", name));
    } catch (const std::exception& e) {
        if (hasLog()) getLog().warningFmt("Publishing failed: %s", e.what());
    }
    updateShareAndPublishActions();
}

void TVideoEngineTab::unpublish() {
    const std::string& name = context_.initials;
    if (!haveInitials() || !unpublish_->isEnabled()) return;
    if (!context_.prompter.confirm(jqFormat("Are you sure you want to delete publishing point \"%s\" on the local "
                                            "Windows Media Server?\r\n\r\nThis action is permanent and cannot be "
                                            "undone.",
                                            name)))
        return;
    // The point goes before the links are reset, so the refresh inside resetLinkMode already finds
    // it missing.
    context_.mediaServer.deletePublishingPoint(name);
    resetLinkMode();
    updateShareAndPublishActions();
    logStatus(jqFormat("Unpublished \"%s\"", name));
}

}  // namespace mosaro
