#include "app/startup.h"

#include "app/start.h"
#include "assets/Pictures.h"
#include "platform/forms/Application.h"
#include "windows/about.h"
#include "windows/newtest.h"
#include "windows/user.h"

#include <exception>

std::unique_ptr<TForm2> StartUp(TApplication& application, const StartupWatcher& watch) {
    auto report = [&watch](const QString& step, TForm2& splash) {
        if (watch)
            watch(step, splash);
    };

    application.Initialize();
    application.setWindowIcon(ProgramIcon());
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
