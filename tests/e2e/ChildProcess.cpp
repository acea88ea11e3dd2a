/*
 * Starts a program with fork and execve and follows it until its wait status is collected.
 * Running, WaitExit, Kill and the destructor all go through Reap, the one place that calls
 * waitpid. Reap keeps the result in status_, and once that is set the pid is neither waited for
 * nor signalled again.
 */
#include "e2e/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

ChildProcess::ChildProcess(const std::string& program, const Options& options) {
    // Everything the child needs is prepared before fork, so that it only execs.
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Comes after the inherited entries, so a name present in both takes the value from the
    // options.
    for (const auto& [name, value] : options.environment)
        environment[name] = value;
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : environment)
        envStrings.push_back(name + "=" + value);
    // The pointers are taken only once envStrings is complete: a later push_back could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (std::string& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argStrings)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int logFd = -1;
    if (!options.logFile.empty()) {
        logFd = open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (logFd < 0)
            throw std::runtime_error("cannot open " + options.logFile + ": " +
                                     std::strerror(errno));
    }

    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid_ == 0) {
        // Its own process group, so that nothing the test's terminal sends reaches it; and
        // it dies with the test, even when the test itself crashes.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If the test ended between
        // fork and that call, the parent pid has already changed and the child leaves here.
        if (getppid() != parent)
            _exit(127);
        // The copies made by dup2 stay open across execve, while logFd itself is closed by its
        // O_CLOEXEC.
        if (logFd >= 0) {
            dup2(logFd, STDOUT_FILENO);
            dup2(logFd, STDERR_FILENO);
        }
        int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            dup2(devNull, STDIN_FILENO);
        if (options.inheritedFd >= 0)
            fcntl(options.inheritedFd, F_SETFD, 0);
        // Returns only on failure, so a program that cannot be started shows up as exit code 127,
        // not as an exception from the constructor.
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (logFd >= 0)
        close(logFd);
}

ChildProcess::~ChildProcess() {
    Kill();
}

// True once there is nothing left to wait for. With WNOHANG it only looks; with 0 it blocks until
// the child ends.
bool ChildProcess::Reap(int options) {
    if (status_ || pid_ <= 0)
        return true;
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid_, &status, options);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        status_ = status;
        return true;
    }
    return false;
}

bool ChildProcess::Running() {
    return !Reap(WNOHANG);
}

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Looks before checking the deadline, so even a zero timeout notices a program that has
    // already ended.
    while (!Reap(WNOHANG)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

void ChildProcess::Kill() {
    // An ended child keeps its pid until it is reaped, so after this check the signal below cannot
    // hit an unrelated process that was given the same number.
    if (pid_ <= 0 || Reap(WNOHANG))
        return;
    kill(pid_, SIGKILL);
    Reap(0);
}

std::string DescribeWaitStatus(int status) {
    // A raw status is not the exit code: on Linux 256 reads as "exit code 1" and 9 as "killed by
    // signal 9".
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return "wait status " + std::to_string(status);
}
