#include "formTabs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "formMapping.h"
#include "widgetKit.h"

namespace mosaro {
namespace {

QSpinBox* spinBox(const char* name, int minimum, int maximum) {
    auto* spin = named(new QSpinBox, name);
    spin->setRange(minimum, maximum);
    return spin;
}

QLineEdit* timeEdit(const char* name) {
    QLineEdit* edit = lineEdit(name);
    edit->setInputMask("90:00;_");
    edit->setMaximumWidth(70);
    return edit;
}

// A row whose field is a layout: the caption's "&" key goes to buddy.
void addRow(QFormLayout* form, const QString& caption, QWidget* buddy, QLayout* field) {
    auto* label = new QLabel(caption);
    label->setBuddy(buddy);
    form->addRow(label, field);
}

QGroupBox* daysBox() {
    auto* box = named(new QGroupBox("Days"), "gbDays");
    auto* row = new QHBoxLayout(box);
    for (std::size_t i = 0; i < kDayCaptions.size(); ++i) {
        auto* day = new QCheckBox(kDayCaptions[i]);
        day->setObjectName(QString("cbDay%1").arg(i));
        row->addWidget(day);
    }
    return box;
}

}  // namespace

QWidget* buildGeneralTab(const char* description) {
    auto* page = named(new QWidget, "tsGeneral");
    auto* column = new QVBoxLayout(page);
    column->addWidget(note(QString::fromUtf8(description)));

    auto* location = new QGroupBox("System Location / Name");
    auto* form = new QFormLayout(location);
    form->addRow("&Name:", lineEdit("edLocation"));
    form->addRow("&Default Folder:", lineEdit("edDefaultInbox"));
    auto* announce = new QHBoxLayout;
    auto* announceBox = named(new QCheckBox, "cbAnnounceRemote");
    announce->addWidget(announceBox);
    announce->addStretch();
    announce->addWidget(button("btnAdvancedAnnounce", "Advanced"));
    addRow(form, "&Announce to Cendrel:", announceBox, announce);
    column->addWidget(location);

    auto* web = new QGroupBox("Internal Web Server");
    auto* webForm = new QFormLayout(web);
    auto* port = new QHBoxLayout;
    auto* portField = spinBox("edServerPort", 1, 99999999);
    port->addWidget(portField);
    port->addWidget(button("btnCheckServerPort", "Check Port is A&vailable"));
    port->addStretch();
    addRow(webForm, "&Port:", portField, port);
    auto* services = new QHBoxLayout;
    services->addWidget(button("btnStart", "St&art"));
    services->addWidget(button("btnStop", "St&op"));
    services->addStretch();
    webForm->addRow("Services:", services);
    column->addWidget(web);
    column->addStretch();
    return page;
}

QWidget* buildRemoteContentTab() {
    auto* page = named(new QWidget, "tsRemoteContent");
    auto* column = new QVBoxLayout(page);
    column->addWidget(checkBox("chkEnableRemote", "&Enable remote content delivery"));
    auto* panel = named(new QWidget, "pnlRemote");
    auto* form = new QFormLayout(panel);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow("Address:", lineEdit("edAddress"));
    form->addRow("Username:", lineEdit("edUsername"));
    form->addRow("Password:", passwordEdit("edPassword"));
    form->addRow(daysBox());
    auto* times = new QHBoxLayout;
    times->addWidget(timeEdit("edStartTime"));
    times->addWidget(new QLabel("to"));
    times->addWidget(timeEdit("edStopTime"));
    times->addStretch();
    form->addRow("Between:", times);
    auto* poll = new QHBoxLayout;
    poll->addWidget(spinBox("edPollTime", 1, 99999));
    poll->addWidget(new QLabel("minutes"));
    poll->addStretch();
    form->addRow("Poll every:", poll);
    form->addRow("Destination subfolder:", lineEdit("edDestSubfolder"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(checkBox("chkDebugConnection", "&Debug connection"));
    buttons->addWidget(button("btnStartPoll", "&Manual Poll"));
    buttons->addWidget(button("btnEndPoll", "&End Poll"));
    buttons->addWidget(button("btnRebuild", "&Rebuild Sync Profiles"));
    buttons->addStretch();
    form->addRow(buttons);
    column->addWidget(panel);
    column->addStretch();
    return page;
}

QWidget* buildNetworkTab() {
    auto* page = named(new QWidget, "tsNetwork");
    auto* column = new QVBoxLayout(page);
    auto* proxy = new QGroupBox("Proxy Server");
    auto* form = new QFormLayout(proxy);
    auto* type = named(new QComboBox, "cbProxy");
    type->addItems({"Do not use a proxy server", "Use the following proxy server:"});
    form->addRow(type);
    form->addRow("Server:", lineEdit("edProxy"));
    form->addRow("Port:", spinBox("edProxyPort", 0, 65535));
    form->addRow("Username:", lineEdit("edProxyUsername"));
    form->addRow("Password:", passwordEdit("edProxyPassword"));
    form->addRow("Domain:", lineEdit("edProxyDomain"));
    column->addWidget(proxy);
    auto* remote = new QGroupBox("Remote Administration");
    auto* remoteForm = new QFormLayout(remote);
    remoteForm->addRow("Password:", passwordEdit("edRemotePassword"));
    column->addWidget(remote);
    column->addStretch();
    return page;
}

}  // namespace mosaro
