#pragma once
// Where the framework meets the Qt event loop: the main-thread call queue is
// served from the loop, and SIGINT/SIGTERM end the loop in order.
namespace mosaro {

// Makes the calling (Qt) thread the one that serves the call queue; queued
// calls run from the event loop. Call once, after QApplication exists.
void serveCallQueueFromQt();
// SIGINT and SIGTERM quit the application's event loop.
void quitOnTerminationSignals();

}  // namespace mosaro
