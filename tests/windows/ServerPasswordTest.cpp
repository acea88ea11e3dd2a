// A PostgreSQL server that asks for a password libpq finds nowhere: the window asks for it in
// a masked dialog, once in a run; a wrong one is said and asked again; «Отмена» leaves the
// database unconnected, as any failed connection does. Against the test server's role
// testing_password, which must give its password.
#include "tests/support/GuiTest.h"
#include "tests/windows/MainWindowHarness.h"

#include <QLineEdit>

namespace {

const QString RightPassword = PgRolePassword;

class ServerPassword : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_PASSWORD_ROLE();
        db_ = std::make_unique<DatabaseFixture>(DatabaseFixture::Content::Generated,
                                                TEngine::Postgres);
        prompt_ = LeadTestToPasswordRole(*db_);
        // No password file: only the dialog can give the password.
        oldPassFile_ = qgetenv("PGPASSFILE");
        qputenv("PGPASSFILE", QFile::encodeName(db_->Folder() + "/no-pgpass"));
    }
    void TearDown() override {
        if (!db_)
            return;
        if (oldPassFile_.isEmpty())
            qunsetenv("PGPASSFILE");
        else
            qputenv("PGPASSFILE", oldPassFile_);
        db_.reset();
    }

    QString PasswordBox() const { return "password [Подключение к базе данных] " + prompt_; }

    std::unique_ptr<DatabaseFixture> db_;
    QString prompt_;
    QByteArray oldPassFile_;
};

} // namespace

TEST_F(ServerPassword, TheRightOneConnectsAndIsNotAskedAgainInTheRun) {
    ProgramWindows windows({}, {RightPassword});
    EXPECT_EQ(ShownBoxes(), QStringList({PasswordBox()}));
    EXPECT_TRUE(Form1->Database1->Connected());
    EXPECT_TRUE(AllQueriesOpen());
    // A connection made again takes the password held.
    Form1->Database1->Close();
    Form1->Database1->Open();
    EXPECT_TRUE(Form1->Database1->Connected());
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

TEST_F(ServerPassword, AWrongOneIsSaidAndAskedAgain) {
    ProgramWindows windows({}, {"wrong-s3cret-42", RightPassword});
    const QStringList boxes = ShownBoxes();
    EXPECT_EQ(boxes, QStringList({PasswordBox(),
                                  "message [" + Application->Title() + "] Пароль не подошёл.",
                                  PasswordBox()}));
    EXPECT_TRUE(Form1->Database1->Connected());
    EXPECT_FALSE(boxes.join("\n").contains("wrong-s3cret-42"));
}

// OK on an empty edit gives no password: asked again as after a wrong one, not an error box
// that sends the user to ~/.pgpass.
TEST_F(ServerPassword, AnEmptyOneIsAskedAgain) {
    ProgramWindows windows({}, {QString(), RightPassword});
    EXPECT_EQ(ShownBoxes(), QStringList({PasswordBox(),
                                         "message [" + Application->Title() + "] Пароль не подошёл.",
                                         PasswordBox()}));
    EXPECT_TRUE(Form1->Database1->Connected());
}

TEST_F(ServerPassword, CancelledLeavesTheDatabaseUnconnectedWithOneErrorBox) {
    ProgramWindows windows;
    const QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 2) << boxes.join("\n").toStdString();
    EXPECT_EQ(boxes[0], PasswordBox());
    EXPECT_TRUE(boxes[1].startsWith("error ") && boxes[1].contains("пароль") &&
                boxes[1].contains("testing_password"))
        << boxes[1].toStdString();
    EXPECT_FALSE(Form1->Database1->Connected());
    EXPECT_FALSE(Form1->Query1->Active());
}

// The real dialog: the prompt, a masked edit with the focus, the password typed and Enter.
TEST_F(ServerPassword, TheRealDialogTakesTheTypedPasswordMasked) {
    MessageBoxes::Reset();
    MessageBoxes::SetHeadless(false);
    QString prompt;
    bool masked = false;
    GuiTest::InNextModal([&](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(edit, nullptr);
        masked = edit->echoMode() == QLineEdit::Password;
        for (QLabel* label : modal->findChildren<QLabel*>())
            prompt += label->text();
        TypeText(edit, RightPassword);
        GuiTest::PressKey(edit, Qt::Key_Return);
    });
    Form1 = new TForm1(nullptr);
    Form1->DoCreate();
    MessageBoxes::SetHeadless(true);
    EXPECT_TRUE(masked);
    EXPECT_TRUE(PasswordBox().endsWith(prompt)) << prompt.toStdString();
    EXPECT_TRUE(Form1->Database1->Connected());
    Form1->DoDestroy();
    delete Form1;
    Form1 = nullptr;
    MessageBoxes::Reset();
}
