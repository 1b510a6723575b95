#pragma once
// The program keeps its texts in UTF-8; the controls hold QString. Every
// text crosses between them here.
#include <QString>
#include <string>

class QWidget;

namespace mosaro {

inline QString toQt(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
inline std::string fromQt(const QString& text) { return text.toUtf8().toStdString(); }

// The control's text: a label's, a button's, a line edit's, a memo's, a
// combo's current item, a group's title; else the window title.
std::string uiText(const QWidget* control);
// Setting a control to the text it already holds does nothing, so no change
// signal marks the window modified.
void setUiText(QWidget* control, const std::string& text);

// The main window's title in UTF-8, at most 254 UTF-16 units of it.
std::string getTitleUtf8(const QWidget* window);

}  // namespace mosaro
