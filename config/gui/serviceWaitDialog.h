#pragma once
// The modal dialog shown while the services are started, stopped or
// restarted on their worker thread; it closes when the thread has ended.
#include <QDialog>
#include <memory>

#include "managedThread.h"
#include "serviceControlThread.h"

namespace mosaro {

class ServiceControl;

class TServiceWaitDialog : public QDialog, private IThreadNotifiable {
    Q_OBJECT
public:
    TServiceWaitDialog(const std::string& appTitle, TServiceControlMode mode, ServiceControl& services,
                       QWidget* parent = nullptr);
    ~TServiceWaitDialog() override;

    // Starts the thread and shows the dialog without blocking; finished()
    // follows its end.
    void begin();
    // The failure of the control, empty when it succeeded.
    const std::string& failure() const { return failure_; }

private:
    void threadFinished(TBaseManagedThread* thread, const TThreadResult& result) override;
    std::unique_ptr<TServiceControlThread> thread_;
    std::string failure_;
};

}  // namespace mosaro
