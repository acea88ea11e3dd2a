// Start-up with no database behind "Test", the offer to make one answered «Нет»: the question
// and one error box while the main window is being created, with the splash up and its bar at
// 25; then start-up carries on to 100 and the main window comes up with the connection and
// the queries closed.
#include "app/start.h"
#include "app/startup.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "windows/about.h"
#include "windows/newtest.h"
#include "windows/user.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(StartUpWithoutDatabase, ShowsOneErrorDuringTheMainWindowAndGoesOn) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath("data").toUtf8());
    MessageBoxes::Reset();
    MessageBoxes::EnqueueAnswer(mrNo);

    QStringList steps;
    std::vector<TShownBox> errors;
    std::unique_ptr<TForm2> splash = StartUp(*Application, [&](const QString& step, TForm2& shown) {
        std::vector<TShownBox> boxes = MessageBoxes::TakeShown();
        steps << QString("%1 | bar %2 | splash %3 | boxes %4")
                     .arg(step)
                     .arg(shown.ProgressBar1->Position())
                     .arg(shown.isVisible() ? "shown" : "hidden")
                     .arg(boxes.size());
        errors.insert(errors.end(), boxes.begin(), boxes.end());
    });

    EXPECT_EQ(steps, QStringList({
                         "shown | bar 0 | splash shown | boxes 0",
                         "advanced | bar 25 | splash shown | boxes 0",
                         "created Form1 | bar 25 | splash shown | boxes 2",
                         "advanced | bar 50 | splash shown | boxes 0",
                         "created AboutBox | bar 50 | splash shown | boxes 0",
                         "advanced | bar 75 | splash shown | boxes 0",
                         "created Form3 | bar 75 | splash shown | boxes 0",
                         "advanced | bar 100 | splash shown | boxes 0",
                         "hidden | bar 100 | splash hidden | boxes 0",
                     }));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].kind, TBoxKind::Confirmation);
    EXPECT_TRUE(errors[0].text.startsWith("База данных не найдена: "))
        << errors[0].text.toStdString();
    EXPECT_EQ(errors[1].kind, TBoxKind::Error);
    EXPECT_EQ(errors[1].caption, Application->Title());
    // A missing default database says how to make one.
    EXPECT_TRUE(errors[1].text.contains("testing-db init")) << errors[1].text.toStdString();

    // Nothing was created behind the user's back.
    EXPECT_FALSE(QDir(home.path()).exists("data/testing/test.db"));

    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_FALSE(Form1->Database1->Connected());
    for (TQuery* query :
         {Form1->Query1, Form1->Query2, Form1->Query3, Form1->Query4, Form1->Query5})
        EXPECT_FALSE(query->Active()) << query->objectName().toStdString();
    ASSERT_NE(AboutBox, nullptr);
    ASSERT_NE(Form3, nullptr);

    bool mainShown = false;
    QTimer::singleShot(0, [&] {
        mainShown = Form1->isVisible();
        Form1->Close();
    });
    Application->Run();
    EXPECT_TRUE(mainShown);
}

} // namespace
