// What a test binary tells CTest: skipped only when some case skipped and none failed, so
// that a run without the PostgreSQL server says so while a failure is never hidden.
#include "tests/support/SkipExit.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace {

int ExitCodeOf(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment, QString* output) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return -1;
    }
    *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(SkipReport, SkippedOnlyWhenNothingFailed) {
    struct Case {
        const char* filter;
        bool fail;
        int expected;
    };
    const Case cases[] = {
        {"SkipProbe.Skips", false, SkippedExitCode},
        {"SkipProbe.*", false, SkippedExitCode}, // something did not run: say so
        {"SkipProbe.*", true, 1},                // a failure beside a skip is a failure
        {"SkipProbe.FailsWhenAsked", false, 0},
        {"SkipProbe.FailsWhenAsked", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + (c.fail ? " failing" : ""));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SKIP_PROBE_FAIL", c.fail ? "1" : "0");
        QString output;
        EXPECT_EQ(ExitCodeOf(SKIP_PROBE_PATH, {QString("--gtest_filter=") + c.filter}, environment,
                             &output),
                  c.expected)
            << output.toStdString();
    }
}

// A suite that needs the server, run where there is none: skipped, not passed.
TEST(SkipReport, SuiteWithoutItsServerIsSkipped) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"TESTING_PG_CONNECTION", "TESTING_PG_REQUIRED", "TESTING_PG_STOP", "TESTING_PG_START"})
        environment.remove(name);
    QString output;
    EXPECT_EQ(ExitCodeOf(POSTGRES_RESTART_TEST_PATH, {}, environment, &output), SkippedExitCode)
        << output.toStdString();
    EXPECT_TRUE(output.contains("[  SKIPPED ]")) << output.toStdString();
}

} // namespace
