// A GUI test binary for SkipReportTest: one case leaves a message box up that nothing
// answers (shown past the box facade), one case runs after it. Not registered with CTest.
#include <QMessageBox>
#include <gtest/gtest.h>

TEST(ModalProbe, LeavesABoxUp) {
    QMessageBox box;
    box.setWindowTitle("Оставленное окно");
    box.setText("Никто не ответит");
    box.exec();
}

TEST(ModalProbe, RunsAfterwards) {
    SUCCEED();
}
