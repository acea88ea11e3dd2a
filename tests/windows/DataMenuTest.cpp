// The menu «&Данные» of the main window: where it stands, when its items are enabled, finding
// a respondent by a part of the name (through the menu, Ctrl+F and the real dialog by keys) on
// both engines, and deleting the respondent shown, whose confirmation defaults to Cancel.
#include "tests/support/GuiTest.h"
#include "tests/windows/MainWindowHarness.h"

#include <QLineEdit>
#include <QMessageBox>

namespace {

void ShowResults() {
    ASSERT_TRUE(Form1->N4->Enabled());
    Form1->N4->Click();
}

QString CurrentName() {
    return Form1->Query1->FieldByName("FIO")->AsString();
}

qlonglong Insert(const DatabaseFixture& db, const QString& fio) {
    return db.InsertRespondent({fio, false, QDate(1980, 3, 5), "инженер", {}, 0});
}

// Runs the find command with the texts given, one «Найти далее» each, and returns the name
// found after each and the boxes shown.
struct FindStep {
    QString name;
    QStringList boxes;
};

FindStep FindNext(const QString& text) {
    MessageBoxes::EnqueueText(text);
    Form1->FindItem->Click();
    QStringList boxes = ShownBoxes();
    // The dialog itself comes first.
    EXPECT_FALSE(boxes.isEmpty());
    if (!boxes.isEmpty() && boxes.front().startsWith("find [Поиск]"))
        boxes.removeFirst();
    return {CurrentName(), boxes};
}

const QStringList Names = {"Алексеев А.А.", "Петров П.П.",     "Сидорова С.С.", "Фёдоров Ф.Ф.",
                           "Семенов С.С.",  "ПЕТРОВСКИЙ В.В.", "Заречный Д.Д."};

} // namespace

TEST(DataMenu, StandsBetweenTestAndHelpWithItsItemsDisabledUntilTheResultsShow) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    QStringList bar;
    for (TMenuItem* item : Form1->MainMenu1->Items())
        bar << item->Name() + " " + item->Caption();
    EXPECT_EQ(bar, QStringList({"N1 &Тест", "DataMenu &Данные", "N2 &Помощь"}));
    QStringList items;
    for (TMenuItem* item : Form1->DataMenu->Items())
        items << item->Caption() + " [" + item->ShortCut().toString(QKeySequence::PortableText) +
                     "] " + (item->Enabled() ? "enabled" : "disabled");
    EXPECT_EQ(items, QStringList({"&Найти испытуемого... [Ctrl+F] disabled",
                                  "&Удалить испытуемого... [Del] disabled", "- [] enabled",
                                  "&Выгрузить результаты... [] enabled",
                                  "Сохранить &отчёты в PDF... [] enabled",
                                  "Сохранить &резервную копию... [] enabled",
                                  "Вос&становить из копии... [] enabled", "- [] enabled",
                                  "О &базе данных... [] enabled"}));

    // Shown empty: a search may go, there is nobody to delete.
    ShowResults();
    EXPECT_TRUE(Form1->FindItem->Enabled());
    EXPECT_FALSE(Form1->DeleteItem->Enabled());
    Insert(db, "Иванов И.И.");
    Form1->Query1->Close();
    Form1->Query1->Open();
    EXPECT_TRUE(Form1->DeleteItem->Enabled());

    // A test started hides the view: nothing to find or delete in it.
    DialogAnswer answer(RespondentEntry{});
    Press(Qt::Key_F3);
    ASSERT_TRUE(answer.Accepted());
    EXPECT_FALSE(Form1->FindItem->Enabled());
    EXPECT_FALSE(Form1->DeleteItem->Enabled());
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

class FindOnEngines : public EngineTest {};

TEST_P(FindOnEngines, FindsTheNextNameHoldingTheTextAndGoesOnFromTheStartOnce) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    for (const QString& name : Names)
        Insert(db, name);
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    ASSERT_EQ(CurrentName(), "Алексеев А.А.");

    struct Case {
        const char* text;
        const char* found;
        QStringList boxes;
    };
    const QString wrapped =
        "message [" + Application->Title() + "] Поиск продолжен с начала списка.";
    const Case cases[] = {
        {"петр", "Петров П.П.", {}},        // the beginning, another letter case
        {"петр", "ПЕТРОВСКИЙ В.В.", {}},    // the next one after the current
        {"петр", "Петров П.П.", {wrapped}}, // from the start, said once
        {"петр", "ПЕТРОВСКИЙ В.В.", {}},
        {"петр", "Петров П.П.", {}},          // said no more for the same text
        {"идоров", "Сидорова С.С.", {}},      // the middle of a name
        {"ФЕДОРОВ", "Фёдоров Ф.Ф.", {}},      // «е» finds «ё»
        {"Семён", "Семенов С.С.", {}},        // and «ё» finds «е»
        {"  речн  ", "Заречный Д.Д.", {}},    // the spaces around are not searched
        {"а.а.", "Алексеев А.А.", {wrapped}}, // initials; a new text says it again
        {"Щукин",
         "Алексеев А.А.",
         {"message [" + Application->Title() + "] Испытуемый «Щукин» не найден."}},
        {"%",
         "Алексеев А.А.",
         {"message [" + Application->Title() + "] Испытуемый «%» не найден."}},
    };
    // One showing of the dialog for all of them, as a user searching on.
    for (const Case& c : cases)
        MessageBoxes::EnqueueText(QString::fromUtf8(c.text));
    std::vector<FindStep> steps;
    Form1->FindDialog1->OnFind = [&, find = Form1->FindDialog1->OnFind](TObject* sender) {
        find(sender);
        QStringList boxes = ShownBoxes();
        if (!boxes.isEmpty() && boxes.front().startsWith("find [Поиск]"))
            boxes.removeFirst();
        steps.push_back({CurrentName(), boxes});
    };
    Form1->FindItem->Click();
    ASSERT_EQ(steps.size(), std::size(cases));
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].name, QString::fromUtf8(cases[i].found)) << cases[i].text;
        EXPECT_EQ(steps[i].boxes, cases[i].boxes) << cases[i].text;
    }
    // The interpretation follows the record found, and the grid has the keyboard again.
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation({}));
    EXPECT_TRUE(Form1->DBGrid1->hasFocus());
}

