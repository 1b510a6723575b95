#pragma once
// Outside programs the utility starts (net, xdg-open): always from an
// argument vector, never through a shell, in a process group of their own,
// with no descriptor of ours but the output pipe.
#include <string>
#include <vector>

namespace mosaro {

struct TProgramResult {
    int exitCode = -1;   // -1 when the program ended by a signal
    std::string output;  // standard output and standard error together
};

// Runs argv[0] (looked up on PATH) with standard input from /dev/null and
// waits at most timeoutMs for it to end; a program still running then is
// killed. Raises IOException when it cannot be started or did not end in time.
TProgramResult runProgram(const std::vector<std::string>& argv, int timeoutMs);

// Starts argv[0] (looked up on PATH) and does not wait for it: it runs on by
// itself and is never our child for long (the system reaps it). Raises
// IOException when the start fails.
void startDetached(const std::vector<std::string>& argv);

}  // namespace mosaro
