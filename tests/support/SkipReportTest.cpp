// What a test binary tells CTest: skipped only when its cases skipped and none ran, so that
// a run without the PostgreSQL server says so while a failure is never hidden and a binary
// that ran its other cases is not shown as never run.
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
        {"SkipProbe.*", false, 0},               // the rest ran: not wholly skipped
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

// A modal window that nothing answers (shown past the box facade) is named and closed by the
// GUI tests' main once it has stayed up past the limit, and fails its test; the cases after
// it run. Here with a limit of one second instead of thirty.
TEST(SkipReport, AModalWindowLeftUpIsNamedClosedAndFailsItsTest) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TESTING_MODAL_LIMIT_SECONDS", "1");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QString output;
    EXPECT_EQ(ExitCodeOf(MODAL_PROBE_PATH, {}, environment, &output), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("a modal window stayed up for more than 1 s: \"Оставленное "
                                "окно\" (QMessageBox); closed by the tests' main"))
        << output.toStdString();
    EXPECT_TRUE(output.contains("[  FAILED  ] ModalProbe.LeavesABoxUp")) << output.toStdString();
    EXPECT_TRUE(output.contains("[       OK ] ModalProbe.RunsAfterwards")) << output.toStdString();
}

// Where the PostgreSQL tests are required (scripts/test), the password-login case fails when
// the server's pg_hba.conf is not known to be the one it needs, rather than skipping.
TEST(SkipReport, ThePasswordLoginCaseFailsWhereTheServerIsRequired) {
    if (qEnvironmentVariableIsEmpty("TESTING_PG_CONNECTION")) {
        if (qEnvironmentVariable("TESTING_PG_REQUIRED") == "1")
            FAIL() << "TESTING_PG_CONNECTION is not set";
        GTEST_SKIP() << "TESTING_PG_CONNECTION is not set: no PostgreSQL test server";
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TESTING_PG_REQUIRED", "1");
    environment.remove("TESTING_PG_HBA");
    QString output;
    EXPECT_EQ(ExitCodeOf(POSTGRES_DRIVER_TEST_PATH,
                         {"--gtest_filter=*RejectedOrWrongPasswordSaysSoWithoutTheSecret*"},
                         environment, &output),
              1)
        << output.toStdString();
    EXPECT_TRUE(output.contains("TESTING_PG_HBA is not set")) << output.toStdString();
    EXPECT_TRUE(output.contains("[  FAILED  ]")) << output.toStdString();
}

} // namespace
