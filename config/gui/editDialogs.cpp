/*
 * Implements two modal editors that work on their own copy of the data. Each fills its fields from
 * the record it is given, and OK runs an overridden accept that checks the fields and closes the
 * dialog when they pass. The caller reads the result through site() or edit() after exec() returns
 * Accepted, so a cancelled dialog changes nothing outside.
 */
#include "editDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "prompter.h"
#include "textUtils.h"
#include "uiText.h"
#include "widgetKit.h"

namespace mosaro {
namespace {

// The accepted signal is tied to QDialog::accept, which is virtual, so pressing OK runs the
// dialog's own checks.
QDialogButtonBox* okCancel(QDialog* dialog, const QString& okCaption) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    buttons->button(QDialogButtonBox::Ok)->setText(okCaption);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    // The Cancel caption follows the style of the other button: "OK" gives "Cancel", while "&Save"
    // gives "&Cancel" with a shortcut key.
    buttons->button(QDialogButtonBox::Cancel)->setText(okCaption == "OK" ? "Cancel" : "&Cancel");
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Empty lines are kept: "a\n\nb" gives three entries, and an empty text gives one empty entry.
std::vector<std::string> lines(const QString& text) {
    std::vector<std::string> out;
    for (const QString& line : text.split('\n')) out.push_back(fromQt(line));
    return out;
}

}  // namespace

TRemoteSiteDialog::TRemoteSiteDialog(IPrompter& prompter, const TRemoteSite& site, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
    setObjectName("TRemoteSitesForm");
    setWindowTitle("Edit Remote Server");
    auto* form = new QFormLayout(this);
    name_ = lineEdit("edName");
    // Names are ASCII letters, digits and ".".
    name_->setValidator(new QRegularExpressionValidator(QRegularExpression("[A-Za-z0-9.]*"), name_));
    address_ = lineEdit("edAddress");
    startIP_ = lineEdit("edStartIP");
    endIP_ = lineEdit("edEndIP");
    enabled_ = checkBox("chkEnabled", "Ena&bled");
    form->addRow("Remote &Site Name:", name_);
    form->addRow("Remote Server &Address:", address_);
    form->addRow("S&tart IP:", startIP_);
    form->addRow("&End IP:", endIP_);
    form->addRow(enabled_);
    form->addRow(okCancel(this, "OK"));
    name_->setText(toQt(site.name));
    address_->setText(toQt(site.address));
    startIP_->setText(toQt(site.startIP));
    endIP_->setText(toQt(site.endIP));
    enabled_->setChecked(site.enabled);
    setMinimumWidth(340);
}

// The values are listed in the order of TRemoteSite's members, with the enabled flag first; a
// change of order there must be followed here.
TRemoteSite TRemoteSiteDialog::site() const {
    return {enabled_->isChecked(), fromQt(name_->text()), fromQt(address_->text()), fromQt(startIP_->text()),
            fromQt(endIP_->text())};
}

void TRemoteSiteDialog::accept() {
    // Returning without calling QDialog::accept keeps the dialog open with the typed text, so the
    // user can correct it.
    const std::vector<std::string> problems = remoteSiteProblems(site());
    if (!problems.empty()) {
        prompter_.information(remoteSiteRefusal(problems));
        return;
    }
    QDialog::accept();
}

TProfileDialog::TProfileDialog(IPrompter& prompter, const QString& caption, const TProfileEdit& edit, QWidget* parent)
    : QDialog(parent), prompter_(prompter), edit_(edit) {
    setObjectName("frmTranscode");
    setWindowTitle(caption);
    setMinimumSize(300, 300);
    auto* form = new QFormLayout(this);
    name_ = lineEdit("edName");
    params_ = named(new QPlainTextEdit, "mmParams");
    enabled_ = checkBox("chkEnabled", "&Enabled");
    default_ = checkBox("chkDefault", "&Default");
    form->addRow("Name", name_);
    form->addRow("Parameters", params_);
    form->addRow(enabled_);
    form->addRow(default_);
    form->addRow(okCancel(this, "&Save"));
    name_->setText(toQt(edit.name));
    std::string joined;
    // Puts a line break between the lines but none at the end: "a" and "b" become "a\nb", which
    // lines() splits again on Save.
    for (const std::string& line : edit.paramLines) joined += (joined.empty() ? "" : "\n") + line;
    params_->setPlainText(toQt(joined));
    enabled_->setChecked(edit.enabled);
    default_->setChecked(edit.isDefault);
    // clicked comes from the user and not from setChecked, so setting a box inside these handlers
    // does not call them again. The enabled box is then set from edit_, to show the state the
    // check left there.
    connect(default_, &QCheckBox::clicked, this, [this](bool on) {
        const TProfileOutcome outcome = checkProfileDefault(edit_, on);
        enabled_->setChecked(edit_.enabled);
        if (!outcome.error.empty()) prompter_.error(outcome.error);
    });
    connect(enabled_, &QCheckBox::clicked, this, [this](bool on) {
        const TProfileOutcome outcome = checkProfileEnabled(edit_, on);
        enabled_->setChecked(edit_.enabled);
        if (!outcome.error.empty()) prompter_.error(outcome.error);
    });
}

void TProfileDialog::accept() {
    if (trimText(fromQt(name_->text())).empty()) {
        prompter_.error("Profile must have a name.");
        return;
    }
    // edit_ takes the fields once the name has passed; the name is stored without surrounding
    // blanks, so a name of blanks alone is refused above.
    edit_.name = trimText(fromQt(name_->text()));
    edit_.paramLines = lines(params_->toPlainText());
    edit_.enabled = enabled_->isChecked();
    edit_.isDefault = default_->isChecked();
    QDialog::accept();
}

}  // namespace mosaro
