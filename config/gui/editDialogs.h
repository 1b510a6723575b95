#pragma once
// The small editors the tabs open: a remote site and a transcode profile.
// Each checks its fields on OK and stays open while they are refused.
#include <QDialog>

#include "remoteServers.h"
#include "uploadSettings.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

namespace mosaro {

class IPrompter;

class TRemoteSiteDialog : public QDialog {
    Q_OBJECT
public:
    TRemoteSiteDialog(IPrompter& prompter, const TRemoteSite& site, QWidget* parent = nullptr);
    TRemoteSite site() const;
    void accept() override;

private:
    IPrompter& prompter_;
    QLineEdit* name_;
    QLineEdit* address_;
    QLineEdit* startIP_;
    QLineEdit* endIP_;
    QCheckBox* enabled_;
};

class TProfileDialog : public QDialog {
    Q_OBJECT
public:
    TProfileDialog(IPrompter& prompter, const QString& caption, const TProfileEdit& edit, QWidget* parent = nullptr);
    const TProfileEdit& edit() const { return edit_; }
    void accept() override;

private:
    IPrompter& prompter_;
    TProfileEdit edit_;
    QLineEdit* name_;
    QPlainTextEdit* params_;
    QCheckBox* enabled_;
    QCheckBox* default_;
};

}  // namespace mosaro
