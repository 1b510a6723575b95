#pragma once
// The window's prompter: message boxes over the main window.
#include "prompter.h"

class QWidget;

namespace mosaro {

class TQtPrompter : public IPrompter {
public:
    explicit TQtPrompter(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }
    void information(const std::string& text) override;
    void error(const std::string& text) override;
    bool confirm(const std::string& text) override;

private:
    QWidget* owner_;
};

}  // namespace mosaro
