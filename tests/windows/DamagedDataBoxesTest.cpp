// Damaged data found while the program runs: each "База данных повреждена!" box comes up on
// the screen and waits for its answer, also those that come after the first one has closed
// the main window; the program then ends. The main window is made once per process, so this
// stands alone.
#include "tests/support/GuiTest.h"
#include "tests/windows/MainWindowHarness.h"

#include <QMessageBox>

TEST(DamagedDataBoxes, EveryBoxWaitsAlsoAfterTheMainWindowHasClosed) {
    DatabaseFixture db;
    db.Exec("delete from Refs where Factor = 5 or Factor = 9");
    MessageBoxes::SetHeadless(true);
    Application->CreateForm(Form1);
    Application->CreateForm(AboutBox);
    Application->CreateForm(Form3);
    ASSERT_TRUE(ShownBoxes().isEmpty());

    QStringList answered; // each box's text, as it stood on screen waiting for its answer
    auto answer = [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "no box waited for its answer";
        answered << box->text();
        GuiTest::PressKey(box, Qt::Key_Return);
    };
    QTimer::singleShot(0, [&] {
        Activate(Form1);
        MessageBoxes::SetHeadless(false);
        GuiTest::InNextModal([&](QWidget* modal) {
            answer(modal);
            GuiTest::InNextModal(answer);
        });
        ASSERT_TRUE(Form1->N4->Enabled());
        Form1->N4->Click(); // "&Результаты тестов"
    });
    Application->Run();
    // A check still queued (for a box that did not wait) runs now, with no box up.
    QCoreApplication::processEvents();
    MessageBoxes::SetHeadless(true);

    EXPECT_EQ(answered, QStringList({"База данных повреждена! Не найден вывод для фактора 5!",
                                     "База данных повреждена! Не найден вывод для фактора 9!"}));
}
