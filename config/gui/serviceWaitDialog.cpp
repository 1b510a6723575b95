#include "serviceWaitDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "uiText.h"

namespace mosaro {

TServiceWaitDialog::TServiceWaitDialog(const std::string& appTitle, TServiceControlMode mode, ServiceControl& services,
                                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      thread_(std::make_unique<TServiceControlThread>(static_cast<IThreadNotifiable*>(this), mode, services)) {
    setObjectName("frmWait");
    setModal(true);
    const QString title = toQt(serviceWaitTitle(appTitle, mode));
    setWindowTitle(title);
    auto* column = new QVBoxLayout(this);
    auto* label = new QLabel(title + "\nPlease wait...");
    label->setObjectName("lblWait");
    column->addWidget(label);
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);  // busy, no known end
    column->addWidget(bar);
    setMinimumWidth(360);
}

TServiceWaitDialog::~TServiceWaitDialog() {
    // The service manager's own time-outs bound this wait.
    if (thread_->isStarted()) thread_->waitFor(0);
}

void TServiceWaitDialog::begin() {
    open();
    thread_->start();
}

void TServiceWaitDialog::threadFinished(TBaseManagedThread*, const TThreadResult& result) {
    failure_ = result.success ? std::string() : result.message;
    done(result.success ? QDialog::Accepted : QDialog::Rejected);
}

}  // namespace mosaro
