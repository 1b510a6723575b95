#pragma once
// Small helpers that make the window's named controls: every control gets
// the name the design gives it as its objectName, so code and tests find it.
#include <QString>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace mosaro {

template <typename T>
T* named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLineEdit* lineEdit(const char* name, QWidget* parent = nullptr);
QLineEdit* passwordEdit(const char* name, QWidget* parent = nullptr);
QPushButton* button(const char* name, const QString& caption, QWidget* parent = nullptr);
QCheckBox* checkBox(const char* name, const QString& caption, QWidget* parent = nullptr);
// A push button that runs the action and follows its caption and enabling.
QPushButton* actionButton(QAction* action, const char* name);
// A word-wrapped label.
QLabel* note(const QString& text, QWidget* parent = nullptr);

}  // namespace mosaro