TEST_P(FindOnEngines, FindsARespondentAddedByAnotherWorkstationAfterTheListWasRead) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    Insert(db, "Алексеев А.А.");
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    Insert(db, "Борисов Б.Б.");
    const FindStep step = FindNext("борис");
    EXPECT_EQ(step.name, "Борисов Б.Б.");
    EXPECT_TRUE(step.boxes.isEmpty()) << step.boxes.join("\n").toStdString();
    EXPECT_EQ(Form1->DBGrid1->Row(), 1);
}

INSTANTIATE_FOR_ENGINES(FindOnEngines);

TEST(DataMenu, CtrlFOpensTheFindDialogOverAnEmptyList) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    Press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(ShownBoxes().isEmpty()) << "disabled before the results show";
    ShowResults();
    MessageBoxes::EnqueueText("Иванов");
    Press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(ShownBoxes(), QStringList({"find [Поиск] ", "message [" + Application->Title() +
                                                              "] Испытуемый «Иванов» не найден."}));
}

// The real dialog, as a user works it: the text typed into the focused edit, Enter for
// «Найти далее» (the grid moves behind the dialog, which stays), Esc to close.
TEST(DataMenu, TheRealFindDialogSearchesByKeysAndClosesWithEsc) {
    DatabaseFixture db;
    for (const QString& name : Names)
        Insert(db, name);
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    MessageBoxes::SetHeadless(false);
    QString title, focused, found, defaultButton;
    bool stayed = false;
    GuiTest::InNextModal([&](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        title = modal->windowTitle();
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(edit, nullptr) << "the edit has the focus";
        focused = edit->objectName();
        for (QPushButton* button : modal->findChildren<QPushButton*>())
            if (button->isDefault())
                defaultButton = button->text().remove('&');
        TypeText(edit, "сидор");
        GuiTest::PressKey(edit, Qt::Key_Return);
        found = CurrentName();
        stayed = modal->isVisible();
        GuiTest::PressKey(QApplication::focusWidget(), Qt::Key_Escape);
    });
    Form1->FindItem->Click();
    MessageBoxes::SetHeadless(true);
    EXPECT_EQ(title, "Поиск");
    EXPECT_EQ(focused, "FindText");
    EXPECT_EQ(defaultButton, "Найти далее");
    EXPECT_EQ(found, "Сидорова С.С.");
    EXPECT_TRUE(stayed);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Form1->FindDialog1->FindText(), "сидор") << "kept for the next showing";
}

TEST(DataMenu, DeleteThroughTheMenuAsksWithCancelAsTheDefault) {
    DatabaseFixture db;
    const qlonglong first = Insert(db, "Алексеев А.А.");
    const qlonglong second = Insert(db, "Борисов Б.Б.");
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    Press(Qt::Key_Down);
    ASSERT_EQ(CurrentName(), "Борисов Б.Б.");

    // Nothing answered: the default, Cancel, keeps the respondent.
    Form1->DeleteItem->Click();
    const std::vector<TShownBox> shown = MessageBoxes::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, TBoxKind::Confirmation);
    EXPECT_EQ(shown[0].text,
              "Удалить испытуемого «Борисов Б.Б.» и результаты его тестирования из базы данных?");
    EXPECT_EQ(shown[0].defaultResult, mrCancel);
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 2);

    MessageBoxes::EnqueueAnswer(mrOk);
    Form1->DeleteItem->Click();
    EXPECT_EQ(ShownBoxes().size(), 1);
    EXPECT_EQ(db.Rows("select ID from Employer"), std::vector<QVariantList>({{first}}));
    EXPECT_NE(first, second);
    // The key Del asks the same, once, and defaults the same way.
    Press(Qt::Key_Delete);
    const std::vector<TShownBox> byKey = MessageBoxes::TakeShown();
    ASSERT_EQ(byKey.size(), 1u);
    EXPECT_EQ(byKey[0].defaultResult, mrCancel);
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 1);
    MessageBoxes::EnqueueAnswer(mrOk);
    Press(Qt::Key_Delete);
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 0);
    EXPECT_FALSE(Form1->DeleteItem->Enabled()) << "nobody left to delete";
}

// The real confirmation: Enter presses «Cancel», and the respondent stays.
TEST(DataMenu, EnterOnTheRealDeleteConfirmationKeepsTheRespondent) {
    DatabaseFixture db;
    Insert(db, "Алексеев А.А.");
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    MessageBoxes::SetHeadless(false);
    QString defaultButton;
    GuiTest::InNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        if (box->defaultButton())
            defaultButton = box->defaultButton()->text();
        GuiTest::PressKey(box, Qt::Key_Return);
    });
    Form1->DeleteItem->Click();
    MessageBoxes::SetHeadless(true);
    EXPECT_EQ(defaultButton, "Cancel");
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 1);
}
