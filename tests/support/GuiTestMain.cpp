// The main of every GUI test: the application object on the offscreen platform, message
// boxes answered headless, and after each test no modal window left over and the box
// facade emptied; a modal window that stays up longer than a test could want (one shown
// outside the facade that nothing answers) is named, closed and fails the test, rather than
// holding the binary until CTest's timeout; a binary whose cases all skipped is reported as
// skipped.
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/SkipExit.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Looks at the modal window once a second, from inside its own loop. 30 seconds by default;
// TESTING_MODAL_LIMIT_SECONDS sets another limit (the test of this watch uses a short one).
class LingeringModalWatch : public QObject {
public:
    LingeringModalWatch() {
        bool given = false;
        const int seconds = qEnvironmentVariableIntValue("TESTING_MODAL_LIMIT_SECONDS", &given);
        limitMs_ = (given && seconds > 0 ? seconds : 30) * 1000;
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
        timer_.start(limitMs_ < 5000 ? 200 : 1000);
    }

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != watched_) {
            watched_ = modal;
            since_.start();
            return;
        }
        if (!modal || since_.elapsed() < limitMs_)
            return;
        ADD_FAILURE() << "a modal window stayed up for more than " << limitMs_ / 1000
                      << " s: \"" << modal->windowTitle().toStdString() << "\" ("
                      << modal->metaObject()->className() << "); closed by the tests' main";
        watched_ = nullptr;
        // A message box without a cancel button ignores a close; a dialog's reject ends it.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }

    QTimer timer_;
    QPointer<QWidget> watched_;
    QElapsedTimer since_;
    int limitMs_ = 30000;
};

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
    LingeringModalWatch watch;
    return TestExitCode(RUN_ALL_TESTS());
}
