#pragma once
// MR4Cfg with no command: the configuration window, one per machine.
namespace mosaro {

// Runs the window until it closes; returns the exit status. Problems that
// keep it from opening are told on standard error.
int runConfigWindow(int argc, char** argv);

}  // namespace mosaro
