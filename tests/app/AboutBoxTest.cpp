// The about box: how it looks, and that OK (by a click or by Enter) is its only way out.
#include "platform/forms/Application.h"
#include "tests/support/GuiTest.h"
#include "windows/about.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override { AboutBox = new TAboutBox(nullptr); }
    void TearDown() override {
        delete AboutBox;
        AboutBox = nullptr;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
};

// Shows the box modally and acts inside the showing; notes whether the box was still up
// afterwards and, if so, closes it with OK so the test goes on.
struct Showing {
    int result = mrNone;
    bool stayedOpen = false;
    QRect frame;
};

Showing ShowAndDo(const std::function<void()>& actions) {
    Showing showing;
    GuiTest::InNextModal([&](QWidget*) {
        showing.frame = AboutBox->frameGeometry();
        actions();
        QApplication::processEvents();
        showing.stayedOpen = AboutBox->isVisible() && AboutBox->ModalResult() == mrNone;
        if (showing.stayedOpen)
            AboutBox->OKButton->Click();
    });
    showing.result = AboutBox->ShowModal();
    return showing;
}

TEST_F(AboutBoxTest, IsAWhiteFixedBoxWithNoBorderIcons) {
    EXPECT_EQ(AboutBox->Caption(), "О программе");
    EXPECT_EQ(AboutBox->ClientWidth(), 367);
    EXPECT_EQ(AboutBox->ClientHeight(), 262);
    EXPECT_EQ(AboutBox->ClientArea()->size(), QSize(ScalePixels(367), ScalePixels(262)));
    EXPECT_EQ(AboutBox->BorderStyle(), TBorderStyle::bsSingle);
    EXPECT_EQ(AboutBox->BorderIcons(), 0);
    const Qt::WindowFlags flags = AboutBox->windowFlags();
    EXPECT_FALSE(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
        << flags;
    EXPECT_EQ(AboutBox->Position(), TPosition::poScreenCenter);
    EXPECT_EQ(AboutBox->palette().color(QPalette::Window), QColor(Qt::white));

    EXPECT_EQ(AboutBox->ProductName->Caption(), "Программа тестирования");
    EXPECT_FALSE(AboutBox->Copyright->Caption().isEmpty());
    EXPECT_FALSE(AboutBox->Comments->Caption().isEmpty());
    EXPECT_EQ(AboutBox->OKButton->Caption(), "OK");
    EXPECT_TRUE(AboutBox->OKButton->Default());
    EXPECT_FALSE(AboutBox->OKButton->Cancel());
    EXPECT_EQ(AboutBox->OKButton->ModalResult(), mrOk);
    EXPECT_EQ(AboutBox->Panel1->TabOrder(), 0);
    EXPECT_EQ(AboutBox->OKButton->TabOrder(), 1);
    EXPECT_EQ(AboutBox->ProgramIcon->Picture().size(), QSize(32, 32));

    // Every control writes in the box's font, on the panel's white.
    const QFont font = AboutBox->font();
    for (QWidget* control : std::vector<QWidget*>{AboutBox->ProductName, AboutBox->Copyright,
                                                  AboutBox->Comments, AboutBox->OKButton})
        EXPECT_EQ(control->font(), font) << control->objectName().toStdString();
    EXPECT_EQ(AboutBox->Panel1->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(AboutBoxTest, ItsTextsFitTheirPlaces) {
    AboutBox->show();
    // The comment is one line within its width; the notice stays inside the panel.
    const QLabel* comment = AboutBox->Comments;
    EXPECT_LE(comment->fontMetrics().horizontalAdvance(comment->text()), comment->width());
    const QLabel* notice = AboutBox->Copyright;
    EXPECT_LE(notice->geometry().right(), AboutBox->Panel1->width());
    EXPECT_LE(AboutBox->ProductName->geometry().right(), AboutBox->Panel1->width());
    AboutBox->hide();
}

TEST_F(AboutBoxTest, ShowsCentredOnTheScreenAtEveryShowing) {
    const QRect screen = AboutBox->screen()->availableGeometry();
    // The second showing comes after the user moved the box away during the first.
    for (const char* showing : {"first", "after a move"}) {
        SCOPED_TRACE(showing);
        const Showing shown = ShowAndDo([] { AboutBox->move(AboutBox->pos() + QPoint(90, 70)); });
        // Within a few pixels: the window's frame may settle after it is placed.
        const QPoint offset = shown.frame.center() - screen.center();
        EXPECT_LE(std::max(std::abs(offset.x()), std::abs(offset.y())), 3)
            << shown.frame.x() << "," << shown.frame.y() << " " << shown.frame.width() << "x"
            << shown.frame.height() << " on " << screen.width() << "x" << screen.height();
    }
}

TEST_F(AboutBoxTest, OkByClickOrEnterClosesItAndEscDoesNot) {
    struct Case {
        const char* way;
        std::function<void()> act;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"click on OK", [] { QTest::mouseClick(AboutBox->OKButton, Qt::LeftButton); }, true},
        {"Enter", [] { QTest::keyClick(AboutBox->OKButton, Qt::Key_Return); }, true},
        {"Enter on the box", [] { QTest::keyClick(AboutBox, Qt::Key_Enter); }, true},
        {"Esc", [] { QTest::keyClick(AboutBox->OKButton, Qt::Key_Escape); }, false},
        {"Esc on the box", [] { QTest::keyClick(AboutBox, Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        const Showing showing = ShowAndDo(c.act);
        EXPECT_EQ(showing.stayedOpen, !c.closes);
        EXPECT_FALSE(AboutBox->isVisible());
    }
}

// The window manager's close request (its close button, which some draw whatever the hints
// say, or Alt+F4) leaves the box up: OK stays the way out.
TEST_F(AboutBoxTest, TheWindowManagersCloseRequestIsIgnored) {
    bool refused = false;
    const Showing showing = ShowAndDo([&] {
        QCloseEvent request;
        QSpontaneKeyEvent::setSpontaneous(&request);
        QApplication::sendEvent(AboutBox->windowHandle(), &request);
        refused = !request.isAccepted();
    });
    EXPECT_TRUE(refused);
    EXPECT_TRUE(showing.stayedOpen);
    EXPECT_EQ(showing.result, mrOk) << "closed by OK afterwards";
    EXPECT_FALSE(AboutBox->isVisible());
}

// Under the program's name, the version that testing-db --version prints.
TEST_F(AboutBoxTest, ShowsTheVersionUnderTheProgramsName) {
    QProcess tool;
    tool.start(TESTING_DB_PATH, {"--version"});
    ASSERT_TRUE(tool.waitForFinished(30000));
    const QString printed = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    const QString version = printed.section(' ', -1);
    ASSERT_EQ(printed, "testing-db (testing) " + version);
    EXPECT_EQ(AboutBox->Version->Caption(), "Версия " + version);

    AboutBox->show();
    const QRect name = AboutBox->ProductName->geometry();
    const QRect shown = AboutBox->Version->geometry();
    EXPECT_EQ(AboutBox->Version->parentWidget(), AboutBox->Panel1);
    EXPECT_EQ(shown.left(), name.left());
    EXPECT_GT(shown.top(), name.bottom());
    EXPECT_LT(shown.bottom(), AboutBox->Copyright->geometry().top());
    EXPECT_LE(shown.right(), AboutBox->Panel1->width());
    EXPECT_EQ(AboutBox->Version->font(), AboutBox->font());
    AboutBox->hide();
}

TEST_F(AboutBoxTest, ClosingHidesItForTheNextShowing) {
    const QPointer<TAboutBox> box = AboutBox;
    for (int i = 0; i < 2; ++i) {
        const Showing showing =
            ShowAndDo([] { QTest::mouseClick(AboutBox->OKButton, Qt::LeftButton); });
        EXPECT_FALSE(showing.stayedOpen);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(box.isNull());
        EXPECT_FALSE(box->isVisible());
    }
}

} // namespace
