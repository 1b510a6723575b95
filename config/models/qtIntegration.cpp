/*
 * Brings two outside events into the Qt event loop. Calls queued by other threads are drained in
 * the loop by a posted drainCallQueue, and SIGINT or SIGTERM writes one byte to a socket pair
 * whose read end has a notifier that quits the loop.
 */
#include "qtIntegration.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "threadSynchronizer.h"

namespace mosaro {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    // POSIX allows write in a signal handler. The socket is non-blocking, so a full buffer drops
    // the byte, but the unread ones already wake the notifier.
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

void drainCallQueue() {
    while (!threadSynchronizer().processQueue()) {
    }
}

}  // namespace

void serveCallQueueFromQt() {
    TThreadSynchronizer& sync = threadSynchronizer();
    sync.setWakeHandler(
        [] { QMetaObject::invokeMethod(QCoreApplication::instance(), drainCallQueue, Qt::QueuedConnection); });
    sync.setPendingEventsHandler([] { QCoreApplication::processEvents(); });
    sync.registerMainThread();
}

void quitOnTerminationSignals() {
    if (signalPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buf[16];
        while (::read(signalPipe[0], buf, sizeof buf) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace mosaro
