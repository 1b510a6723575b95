#include "qtPrompter.h"

#include <QApplication>
#include <QMessageBox>

#include "uiText.h"

namespace mosaro {

void TQtPrompter::information(const std::string& text) {
    QMessageBox::information(owner_, QApplication::applicationDisplayName(), toQt(text));
}

void TQtPrompter::error(const std::string& text) {
    QMessageBox::critical(owner_, QApplication::applicationDisplayName(), toQt(text));
}

bool TQtPrompter::confirm(const std::string& text) {
    return QMessageBox::question(owner_, QApplication::applicationDisplayName(), toQt(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace mosaro
