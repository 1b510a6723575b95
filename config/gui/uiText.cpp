/*
 * Reads and writes a control's text whatever its class, converting between the control's QString
 * and the program's UTF-8. Both functions try the same classes in the same order, so a control is
 * written through the property it is read from.
 */
#include "uiText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace mosaro {

std::string uiText(const QWidget* control) {
    if (auto* label = qobject_cast<const QLabel*>(control)) return fromQt(label->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) return fromQt(button->text());
    if (auto* edit = qobject_cast<const QLineEdit*>(control)) return fromQt(edit->text());
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(control)) return fromQt(memo->toPlainText());
    if (auto* combo = qobject_cast<const QComboBox*>(control)) return fromQt(combo->currentText());
    if (auto* group = qobject_cast<const QGroupBox*>(control)) return fromQt(group->title());
    // A cast of null gives null, so a null control falls through to here and yields an empty
    // string.
    return control ? fromQt(control->windowTitle()) : std::string();
}

void setUiText(QWidget* control, const std::string& utf8) {
    const QString text = toQt(utf8);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->text() != text) label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        if (button->text() != text) button->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        if (edit->text() != text) edit->setText(text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        // setPlainText also clears the undo history and moves the cursor, which an unchanged memo
        // is spared.
        if (memo->toPlainText() != text) memo->setPlainText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // A combo that isn't editable only selects a matching item; a text it doesn't list leaves
        // the selection alone.
        if (combo->currentText() != text) combo->setCurrentText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
    } else if (control && control->windowTitle() != text) {
        control->setWindowTitle(text);
    }
}

std::string getTitleUtf8(const QWidget* window) {
    if (!window) return {};
    // window() climbs to the top-level widget, so a child control may be passed too.
    QString title = window->window()->windowTitle();
    // A title of 300 units is cut to 254, or to 253 when unit 254 is the first half of a pair.
    if (title.size() > 254) {
        title.truncate(254);
        // Never end on half of a surrogate pair.
        if (title.back().isHighSurrogate()) title.chop(1);
    }
    return fromQt(title);
}

}  // namespace mosaro
