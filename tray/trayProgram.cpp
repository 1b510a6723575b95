/*
 * Brings the tray program up in a fixed order, runs the event loop and takes it down again. The
 * single-instance claim comes before the requester, view and form are built, and a refused claim
 * ends run() with 0, unreadable settings with 1. Polling starts from a single-shot timer inside
 * the loop; from then on queryTimer_ drives the form, whose replies come back through the
 * requester.
 */
#include "trayProgram.h"

#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <cstdio>

#include "appInfo.h"
#include "appTitle.h"
#include "exceptions.h"
#include "httpTrayRequester.h"
#include "instanceMutexes.h"
#include "localInterfaces.h"
#include "logHandler.h"
#include "qtIntegration.h"
#include "runtimeFolder.h"
#include "singleInstance.h"
#include "trayForm.h"
#include "serviceTrayIcon.h"
#include "trayMenuView.h"
#include "vrxSettings.h"

namespace mosaro {

namespace {
constexpr const char* kSyslogIdent = "MR4Tray";

bool headless() {
    const QString platform = QGuiApplication::platformName();
    return platform == "offscreen" || platform == "minimal";
}
}  // namespace

// Defined here, where the classes held by unique_ptr are complete; the header only declares them,
// which is not enough to delete them.
TTrayProgram::TTrayProgram() = default;
TTrayProgram::~TTrayProgram() = default;

void TTrayProgram::reportProblem(const char* text, bool showBox) {
    writeSystemLogError(kSyslogIdent, text);  // stderr and syslog
    // A modal box on these platforms would wait for a click that nobody can make.
    if (showBox && !headless())
        QMessageBox::critical(nullptr, QString::fromUtf8(kApplicationTitle), QString::fromUtf8(text));
}

bool TTrayProgram::claimSingleInstance() {
    TInstanceHooks hooks;
    // Obeyed from the guard's thread: the loop ends on the main thread.
    hooks.onRequest = [](const std::string& request) {
        if (request == "close")
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    };
    try {
        if (!getAppInfo().claimInstanceSlot(hooks, 1, false)) return false;
    } catch (const Exception& e) {
        // No runtime folder: run without the guard rather than not at all.
        writeSystemLogError(kSyslogIdent, e.what());
    }
    createInstanceMutexes(kMutexName);
    return true;
}

bool TTrayProgram::createForm() {
    TVRXSettings::setFatalStartupReporter([this](const std::string& message) { reportProblem(message.c_str(), true); });
    TTraySettings settings;
    // Nothing has been built yet when this fails, so run() has to return without touching the
    // view, requester or form.
    try {
        settings = TTraySettings::fromSettings();
    } catch (const std::exception& e) {
        writeSystemLogError(kSyslogIdent, e.what());
        reportProblem(kConfigMissing, true);
        return false;
    }
    requester_ = std::make_unique<THttpTrayRequester>(settings.timeoutMs);
    view_ = std::make_unique<TTrayMenuView>(getAppInfo().programFolder(), [] { QCoreApplication::quit(); });
    // Built last, because it keeps references to the view and the requester. getLocalAddresses is
    // passed as a function, so the addresses are listed afresh each time they are needed.
    form_ = std::make_unique<TTrayForm>(settings, *view_, *requester_, getLocalAddresses);
    view_->setBeforePopup([this] { form_->rebuildAddressItems(); });
    return true;
}

void TTrayProgram::startPolling() {
    if (form_->settings().disableTrayIcon) return;  // no icon, no timer
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        writeSystemLogError(kSyslogIdent, "No notification area on this desktop; the icon appears once one starts");
    form_->startPolling();
    // The first tick is a whole interval away, and with an interval of 0 it never comes, so the
    // address items are filled now.
    form_->rebuildAddressItems();
    // As with the timers the setting was made for, an interval of 0 stops polling.
    if (form_->settings().queryIntervalMs <= 0) return;
    queryTimer_.setInterval(form_->settings().queryIntervalMs);
    QObject::connect(&queryTimer_, &QTimer::timeout, [this] { form_->tick(); });
    queryTimer_.start();
}

int TTrayProgram::run() {
    QApplication::setQuitOnLastWindowClosed(false);
    attachTitleWindow(
        {[] { return QGuiApplication::applicationDisplayName().toStdString(); },
         [](const std::string& t) { QGuiApplication::setApplicationDisplayName(QString::fromStdString(t)); }});
    setApplicationTitle(kApplicationTitle);
    new TLogHandler();  // the process log, never started: no files
    // Has to come before claimSingleInstance and createForm, which both use getAppInfo().
    TAppInfo::create(kApplicationTitle);
    serveCallQueueFromQt();
    if (!claimSingleInstance()) return 0;
    quitOnTerminationSignals();
    if (!createForm()) return 1;
    QTimer::singleShot(TTrayForm::kStartPauseMs, [this] { startPolling(); });
    const int rc = QCoreApplication::exec();
    // The timer stops first, because a tick after the reset would use the form's reference to a
    // destroyed requester. The form is still alive during the reset, as pending reply handlers
    // point to it.
    queryTimer_.stop();
    requester_.reset();  // aborts and waits for the request threads
    view_->icon().setVisible(false);
    return rc;
}

}  // namespace mosaro
