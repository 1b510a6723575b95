#include "widgetKit.h"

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

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace mosaro
