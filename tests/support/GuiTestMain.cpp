// The main of every GUI test: the application object on the offscreen platform, message
// boxes answered headless, and after each test no modal window left over and the box
// facade emptied; a binary whose cases all skipped is reported as skipped.
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/SkipExit.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class GuiCleanup : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        // A window left modal by a failed test would block every test after it.
        for (int i = 0; i < 20; ++i) {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                break;
            modal->close();
            QCoreApplication::processEvents();
        }
        MessageBoxes::Reset();
        MessageBoxes::SetHeadless(true);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing a test does may touch the user's own settings or data.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());

    TApplication application(argc, argv);
    MessageBoxes::SetHeadless(true);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new GuiCleanup);
    return TestExitCode(RUN_ALL_TESTS());
}
