// The program started where there is no graphical session: a message in Russian on standard
// error that says one is needed, status 1, and none of Qt's own words or an abort.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

namespace {

TEST(NoDisplay, SaysAGraphicalSessionIsNeededAndEndsWithStatus1) {
    struct Case {
        const char* name;
        const char* display; // nullptr: not set
    };
    const Case cases[] = {
        {"no display named", nullptr},
        {"a display nobody serves", ":4091"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        if (c.display != nullptr)
            environment.insert("DISPLAY", c.display);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(TESTING_PROGRAM, {});
        ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not end";
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(program.exitCode(), 1) << errors.toStdString();
        EXPECT_EQ(errors, "testing: программе нужен графический сеанс, а подключиться к "
                          "дисплею не удалось (не заданы или недоступны DISPLAY и "
                          "WAYLAND_DISPLAY). Запустите программу с рабочего стола.\n");
        EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    }
}

} // namespace
