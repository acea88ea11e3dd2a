// Start-up on a working database: the order of the steps and of the windows' creation, the
// bar at each step, the splash window's look and place, and the hand-over to the main
// window. Start-up makes the application's main window, so it runs once per process.
#include "app/startup.h"
#include "assets/Pictures.h"
#include "app/start.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/DatabaseFixture.h"
#include "windows/about.h"
#include "windows/newtest.h"
#include "windows/user.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// One line per step: the step, the bar, whether the splash shows, which of the lasting
// windows exist, whether the main window shows, and the boxes shown so far.
QString Describe(const QString& step, TForm2& splash, int& boxes) {
    boxes += int(MessageBoxes::TakeShown().size());
    QStringList windows;
    if (Form1)
        windows << "Form1";
    if (AboutBox)
        windows << "AboutBox";
    if (Form3)
        windows << "Form3";
    return QString("%1 | bar %2 | splash %3 | %4 | main %5 | boxes %6")
        .arg(step)
        .arg(splash.ProgressBar1->Position())
        .arg(splash.isVisible() ? "shown" : "hidden")
        .arg(windows.join(' '))
        .arg(Form1 && Form1->isVisible() ? "shown" : "hidden")
        .arg(boxes);
}

TEST(StartUp, CreatesTheWindowsInOrderWhileTheBarAdvances) {
    DatabaseFixture db;
    MessageBoxes::Reset();
    QStringList steps;
    int boxes = 0;
    // The splash as it shows, before anything slow runs.
    Qt::WindowFlags flags;
    QPoint position;
    QSize size;
    QRgb corner = 0;
    int barMax = 0;

    std::unique_ptr<TForm2> splash = StartUp(*Application, [&](const QString& step, TForm2& shown) {
        steps << Describe(step, shown, boxes);
        if (step == "shown") {
            flags = shown.windowFlags();
            position = shown.pos();
            size = shown.size();
            corner = shown.grab().toImage().pixel(0, 0);
            barMax = shown.ProgressBar1->Max();
        }
    });

    EXPECT_EQ(steps, QStringList({
                         "shown | bar 0 | splash shown |  | main hidden | boxes 0",
                         "advanced | bar 25 | splash shown |  | main hidden | boxes 0",
                         "created Form1 | bar 25 | splash shown | Form1 | main hidden | boxes 0",
                         "advanced | bar 50 | splash shown | Form1 | main hidden | boxes 0",
                         "created AboutBox | bar 50 | splash shown | Form1 AboutBox | main "
                         "hidden | boxes 0",
                         "advanced | bar 75 | splash shown | Form1 AboutBox | main hidden | "
                         "boxes 0",
                         "created Form3 | bar 75 | splash shown | Form1 AboutBox Form3 | main "
                         "hidden | boxes 0",
                         "advanced | bar 100 | splash shown | Form1 AboutBox Form3 | main "
                         "hidden | boxes 0",
                         "hidden | bar 100 | splash hidden | Form1 AboutBox Form3 | main "
                         "hidden | boxes 0",
                     }));

    // Borderless, black, on top, at its own place whatever the screen.
    EXPECT_TRUE(flags & Qt::FramelessWindowHint) << flags;
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint) << flags;
    EXPECT_EQ(position, QPoint(ScalePixels(256), ScalePixels(154)));
    EXPECT_EQ(size, QSize(ScalePixels(256), ScalePixels(192)));
    EXPECT_EQ(QColor(corner), QColor(Qt::black));
    EXPECT_EQ(barMax, 100);
    EXPECT_EQ(splash->ProgressBar1->Min(), 0);
    EXPECT_EQ(splash->Image1->Picture().size(), QSize(241, 145));
    EXPECT_EQ(splash->Image1->geometry(), splash->ClientArea()->rect());
    // The bar is drawn over the picture.
    const QObjectList& children = splash->ProgressBar1->parentWidget()->children();
    EXPECT_GT(children.indexOf(splash->ProgressBar1), children.indexOf(splash->Image1));

    // The task-bar button shows the program's own picture; the main window and the dialog
    // keep the windows' icon.
    const auto image = [](const QIcon& icon) { return icon.pixmap(32, 32).toImage(); };
    EXPECT_EQ(image(QApplication::windowIcon()), ApplicationPicture().toImage());
    EXPECT_EQ(image(Form1->windowIcon()), IconPicture().toImage());
    EXPECT_EQ(image(Form3->windowIcon()), IconPicture().toImage());

    // The main window is the application's, with its queries open; the dialogs wait hidden.
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_NE(Application->MainForm(), splash.get());
    for (TQuery* query :
         {Form1->Query1, Form1->Query2, Form1->Query3, Form1->Query4, Form1->Query5})
        EXPECT_TRUE(query->Active()) << query->objectName().toStdString();
    EXPECT_FALSE(AboutBox->isVisible());
    EXPECT_FALSE(Form3->isVisible());
    EXPECT_EQ(Form1->N1->Tag(), 0);

    // The message loop shows the main window, with the splash gone, and ends when it closes.
    bool mainShown = false;
    bool splashShown = true;
    QTimer::singleShot(0, [&] {
        mainShown = Form1->isVisible();
        splashShown = splash->isVisible();
        Form1->Close();
    });
    Application->Run();
    EXPECT_TRUE(mainShown);
    EXPECT_FALSE(splashShown);
    EXPECT_FALSE(splash->isVisible());
    EXPECT_EQ(MessageBoxes::TakeShown().size(), 0u);
}

} // namespace
