/*
 * Connects a child's standard input and output to two pipes for the lifetime of one object. The
 * constructor looks the program up in PATH and starts it, readLine() takes text from its output,
 * and the destructor signals the end through the closed input and kills a child that does not
 * leave.
 */
#pragma once
// A helper program for tests: started with an argument vector, its first
// output line read (a port), stopped by closing its input and reaped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace mosaro::test {

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv) {
        int in[2], out[2];
        // With O_CLOEXEC the child keeps only the copies made as 0 and 1. If it also held the
        // write end of its own input, it would never see that input end.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int rc = posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ~ChildProcess() {
        if (input_ >= 0) close(input_);
        pollfd p{output_, POLLIN, 0};
        int status = 0;
        // Polling no descriptors is just a pause of 100 ms, so the child gets about 5 seconds.
        for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) poll(&p, 0, 100);
        // For a child already reaped in the loop waitpid gives -1, not 0, and no signal is sent.
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        close(output_);
    }
    // The first line of output, waiting at most timeoutMs.
    std::string readLine(int timeoutMs = 20000) {
        std::string line;
        char c;
        while (true) {
            pollfd p{output_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) throw std::runtime_error("no output from child");
            // Reading single bytes leaves everything after the newline in the pipe for the next
            // call.
            if (read(output_, &c, 1) != 1) throw std::runtime_error("child ended");
            if (c == '\n') return line;
            line += c;
        }
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

}  // namespace mosaro::test
