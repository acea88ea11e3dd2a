#pragma once

// A program run as a user runs it, as a process: its exit code and its output, by lines.
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

struct ToolRun {
    int Code = -1;   // -1 when it did not end by itself
    QStringList Out; // lines of standard output
    QStringList Err; // lines of standard error
};

inline ToolRun RunProgram(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString() << " did not finish";
    const auto lines = [](const QByteArray& bytes) {
        return QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts);
    };
    ToolRun run;
    run.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = lines(process.readAllStandardOutput());
    run.Err = lines(process.readAllStandardError());
    return run;
}
