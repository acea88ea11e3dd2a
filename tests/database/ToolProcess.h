#pragma once

// testing-db run as a process, as a user runs it, for the tests of its long commands: plain,
// with a limit on the size of the files it writes, or with standard error on a
// pseudo-terminal, where it draws its progress bar and can be interrupted as by Ctrl+C.
#include "platform/data/Aliases.h"
#include "tests/support/DatabaseFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

struct ToolResult {
    int Code = -1;
    QString Out; // standard output
    QString Err; // standard error (the pseudo-terminal's output when there is one)
};

struct ToolRunOptions {
    qint64 FileSizeLimit = 0;      // bytes; 0 for none: a full disk as the tool meets it
    bool Terminal = false;         // standard error on a pseudo-terminal
    int Columns = 0;               // with Terminal: its width; 0 leaves the pseudo-terminal's
    bool OutputOnTerminal = false; // with Terminal: standard output there too, as in a shell
    // With Terminal: sends SIGINT as soon as this text has appeared on the terminal.
    QString InterruptWhen;
    // When set, called at that moment in place of the SIGINT (e.g. to stop the server).
    std::function<void()> AtText;
    QStringList Environment; // NAME=value added to the tool's environment
    // With Terminal: standard input there too, and each time one more AnswerWhen has
    // appeared on the terminal, the next of Answers is typed (as bytes, "\n" included).
    bool InputOnTerminal = false;
    QString AnswerWhen;
    QList<QByteArray> Answers;
};

inline ToolResult RunTool(const QStringList& args, const ToolRunOptions& options = {}) {
    int master = -1, slave = -1;
    if (options.Terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    if (options.Terminal && options.Columns > 0) {
        const winsize size{24, static_cast<unsigned short>(options.Columns), 0, 0};
        ioctl(master, TIOCSWINSZ, &size);
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& variable : options.Environment)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    process.setProcessEnvironment(environment);
    const qint64 limit = options.FileSizeLimit;
    const bool output = options.OutputOnTerminal;
    const bool input = options.InputOnTerminal;
    process.setChildProcessModifier([limit, slave, output, input] {
        if (limit > 0) {
            const rlimit size{rlim_t(limit), rlim_t(limit)};
            setrlimit(RLIMIT_FSIZE, &size);
            std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG
        }
        if (slave >= 0)
            dup2(slave, STDERR_FILENO);
        if (slave >= 0 && output)
            dup2(slave, STDOUT_FILENO);
        if (slave >= 0 && input) {
            // The terminal becomes the tool's controlling one, as a shell's is.
            setsid();
            dup2(slave, STDIN_FILENO);
            ioctl(STDIN_FILENO, TIOCSCTTY, 0);
        }
    });
    process.start(QStringLiteral(TESTING_DB_PATH), args);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "testing-db did not start";
        return {};
    }
    ToolResult run;
    QByteArray terminal;
    bool interrupted = false;
    int typed = 0;
    if (slave >= 0)
        ::close(slave);
    // Everything the tool has written to the terminal so far, waiting up to wait ms for it.
    auto drain = [&](int wait) {
        pollfd ready{master, POLLIN, 0};
        while (poll(&ready, 1, wait) == 1 && (ready.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t size = ::read(master, buffer, sizeof buffer);
            if (size <= 0)
                break;
            terminal.append(buffer, int(size));
        }
    };
    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(master >= 0 ? 20 : 120000)) {
        if (clock.elapsed() > 120000) {
            ADD_FAILURE() << "testing-db did not finish";
            process.kill();
            process.waitForFinished();
            break;
        }
        if (master < 0)
            continue;
        drain(0);
        if (!options.AnswerWhen.isEmpty() && typed < options.Answers.size() &&
            QString::fromUtf8(terminal).count(options.AnswerWhen) > typed) {
            const QByteArray& answer = options.Answers[typed++];
            if (::write(master, answer.constData(), size_t(answer.size())) != answer.size())
                ADD_FAILURE() << "could not type on the terminal";
        }
        if (!interrupted && !options.InterruptWhen.isEmpty() &&
            QString::fromUtf8(terminal).contains(options.InterruptWhen)) {
            if (options.AtText)
                options.AtText();
            else
                ::kill(pid_t(process.processId()), SIGINT);
            interrupted = true;
        }
    }
    if (master >= 0) {
        drain(100);
        ::close(master);
    }
    if (!options.InterruptWhen.isEmpty() && !interrupted)
        ADD_FAILURE() << "the awaited text never appeared: " << options.InterruptWhen.toStdString()
                      << "\n"
                      << terminal.toStdString();
    run.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = master >= 0 ? QString::fromUtf8(terminal)
                          : QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A test of the tool over a database of its own, once per engine.
class ToolEngineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        db_ = std::make_unique<DatabaseFixture>(DatabaseFixture::Content::Generated, GetParam());
    }
    QString Path(const char* name) const { return db_->Folder() + '/' + name; }
    std::unique_ptr<DatabaseFixture> db_;
};

// Adds an alias to aliases.ini beside those there already.
inline void AddAlias(const QString& name, const QString& lines) {
    QDir().mkpath(ConfigFolder());
    QFile file(AliasesFile());
    ASSERT_TRUE(file.open(QIODevice::Append)) << AliasesFile().toStdString();
    file.write(QStringLiteral("\n[%1]\n%2\n").arg(name, lines).toUtf8());
}

// The names in a folder, hidden ones included: what a command left behind.
inline QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}
