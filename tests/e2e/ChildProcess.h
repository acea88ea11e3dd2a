#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A program started by a test, killed and reaped when this object goes, whatever happened
// in the test meanwhile.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> arguments;
        // Added to, or replacing, the test's own environment.
        std::map<std::string, std::string> environment;
        // Standard output and error go here (appended); empty keeps the test's own.
        std::string logFile;
        // A descriptor the program inherits, e.g. the write end of a pipe; -1 for none.
        int inheritedFd = -1;
    };

    ChildProcess(const std::string& program, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // True while the program has not ended.
    bool Running();
    // The wait status once the program has ended within the timeout, nothing otherwise.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);
    // Ends the program at once (SIGKILL) and reaps it.
    void Kill();

private:
    bool Reap(int options);

    pid_t pid_ = -1;
    std::optional<int> status_;
};

// "exit code 0", "killed by signal 11", as a failed check should say it.
std::string DescribeWaitStatus(int status);
