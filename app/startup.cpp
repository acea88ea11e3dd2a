#include "app/startup.h"

#include "app/start.h"
#include "assets/Pictures.h"
#include "platform/forms/Application.h"
#include "windows/about.h"
#include "windows/newtest.h"
#include "windows/user.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

namespace {

// Qt's messages while the application object is made: held back, and handed on once it is
// made; dropped when the windowing system cannot start, which Qt reports as fatal.
struct TStartMessages {
    QtMessageHandler previous = nullptr;
    std::vector<std::pair<QtMsgType, QString>> held;
};
TStartMessages* startMessages = nullptr;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        startMessages->held.emplace_back(type, text);
        return;
    }
    std::fputs("testing: программе нужен графический сеанс, а подключиться к дисплею не "
               "удалось (не заданы или недоступны DISPLAY и WAYLAND_DISPLAY). Запустите "
               "программу с рабочего стола.\n",
               stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace

std::unique_ptr<TApplication> MakeApplication(int& argc, char** argv) {
    TStartMessages messages;
    startMessages = &messages;
    messages.previous = qInstallMessageHandler(HoldStartMessage);
    auto application = std::make_unique<TApplication>(argc, argv);
    qInstallMessageHandler(messages.previous);
    startMessages = nullptr;
    for (const auto& [type, text] : messages.held) {
        const QByteArray local = text.toLocal8Bit();
        switch (type) {
        case QtDebugMsg:
            qDebug("%s", local.constData());
            break;
        case QtInfoMsg:
            qInfo("%s", local.constData());
            break;
        case QtWarningMsg:
            qWarning("%s", local.constData());
            break;
        default:
            qCritical("%s", local.constData());
            break;
        }
    }
    return application;
}

std::unique_ptr<TForm2> StartUp(TApplication& application, const StartupWatcher& watch) {
    auto report = [&watch](const QString& step, TForm2& splash) {
        if (watch)
            watch(step, splash);
    };

    application.Initialize();
    // The program's own picture, on its task-bar button; the windows carry their own icon.
    application.setWindowIcon(ApplicationIcon());
    // Lets the desktop match the windows to the program's menu entry.
    application.setDesktopFileName(TESTING_APP_ID);

    // Made directly, with no owner, so that it never becomes the main window.
    auto splash = std::make_unique<TForm2>(nullptr);
    splash->ProgressBar1->SetMax(100);
    // No message loop runs during start-up: the window is painted at once, and again
    // after each step, so that the picture and the bar are on screen while the next
    // (slow) step runs.
    splash->Show();
    splash->Repaint();
    report("shown", *splash);

    auto advance = [&] {
        splash->ProgressBar1->StepBy(25);
        splash->Repaint();
        report("advanced", *splash);
    };

    advance();
    application.CreateForm(Form1);
    report("created Form1", *splash);
    advance();
    application.CreateForm(AboutBox);
    report("created AboutBox", *splash);
    advance();
    application.CreateForm(Form3);
    report("created Form3", *splash);
    advance();

    splash->Hide();
    report("hidden", *splash);
    return splash;
}

int RunProgram(TApplication& application) {
    std::unique_ptr<TForm2> splash;
    try {
        splash = StartUp(application);
    } catch (const std::exception& error) {
        application.ShowException(error);
        return 1;
    }
    application.Run();
    return 0;
}
