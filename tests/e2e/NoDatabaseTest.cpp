// The real program started where the alias "Test" leads to no database: the question whether
// to make one, answered «Нет» by Esc; then one error box that says how to make one, then the
// main window with its menu, which still works.
#include "e2e/ProgramOnX.h"

#include <X11/keysym.h>
#include <sys/wait.h>

namespace {

class NoDatabaseTest : public ProgramOnX {};

TEST_F(NoDatabaseTest, OneErrorBoxThenTheMainWindowWithItsMenu) {
    x_->AddKeysFor("тв");
    StartProgram();

    // The question comes first, over the splash; Esc answers «Нет».
    ASSERT_TRUE(WaitForFocus("Confirm", 30s)) << "no question with the focus; " << ScreenState();
    x_->PressKey(XK_Escape);

    // The box comes up during start-up, over the splash, before the main window.
    ASSERT_TRUE(WaitForFocus(AppTitle, 30s)) << "no error box with the focus; " << ScreenState();
    // Over the splash, the one other window (it has no caption of its own).
    const std::vector<std::string> titles = x_->VisibleTitles();
    ASSERT_EQ(titles.size(), 2u) << ScreenState();
    EXPECT_EQ(titles[1], AppTitle) << "the box should be on top; " << ScreenState();
    EXPECT_NE(titles[0], MainWindowTitle) << ScreenState();

    // OK by Enter; start-up goes on to the main window, with no second box.
    x_->PressKey(XK_Return);
    ASSERT_TRUE(WaitForFocus(MainWindowTitle, 30s))
        << "the main window did not come up after the box; " << ScreenState();
    EXPECT_EQ(x_->VisibleTitles(), std::vector<std::string>{MainWindowTitle});

    // The menu "&Тест" opens by its access key, and its "&Выход" ends the program.
    const size_t before = x_->VisibleTitles().size();
    x_->PressKey(0x01000000 | 0x0442, {XK_Alt_L}); // Alt+т
    ASSERT_TRUE(WaitUntil([&] { return x_->VisibleTitles().size() == before + 1; }, 30s))
        << "Alt+Т opened no menu; " << ScreenState();
    x_->Type("в");
    const auto status = WaitProgramExit(30s);
    ASSERT_TRUE(status.has_value()) << "\"&Выход\" did not end the program; " << ScreenState();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "the program ended with " << DescribeWaitStatus(*status);
    EXPECT_FALSE(std::filesystem::exists(DatabasePath())) << "the program made a database";
}

} // namespace
