/*
 * Builds the window's widgets with their object names set, and ties push buttons to actions so
 * that enabling or renaming the action is enough.
 */
#include "widgetKit.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mosaro {

QLineEdit* lineEdit(const char* name, QWidget* parent) { return named(new QLineEdit(parent), name); }

QLineEdit* passwordEdit(const char* name, QWidget* parent) {
    QLineEdit* edit = lineEdit(name, parent);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent) {
    return named(new QPushButton(caption, parent), name);
}

QCheckBox* checkBox(const char* name, const QString& caption, QWidget* parent) {
    return named(new QCheckBox(caption, parent), name);
}

QPushButton* actionButton(QAction* action, const char* name) {
    QPushButton* b = button(name, action->text());
    // Copied once here because changed() reports only later changes.
    b->setEnabled(action->isEnabled());
    QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
    // The button is the connection's context, so the connection ends with it and the lambda can't
    // touch a deleted button. The lambda alters only the button, so it sets off no further
    // changed().
    QObject::connect(action, &QAction::changed, b, [action, b] {
        b->setEnabled(action->isEnabled());
        b->setText(action->text());
    });
    return b;
}

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace mosaro
