// The application object's lifetime of its windows: creation with OnCreate, the first window
// as the main window, the message loop until the main window closes, and the destruction of
// the windows, last created first.
#include "platform/forms/Application.h"
#include "platform/data/Exceptions.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "tests/support/GuiTest.h"

#include <QMessageBox>
#include <QPointer>
#include <gtest/gtest.h>

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

QStringList events;

class LoggedForm : public TForm {
public:
    explicit LoggedForm(QWidget* owner) : TForm(owner) {
        SetClientSize(200, 100);
        OnCreate = [this](TObject*) {
            events << "create " + objectName();
            if (failCreate)
                throw Exception("Не удалось соединиться с базой данных «Test».");
        };
        OnDestroy = [this](TObject*) { events << "destroy " + objectName(); };
    }
    static inline bool failCreate = false;
};

} // namespace

TEST(Application, RunsUntilTheMainWindowClosesThenDestroysTheWindowsLastFirst) {
    LoggedForm* first = nullptr;
    LoggedForm* second = nullptr;
    LoggedForm* third = nullptr;
    LoggedForm::failCreate = true;
    Application->CreateForm(first);
    LoggedForm::failCreate = false;
    first->setObjectName("First");
    Application->CreateForm(second);
    second->setObjectName("Second");
    Application->CreateForm(third);
    third->setObjectName("Third");

    // The failing OnCreate was shown, and the window was completed all the same.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Application->MainForm(), first);
    std::vector<TShownBox> shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, TBoxKind::Error);
    EXPECT_EQ(shown[0].text, "Не удалось соединиться с базой данных «Test».");
    EXPECT_EQ(events.size(), 3);
    events.clear();

    // A window that is not the main one closes without ending the loop; the main one ends it.
    LoggedForm splash(nullptr);
    splash.Show();
    bool mainShownInLoop = false;
    QTimer::singleShot(0, [&] {
        mainShownInLoop = first->isVisible();
        second->Show();
        second->Close();
        splash.Hide();
        QTimer::singleShot(0, [&] {
            events << "closing main";
            first->Close();
        });
    });
    QPointer<LoggedForm> watchFirst(first), watchThird(third);
    Application->Run();

    EXPECT_TRUE(mainShownInLoop);
    EXPECT_EQ(events,
              QStringList({"closing main", "destroy Third", "destroy Second", "destroy First"}));
    EXPECT_TRUE(watchFirst.isNull());
    EXPECT_TRUE(watchThird.isNull());
    EXPECT_EQ(Application->MainForm(), nullptr);
}

// A handler that closes the main window and then reports more: each box still comes up and
// waits for its answer, and the loop ends when the handler is done.
TEST(Application, BoxesShownAfterTheMainWindowClosesStillWait) {
    LoggedForm* main = nullptr;
    Application->CreateForm(main);
    events.clear();
    MessageBoxes::SetHeadless(false);

    QStringList answered; // each box's text, as it was up and modal when answered
    auto answer = [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "no box waited for an answer";
        answered << box->text();
        GuiTest::PressKey(box, Qt::Key_Return);
    };
    QTimer::singleShot(0, [&] {
        GuiTest::InNextModal([&](QWidget* modal) {
            answer(modal);
            GuiTest::InNextModal(answer);
        });
        ShowMessage("Первое");
        main->Close();
        ShowMessage("Второе");
        events << "handler done";
    });
    Application->Run();
    // A check still queued (a box that did not wait) runs now, with no box up.
    QCoreApplication::processEvents();
    MessageBoxes::SetHeadless(true);

    EXPECT_EQ(answered, QStringList({"Первое", "Второе"}));
    EXPECT_EQ(events, QStringList({"handler done", "destroy "}));
}
