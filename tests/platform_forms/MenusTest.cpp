// The main menu: captions with access keys, separators, shortcuts that work with the menu
// closed, disabled items that do nothing, and handler errors shown in the error box.
#include "platform/forms/Menus.h"
#include "platform/data/Exceptions.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "tests/support/GuiTest.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>
#include <map>

namespace {

// A window with the program's kind of menu; every item counts its clicks.
class MenuForm : public TForm {
public:
    // Each item goes under N1 or N2 as it is made, and the two top items join the bar only
    // afterwards, so the whole tree stands before SetMenu attaches it. N10 starts out disabled,
    // which the shortcut test relies on.
    MenuForm() : TForm(nullptr) {
        SetClientSize(300, 100);
        Menu1 = new TMainMenu(this);
        N1 = Item("N1", "&Тест");
        N3 = Item("N3", "&Начать тестирование...", Qt::Key_F3, N1);
        N5 = Item("N5", "-", QKeySequence(), N1);
        N9 = Item("N9", "&Выход", QKeySequence(Qt::ALT | Qt::Key_F4), N1);
        N2 = Item("N2", "&Помощь");
        N10 = Item("N10", "&Индекс", Qt::Key_F1, N2);
        N12 = Item("N12", "&О программе", QKeySequence(Qt::CTRL | Qt::Key_F1), N2);
        N10->SetEnabled(false);
        Menu1->Add(N1);
        Menu1->Add(N2);
        SetMenu(Menu1);
    }

    // Makes one item and installs its counting handler. Without a parent the item is left
    // unattached, and the caller has to add it, as happens with N1 and N2.
    TMenuItem* Item(const QString& name, const QString& caption, const QKeySequence& key = {},
                    TMenuItem* parent = nullptr) {
        auto* item = new TMenuItem(this);
        item->SetName(name);
        item->SetCaption(caption);
        // N5 passes an empty sequence just to reach the parent argument, so no shortcut is set for
        // it.
        if (!key.isEmpty())
            item->SetShortCut(key);
        // The name is captured by value because the handler runs long after this call has
        // returned.
        item->OnClick = [this, name](TObject* sender) {
            clicks[name]++;
            lastSender = sender;
        };
        if (parent)
            parent->Add(item);
        return item;
    }

    TMainMenu* Menu1;
    TMenuItem *N1, *N2, *N3, *N5, *N9, *N10, *N12;
    // An item gets an entry on its first click. Reading with [] also inserts a zero, so tests that
    // compare the whole map or check for absence must do so before such reads.
    std::map<QString, int> clicks;
    TObject* lastSender = nullptr;
};

} // namespace

TEST(Menus, BarAndSubmenusShowTheCaptionsInOrder) {
    MenuForm form;
    QMenuBar* bar = form.findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QStringList top;
    for (QAction* action : bar->actions())
        top << action->text();
    // QAction keeps the ampersand in its text, so the access key marks are compared too.
    EXPECT_EQ(top, QStringList({"&Тест", "&Помощь"}));

    QMenu* test = form.N1->SubMenu();
    ASSERT_NE(test, nullptr);
    QStringList items;
    // A separator becomes "-" and any other item becomes caption, bar and shortcut, so N9 gives
    // "&Выход|Alt+F4".
    for (QAction* action : test->actions())
        items << (action->isSeparator() ? QString("-")
                                        : action->text() + "|" + action->shortcut().toString());
    EXPECT_EQ(items, QStringList({"&Начать тестирование...|F3", "-", "&Выход|Alt+F4"}));
    EXPECT_TRUE(form.N5->IsSeparator());
    EXPECT_FALSE(form.N10->Action()->isEnabled());
}

TEST(Menus, ShortcutsWorkWithTheMenuClosedAndDisabledItemsDoNothing) {
    MenuForm form;
    form.Show();
    // Qt matches shortcuts against the active window, so keys sent earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    GuiTest::PressShortcut(&form, QKeySequence(Qt::Key_F3));
    GuiTest::PressShortcut(&form, QKeySequence(Qt::CTRL | Qt::Key_F1));
    GuiTest::PressShortcut(&form, QKeySequence(Qt::Key_F1)); // N10 is disabled
    // Comparing the whole map also shows that no other item ran: an N10 entry would make it
    // unequal.
    EXPECT_EQ(form.clicks, (std::map<QString, int>{{"N3", 1}, {"N12", 1}}));
    // F1 was pressed last, yet the sender is still N12 from Ctrl+F1.
    EXPECT_EQ(form.lastSender, form.N12);

    // Neither a click nor the menu's own trigger runs a disabled item.
    form.N10->Click();
    form.N10->Action()->trigger();
    // Using count avoids inserting an N10 entry.
    EXPECT_EQ(form.clicks.count("N10"), 0u);

    form.N10->SetEnabled(true);
    GuiTest::PressShortcut(&form, QKeySequence(Qt::Key_F1));
    EXPECT_EQ(form.clicks["N10"], 1);

    form.N3->SetEnabled(false);
    GuiTest::PressShortcut(&form, QKeySequence(Qt::Key_F3));
    // The one click is from the first F3 press; the second added nothing.
    EXPECT_EQ(form.clicks["N3"], 1);

    // Alt+F4 is an ordinary shortcut of the item.
    GuiTest::PressShortcut(&form, QKeySequence(Qt::ALT | Qt::Key_F4));
    EXPECT_EQ(form.clicks["N9"], 1);
}

TEST(Menus, AccessKeyOpensTheMenuAndEnterRunsTheItem) {
    MenuForm form;
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Alt+Т opens "&Тест"; Н then picks "&Начать тестирование...".
    // Cyrillic keys go in with their text: Qt Test spells out ASCII keys only.
    QTest::sendKeyEvent(QTest::Click, &form, Qt::Key(QChar(u'Т').unicode()), QString("т"),
                        Qt::AltModifier);
    QMenu* menu = form.N1->SubMenu();
    // The menu must be visible before the next key, which is sent to the popup and not to the
    // form.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    QTest::sendKeyEvent(QTest::Click, menu, Qt::Key(QChar(u'Н').unicode()), QString("Н"),
                        Qt::NoModifier);
    // Н is the access key of just one item in this menu, so the key runs it without a further
    // keystroke.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.clicks["N3"] == 1; }));
    EXPECT_FALSE(menu->isVisible());
}

TEST(Menus, TagHoldsAnInteger) {
    MenuForm form;
    EXPECT_EQ(form.N1->Tag(), 0);
    form.N1->SetTag(105);
    EXPECT_EQ(form.N1->Tag(), 105);
}

TEST(Menus, AnErrorInAMenuHandlerIsShownInTheErrorBox) {
    MenuForm form;
    // This replaces the counting handler, so N3 leaves no entry in clicks here.
    form.N3->OnClick = [](TObject*) { throw EDatabaseError("Нет связи с базой данных «Test»."); };
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    GuiTest::PressShortcut(&form, QKeySequence(Qt::Key_F3));
    std::vector<TShownBox> shown = MessageBoxes::TakeShown();
    // Stops the test before shown[0] is read if no box was recorded, and also rules out a second
    // box for the same error.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, TBoxKind::Error);
    EXPECT_EQ(shown[0].caption, Application->Title());
    EXPECT_EQ(shown[0].text, "Нет связи с базой данных «Test».");
    // The window goes on working.
    GuiTest::PressShortcut(&form, QKeySequence(Qt::CTRL | Qt::Key_F1));
    // N12 still has its counting handler, so a count of 1 shows that shortcuts are delivered after
    // the exception.
    EXPECT_EQ(form.clicks["N12"], 1);
}
