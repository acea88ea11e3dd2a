// The questionnaire run: from "Начать тестирование..." through the respondent dialog and
// the 105 questions to the stored scores and the results view; abandoning; damaged content;
// finding the run's own record; failures of the database while a run starts or finishes.
#include "platform/data/Driver.h"
#include "tests/support/GuiTest.h"
#include "tests/windows/MainWindowHarness.h"

#include <QElapsedTimer>
#include <optional>

namespace {

// The highest ID belongs to the newest record, so a test reads it right after the start of the run
// it is about. An empty table gives null, which becomes 0.
qlonglong LastId(const DatabaseFixture& db) {
    return db.Value("select max(ID) from Employer").toLongLong();
}

// Answers the questions from the one on screen up to and including last.
void AnswerUpTo(int last, const std::function<int(int)>& choiceOf, bool byMouse = false) {
    // Besides passing last, two things end the loop: Tag falling back to 0 when the run finishes
    // after question 105, and the window closing over damaged content. A last of 0 answers
    // nothing.
    while (Form1->N1->Tag() != 0 && Form1->N1->Tag() <= last && Form1->isVisible()) {
        const int question = Form1->N1->Tag();
        if (byMouse)
            AnswerByMouse(choiceOf(question));
        else
            AnswerByKeys(choiceOf(question));
        // An answer that leaves the same question on screen would make the loop endless, so it is
        // reported and the loop is left. Tests that expect an answer to be refused call
        // AnswerByKeys directly instead.
        if (Form1->N1->Tag() == question) {
            ADD_FAILURE() << "question " << question << " was not taken";
            return;
        }
    }
}

// Choices count from 0 for answer A: question 1 gets B, question 2 gets C, question 3 gets A, and
// so on, so that all three columns of points are used.
int ChoiceByNumber(int question) {
    return question % 3;
}

// As ChoiceByNumber, but the last answer is one with points (ChoiceByNumber's is worth 0), so
// that a last answer scored twice shows in the sums.
int LastAnswerScored(int question) {
    return question == 105 ? 2 : ChoiceByNumber(question);
}

// Index 0 is the total, the field Balls, and indexes 1 to 17 are the scales S1 to S17.
const std::array<int, 18> NoScores{};

QString Title() {
    return Application->Title();
}

} // namespace

TEST(QuestionnaireRun, CompleteRunByKeysStoresTheSumsAndOpensTheResults) {
    DatabaseFixture db;
    // A second respondent already in the table shows at the end that the run wrote to its own
    // record and left this one at zero.
    const qlonglong other = db.InsertRespondent({"Сидоров С.С.", true, QDate(1970, 1, 2), "врач"});
    ProgramWindows windows;
    windows.Show();
    // Gender, day, month and year follow the name. 29 February exists in 1984, a leap year, and
    // must arrive in the database as "1984-02-29".
    const RespondentEntry entry{"Петров П.П.", 1, 29, 2, 1984, "инженер-конструктор"};
    ASSERT_TRUE(StartRun(entry));

    // The first question, with the bar at its minimum.
    EXPECT_EQ(Form1->N1->Tag(), 1);
    EXPECT_TRUE(AllVisible(QuestionControls(), true));
    EXPECT_FALSE(Form1->DBGrid1->Visible());
    EXPECT_FALSE(Form1->RichEdit1->Visible());
    EXPECT_FALSE(Form1->N4->Enabled());
    EXPECT_FALSE(Form1->N7->Enabled());
    EXPECT_EQ(Form1->Label1->Caption(), "Вопрос 1");
    EXPECT_EQ(Form1->RadioButton1->Caption(), "Ответ A 1");
    EXPECT_EQ(Form1->RadioButton2->Caption(), "Ответ B 1");
    EXPECT_EQ(Form1->RadioButton3->Caption(), "Ответ C 1");
    EXPECT_EQ(Form1->Label2->Caption(), "Петров П.П.");
    // The minimum has moved from 0 at rest to 1, so the bar starts empty at question 1.
    EXPECT_EQ(Form1->ProgressBar1->Min(), 1);
    EXPECT_EQ(Form1->ProgressBar1->Max(), 105);
    EXPECT_EQ(Form1->ProgressBar1->Position(), 1);
    EXPECT_TRUE(Form1->RadioButton1->Checked());
    EXPECT_TRUE(Form1->RadioButton1->hasFocus());
    const qlonglong id = LastId(db);
    EXPECT_NE(id, other);
    EXPECT_EQ(StoredSums(db, id), NoScores);

    // Stops with question 105 on screen and unanswered, the last moment at which nothing of the
    // scores may be in the database.
    AnswerUpTo(104, ChoiceByNumber);
    EXPECT_EQ(Form1->N1->Tag(), 105);
    EXPECT_EQ(Form1->Label1->Caption(), "Вопрос 105");
    EXPECT_EQ(Form1->ProgressBar1->Position(), Form1->ProgressBar1->Max()) << "the bar is full";
    EXPECT_EQ(StoredSums(db, id), NoScores) << "nothing is stored before the end";
    AnswerUpTo(105, ChoiceByNumber);

    const std::array<int, 18> stored = StoredSums(db, id);
    EXPECT_EQ(stored, ExpectedSums(db, ChoiceByNumber));
    int scaleTotal = 0;
    // The total is also checked against the stored scales themselves, which does not depend on how
    // ExpectedSums works out its figures.
    for (int k = 1; k <= 17; ++k)
        scaleTotal += stored[k];
    EXPECT_EQ(stored[0], scaleTotal);
    EXPECT_EQ(db.Row("select FIO, Gender, Birthday, Status from Employer where ID = ?", {id}),
              QVariantList({"Петров П.П.", 1, "1984-02-29", "инженер-конструктор"}));
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 2);
    EXPECT_EQ(StoredSums(db, other), NoScores);

    // The end state: idle with the results shown on the new record.
    EXPECT_EQ(Form1->N1->Tag(), 0);
    EXPECT_TRUE(AllVisible(QuestionControls(), false));
    EXPECT_TRUE(Form1->DBGrid1->Visible());
    EXPECT_TRUE(Form1->RichEdit1->Visible());
    EXPECT_TRUE(Form1->DBGrid1->hasFocus());
    EXPECT_FALSE(Form1->N4->Enabled());
    EXPECT_TRUE(Form1->N7->Enabled());
    EXPECT_EQ(Form1->Query1->RowKey().toLongLong(), id);
    // The grid counts its rows from 0 and the query its records from 1, so the current record 2,
    // for example, is row 1.
    EXPECT_EQ(Form1->DBGrid1->Row(), Form1->Query1->RecNo() - 1);
    // The interpretation takes the 17 scales without the total, so everything moves down by one
    // place: scale 1 goes from index 1 to index 0.
    std::array<int, 17> scales{};
    std::copy(stored.begin() + 1, stored.end(), scales.begin());
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(scales));
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

TEST(QuestionnaireRun, CompleteRunByMouseStoresTheSums) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    ASSERT_TRUE(StartRun());
    // Gives C, A, B for questions 1, 2, 3, which differs from ChoiceByNumber on every question, so
    // the mouse run covers other answers than the run by keys.
    const auto choice = [](int question) { return (question + 1) % 3; };
    AnswerUpTo(105, choice, true);
    EXPECT_EQ(StoredSums(db, LastId(db)), ExpectedSums(db, choice));
    EXPECT_EQ(Form1->N1->Tag(), 0);
}

// Question N is scored on scale N mod 17, 0 read as 17: one scored answer per run shows
// where it lands. The first answer's points are 0 in the generated content.
TEST(QuestionnaireRun, EachQuestionIsScoredOnItsScale) {
    // The numbers sit where the rule could slip: 17 mod 17 is 0 and means scale 17, 18 begins the
    // second round at scale 1, and 105 is 6 times 17 plus 3, hence scale 3.
    const std::vector<std::pair<int, int>> cases = {{17, 17}, {18, 1}, {105, 3}, {1, 1}};
    for (const auto& [question, scale] : cases) {
        SCOPED_TRACE(question);
        DatabaseFixture db;
        ProgramWindows windows;
        windows.Show();
        ASSERT_TRUE(StartRun());
        // The question is copied under a new name because a structured binding cannot be captured
        // directly in C++17. The chosen question gets answer C and the others A, which scores
        // nothing.
        const auto choice = [q = question](int n) { return n == q ? 2 : 0; };
        AnswerUpTo(105, choice);
        std::array<int, 18> expected{};
        expected[scale] = DatabaseFixture::Points(question)[2];
        // With a single scoring answer the total equals the one scale that received it.
        expected[0] = expected[scale];
        EXPECT_EQ(StoredSums(db, LastId(db)), expected);
        // Checks the helper as well, since the other tests of complete runs compare against it.
        EXPECT_EQ(ExpectedSums(db, choice), expected);
    }
}

TEST(QuestionnaireRun, NullPointsCountAsZeroAndTheFirstRowCounts) {
    DatabaseFixture db;
    // The run below answers B throughout, so it meets this null, and it would pick up the 9 of the
    // second row added for question 5 if that row were used.
    db.Exec("update Balls set B1 = null where Question = 4");
    db.Exec("insert into Balls (Question, Factor, A1, B1, C1) values (5, 4, 9, 9, 9)");
    db.Exec("insert into Table1 (Question, Label, A, B, C) values (6, 'Второй', 'x', 'y', 'z')");
    ProgramWindows windows;
    windows.Show();
    ASSERT_TRUE(StartRun());
    // Stops with question 6 on screen, which has two rows in Table1; the caption shows that the
    // first one is used and not "Второй".
    AnswerUpTo(5, [](int) { return 1; });
    EXPECT_EQ(Form1->Label1->Caption(), "Вопрос 6");
    AnswerUpTo(105, [](int) { return 1; });
    std::array<int, 18> expected{};
    for (int q = 1; q <= 105; ++q) {
        const int points = q == 4 ? 0 : DatabaseFixture::Points(q)[1];
        // Subtracting 1 first and adding it afterwards keeps the scale within 1 to 17: question 17
        // gives 17, question 18 gives 1, question 105 gives 3.
        expected[(q - 1) % 17 + 1] += points;
        expected[0] += points;
    }
    EXPECT_EQ(StoredSums(db, LastId(db)), expected);
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

TEST(QuestionnaireRun, F3DuringARunShowsTheQuestionAgainWithoutDialogOrPoints) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    ASSERT_TRUE(StartRun());
    AnswerUpTo(4, ChoiceByNumber);
    ASSERT_EQ(Form1->N1->Tag(), 5);
    Press(Qt::Key_Down); // answer B chosen, not sent
    ASSERT_TRUE(Form1->RadioButton2->Checked());
    const QString name = Form1->Label2->Caption();

    // Cancel is prepared in case the dialog does come up against expectation, so that the test
    // would fail on Shown rather than wait for an answer.
    DialogAnswer answer(RespondentEntry{}, DialogAnswer::Action::Cancel);
    Press(Qt::Key_F3);
    EXPECT_FALSE(answer.Shown());
    EXPECT_EQ(Form1->N1->Tag(), 5);
    EXPECT_EQ(Form1->Label1->Caption(), "Вопрос 5");
    // The B chosen before F3 is gone: showing the question again puts the selection and the focus
    // back on answer A.
    EXPECT_TRUE(Form1->RadioButton1->Checked());
    EXPECT_TRUE(Form1->RadioButton1->hasFocus());
    EXPECT_EQ(Form1->ProgressBar1->Position(), 5);
    EXPECT_EQ(Form1->ProgressBar1->Min(), 1);
    EXPECT_EQ(Form1->Label2->Caption(), name);
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 1);

    AnswerUpTo(105, ChoiceByNumber);
    // Question 5 is answered after F3 with C, as ChoiceByNumber says. Sums that match exactly
    // prove that neither the unsent B nor the repeated display added any points.
    EXPECT_EQ(StoredSums(db, LastId(db)), ExpectedSums(db, ChoiceByNumber));
}

TEST(QuestionnaireRun, CancellingTheDialogChangesNothing) {
    // The results view may be open or closed when F3 is pressed. Cancelling has to leave it as it
    // was, with N4 disabled exactly while the view is shown.
    for (bool resultsShown : {false, true}) {
        SCOPED_TRACE(resultsShown ? "results shown" : "results hidden");
        DatabaseFixture db;
        ProgramWindows windows;
        windows.Show();
        if (resultsShown)
            Form1->N4->Click();
        DialogAnswer answer(RespondentEntry{}, DialogAnswer::Action::Cancel);
        Press(Qt::Key_F3);
        EXPECT_TRUE(answer.Shown());
        EXPECT_EQ(Form1->N1->Tag(), 0);
        EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 0);
        EXPECT_EQ(Form1->DBGrid1->Visible(), resultsShown);
        EXPECT_EQ(Form1->RichEdit1->Visible(), resultsShown);
        EXPECT_EQ(Form1->N4->Enabled(), !resultsShown);
        EXPECT_TRUE(AllVisible(QuestionControls(), false));
    }
}

TEST(QuestionnaireRun, AbandoningWithOkLeavesTheZeroRecordAndAnEmptyWindow) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    ASSERT_TRUE(StartRun());
    // Two answers C have points by now, so the zero sums checked below mean that these were
    // dropped and not merely absent.
    AnswerUpTo(2, [](int) { return 2; });
    MessageBoxes::EnqueueAnswer(mrOk);
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    EXPECT_EQ(ShownBoxes(), QStringList({"confirmation [Confirm] Вы действительно хотите прервать "
                                         "тестирование?"}));
    EXPECT_EQ(Form1->N1->Tag(), 0);
    EXPECT_TRUE(AllVisible(QuestionControls(), false));
    EXPECT_FALSE(Form1->DBGrid1->Visible());
    EXPECT_FALSE(Form1->RichEdit1->Visible());
    EXPECT_TRUE(Form1->N4->Enabled());
    EXPECT_FALSE(Form1->N7->Enabled());
    // Remembered now, because the next run adds a record and LastId would then return that one.
    const qlonglong abandoned = LastId(db);
    EXPECT_EQ(StoredSums(db, abandoned), NoScores);
    // Its run stays recorded as started and never finished, with no answers.
    EXPECT_EQ(db.Rows("select Employer, Finished from Runs"),
              std::vector<QVariantList>({{abandoned, QVariant()}}));
    EXPECT_EQ(db.Value("select count(*) from Answers").toInt(), 0);

    // The next run asks for a respondent again and starts from nothing.
    ASSERT_TRUE(StartRun({"Иванова А.А.", 1, 1, 1, 1990, "врач"}));
    EXPECT_EQ(Form1->ProgressBar1->Position(), 1);
    EXPECT_EQ(Form1->Label2->Caption(), "Иванова А.А.");
    AnswerUpTo(105, ChoiceByNumber);
    EXPECT_EQ(StoredSums(db, LastId(db)), ExpectedSums(db, ChoiceByNumber));
    EXPECT_EQ(StoredSums(db, abandoned), NoScores);
    // The finished second run must not close the abandoned first one, and the 105 answers counted
    // next leave no room for any answer of the first.
    EXPECT_EQ(db.Value("select count(*) from Runs where Finished is null").toInt(), 1);
    EXPECT_EQ(db.Value("select count(*) from Answers").toInt(), 105);
}

TEST(QuestionnaireRun, AbandoningAnsweredWithCancelGoesOn) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    ASSERT_TRUE(StartRun());
    AnswerUpTo(2, ChoiceByNumber);
    // The answer is chosen but not sent. ChoiceByNumber would give A for question 3, so C in the
    // final sums shows that the selection survived the question about abandoning.
    ClickAnswer(Form1->RadioButton3);
    MessageBoxes::EnqueueAnswer(mrCancel);
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    EXPECT_EQ(ShownBoxes().size(), 1);
    EXPECT_EQ(Form1->N1->Tag(), 3);
    EXPECT_EQ(Form1->Label1->Caption(), "Вопрос 3");
    EXPECT_TRUE(Form1->RadioButton3->Checked());
    EXPECT_TRUE(AllVisible(QuestionControls(), true));
    EXPECT_FALSE(Form1->N4->Enabled());
    QTest::mouseClick(Form1->Button1, Qt::LeftButton); // sends answer C of question 3
    AnswerUpTo(105, ChoiceByNumber);
    EXPECT_EQ(StoredSums(db, LastId(db)),
              ExpectedSums(db, [](int q) { return q == 3 ? 2 : ChoiceByNumber(q); }));
}

// «Отменить» reached by the keyboard and its real confirmation answered with Esc: the
// keyboard is back on the chosen answer, so that Enter answers the question rather than
// asking again (where a second Enter would abandon the test).
TEST(QuestionnaireRun, AfterAbandoningIsDeclinedEnterAnswers) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    ASSERT_TRUE(StartRun());
    AnswerUpTo(2, ChoiceByNumber);
    Press(Qt::Key_Down); // answer B of question 3
    for (int i = 0; i < 6 && QApplication::focusWidget() != Form1->Button2; ++i)
        Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), Form1->Button2);

    MessageBoxes::SetHeadless(false);
    bool asked = false;
    GuiTest::InNextModal([&](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        asked = true;
        GuiTest::PressKeyOnFocus(Qt::Key_Escape);
    });
    Press(Qt::Key_Space);
    EXPECT_TRUE(asked);
    MessageBoxes::SetHeadless(true);
    ShownBoxes();
    // With no window manager, nothing gives the main window the keyboard back; as one would.
    Activate(Form1);
    EXPECT_EQ(Form1->N1->Tag(), 3);
    EXPECT_EQ(QApplication::focusWidget(), Form1->RadioButton2);

    // Were the keyboard still on «Отменить», this Enter would bring the confirmation back.
    MessageBoxes::EnqueueAnswer(mrCancel);
    Press(Qt::Key_Return);
    EXPECT_EQ(ShownBoxes(), QStringList());
    EXPECT_EQ(Form1->N1->Tag(), 4);
    AnswerUpTo(105, ChoiceByNumber);
    EXPECT_EQ(StoredSums(db, LastId(db)),
              ExpectedSums(db, [](int q) { return q == 3 ? 1 : ChoiceByNumber(q); }));
}

TEST(QuestionnaireRun, MissingQuestionIsReportedAndClosesTheWindow) {
    // Question 1 is missed while the run starts, question 50 only after 49 answers, so both ways
    // of reaching a question are covered.
    for (int missing : {1, 50}) {
        SCOPED_TRACE(missing);
        DatabaseFixture db;
        db.Exec("delete from Table1 where Question = ?", {missing});
        ProgramWindows windows;
        windows.Show();
        CloseWatch closes(Form1);
        // StartRun is true here even for question 1, whose absence closes the window at once: its
        // result tells that the dialog came up, not that a question is on screen.
        ASSERT_TRUE(StartRun());
        // For question 1 this is a call with 0, which answers nothing, as the window has already
        // closed.
        AnswerUpTo(missing - 1, ChoiceByNumber);
        EXPECT_EQ(ShownBoxes(), QStringList({"message [" + Title() +
                                             "] База данных повреждена! Не найден вопрос " +
                                             QString::number(missing) + "!"}));
        EXPECT_EQ(closes.Closes(), 1);
        EXPECT_FALSE(Form1->isVisible());
        EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 1);
        EXPECT_EQ(StoredSums(db, LastId(db)), NoScores);
    }
}

TEST(QuestionnaireRun, MissingPointsAreReportedAndCloseTheWindow) {
    DatabaseFixture db;
    db.Exec("delete from Balls where Question = 7");
    ProgramWindows windows;
    windows.Show();
    CloseWatch closes(Form1);
    ASSERT_TRUE(StartRun());
    AnswerUpTo(6, ChoiceByNumber);
    // The points are looked up when a question is answered, not when it is shown, so question 7
    // can be on screen without a complaint until its answer is sent.
    EXPECT_TRUE(ShownBoxes().isEmpty());
    AnswerByKeys(2);
    EXPECT_EQ(ShownBoxes(),
              QStringList({"message [" + Title() +
                           "] База данных повреждена! Не найдены баллы для вопроса 7!"}));
    EXPECT_EQ(closes.Closes(), 1);
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_EQ(StoredSums(db, LastId(db)), NoScores);
}

// A name longer than FIO holds is stored cut; the run still finds its own record, even with
// an abandoned record of the same cut name, and touches no other.
TEST(QuestionnaireRun, LongNameFinishesInItsOwnRecord) {
    DatabaseFixture db;
    // 1 letter, 64 letters and 5 characters of initials make 70. FIO keeps 60 of them, so the
    // stored name is "Щ" and 59 times "а", without the initials.
    const QString name = "Щ" + QString("а").repeated(64) + " А.Б.";
    ASSERT_EQ(name.size(), 70);
    const QString stored = name.left(60);
    // Gender, birthday and status are those of the entry below too, and its scores are zero like
    // those of a new record, so the key is what tells the two apart.
    const qlonglong lookAlike = db.InsertRespondent({stored, false, QDate(1980, 3, 5), "инженер"});
    const qlonglong unrelated =
        db.InsertRespondent({"Иванов И.И.", false, QDate(1980, 3, 5), "инженер", {1, 2, 3}, 6});
    // Both older records are taken whole and compared whole at the end, so a change to any field
    // of either would be noticed.
    const auto before = db.Rows("select * from Employer order by ID");

    ProgramWindows windows;
    windows.Show();
    ASSERT_TRUE(StartRun({name, 0, 5, 3, 1980, "инженер"}));
    const qlonglong own = LastId(db);
    EXPECT_EQ(Form1->Query1->RowKey().toLongLong(), own);
    // The label shows the name as it was stored and not as it was typed.
    EXPECT_EQ(Form1->Label2->Caption(), stored);
    AnswerUpTo(105, ChoiceByNumber);

    EXPECT_EQ(db.Value("select FIO from Employer where ID = ?", {own}).toString(), stored);
    EXPECT_EQ(StoredSums(db, own), ExpectedSums(db, ChoiceByNumber));
    EXPECT_EQ(db.Rows("select * from Employer where ID <> ? order by ID", {own}), before);
    EXPECT_EQ(StoredSums(db, lookAlike), NoScores);
    // Guards the comparison above against an empty meaning: this record really had scores that the
    // run could have overwritten.
    EXPECT_NE(StoredSums(db, unrelated), NoScores);
}

// Two main windows, each with its own connection to one database file, as two
// workstations: identical respondents whose runs overlap each end in their own record.
TEST(QuestionnaireRun, OverlappingRunsOfIdenticalRespondentsKeepTheirOwnRecords) {
    DatabaseFixture db;
    ProgramWindows windows;
    TForm1* first = Form1;
    // Built without ProgramWindows so that the connection name can be changed before DoCreate
    // connects and opens the queries.
    auto* second = new TForm1(nullptr);
    // In one process each connection needs a name of its own.
    second->Database1->SetDatabaseName("dbTest2");
    for (TQuery* query :
         {second->Query1, second->Query2, second->Query3, second->Query4, second->Query5})
        query->SetDatabaseName("dbTest2");
    second->DoCreate();
    ASSERT_TRUE(ShownBoxes().isEmpty());
    const RespondentEntry same{"Кузнецов К.К.", 0, 12, 7, 1975, "слесарь"};
    // One respondent answers B throughout and the other C, so points that landed in the wrong
    // record would give different sums.
    const auto firstChoice = [](int q) { return 1; };
    const auto secondChoice = [](int q) { return 2; };

    Activate(first);
    ASSERT_TRUE(StartRun(same));
    // Read before the second run starts, while the first run's record is still the newest.
    const qlonglong firstId = LastId(db);
    AnswerUpTo(10, firstChoice);

    // StartRun and the answering helpers work on the global Form1 and send keys to the active
    // window, so both have to be switched each time the test changes workstations.
    Form1 = second;
    Activate(second);
    ASSERT_TRUE(StartRun(same));
    const qlonglong secondId = LastId(db);
    ASSERT_NE(firstId, secondId);
    EXPECT_EQ(second->Query1->RowKey().toLongLong(), secondId);
    AnswerUpTo(50, secondChoice);

    Form1 = first;
    Activate(first);
    // The first run finishes while the second is at question 51, so its final store happens with a
    // newer, identical record in the table.
    AnswerUpTo(105, firstChoice);
    Form1 = second;
    Activate(second);
    AnswerUpTo(105, secondChoice);

    EXPECT_EQ(StoredSums(db, firstId), ExpectedSums(db, firstChoice));
    EXPECT_EQ(StoredSums(db, secondId), ExpectedSums(db, secondChoice));
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 2);
    EXPECT_EQ(first->Query1->RowKey().toLongLong(), firstId);
    EXPECT_EQ(second->Query1->RowKey().toLongLong(), secondId);

    second->DoDestroy();
    delete second;
    // The global must not go on pointing at the deleted form, and the rest of the cleanup expects
    // the window that ProgramWindows made.
    Form1 = first;
}

// The database refusing the new record: the error box, then idle, so that the next command
// asks for a respondent again.
TEST(QuestionnaireRun, StoreFailureAtTheStartReturnsToIdle) {
    DatabaseFixture db;
    // The trigger aborts each insert into Employer, and its text appears in the error box, which
    // ties the box to this very failure.
    db.Exec("create trigger refuse before insert on Employer begin "
            "select raise(abort, 'диск переполнен'); end");
    ProgramWindows windows;
    windows.Show();
    // The results view is opened first, so that the hidden grid and the enabled N4 below show that
    // a failed start closes it.
    Form1->N4->Click();
    // True means that the respondent dialog was shown and confirmed; the run itself does not
    // begin, as Tag shows.
    EXPECT_TRUE(StartRun());
    const QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes[0].startsWith("error [" + Title() + "] ")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("диск переполнен")) << boxes[0].toStdString();
    EXPECT_EQ(Form1->N1->Tag(), 0);
    EXPECT_TRUE(AllVisible(QuestionControls(), false));
    EXPECT_TRUE(Form1->N4->Enabled());
    EXPECT_FALSE(Form1->DBGrid1->Visible());
    // A query left in insert mode would still hold the refused row and could try to post it again
    // with a later command.
    EXPECT_NE(Form1->Query1->State(), TDataSetState::dsInsert);
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 0);

    db.Exec("drop trigger refuse");
    ASSERT_TRUE(StartRun()) << "the dialog comes up again";
    EXPECT_EQ(Form1->N1->Tag(), 1);
    AnswerUpTo(105, ChoiceByNumber);
    EXPECT_EQ(StoredSums(db, LastId(db)), ExpectedSums(db, ChoiceByNumber));
}

// The record not found again after storing it (here: changed by a trigger as it is
// stored): a plain message, then idle, and nothing more is written.
TEST(QuestionnaireRun, RecordNotFoundAgainReturnsToIdle) {
    DatabaseFixture db;
    db.Exec("create trigger rename after insert on Employer begin "
            "update Employer set FIO = 'Другой Д.Д.' where ID = new.ID; end");
    ProgramWindows windows;
    windows.Show();
    EXPECT_TRUE(StartRun());
    const QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes[0].startsWith("message [" + Title() + "] ")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("запись испытуемого")) << boxes[0].toStdString();
    EXPECT_EQ(Form1->N1->Tag(), 0);
    EXPECT_TRUE(AllVisible(QuestionControls(), false));
    EXPECT_TRUE(Form1->N4->Enabled());
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(db.Rows("select FIO, Balls from Employer"),
              std::vector<QVariantList>({{"Другой Д.Д.", 0}}));
}

// The database refusing the final scores: after the error box the last question is still on
// screen, and answering it again stores the scores once.
TEST(QuestionnaireRun, StoreFailureAtTheEndCanBeAnsweredAgain) {
    ASSERT_NE(DatabaseFixture::Points(105)[LastAnswerScored(105)], 0);
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    ASSERT_TRUE(StartRun());
    AnswerUpTo(104, ChoiceByNumber);
    db.Exec("create trigger refuse before update on Employer begin "
            "select raise(abort, 'диск переполнен'); end");
    AnswerByKeys(LastAnswerScored(105));
    const QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes[0].startsWith("error ")) << boxes[0].toStdString();
    EXPECT_EQ(Form1->N1->Tag(), 105);
    EXPECT_TRUE(AllVisible(QuestionControls(), true));
    EXPECT_EQ(StoredSums(db, LastId(db)), NoScores);

    db.Exec("drop trigger refuse");
    AnswerUpTo(105, LastAnswerScored);
    EXPECT_EQ(StoredSums(db, LastId(db)), ExpectedSums(db, LastAnswerScored));
    EXPECT_TRUE(Form1->N7->Enabled());
}

namespace {

// Every answer a run with choices by choiceOf stores: question, choice 1..3.
std::vector<QVariantList> ExpectedAnswers(int (*choiceOf)(int) = ChoiceByNumber) {
    std::vector<QVariantList> answers;
    for (int q = 1; q <= 105; ++q)
        answers.push_back({q, choiceOf(q) + 1});
    return answers;
}

std::vector<QVariantList> StoredAnswers(const DatabaseFixture& db) {
    // Sorted by question so that the rows line up with ExpectedAnswers, in whatever order they
    // were written.
    return db.Rows("select Question, Choice from Answers order by Question");
}

} // namespace

// The start of a run records when it started, with the local offset from UTC; the last
// answer records every answer and when it finished.
TEST(QuestionnaireRun, AFinishedRunRecordsWhenItRanAndEveryAnswer) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    // The second of slack allows for a stored moment without fractions, which may lie slightly
    // before the clock reading taken here.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(StartRun());
    const qlonglong id = LastId(db);
    std::vector<QVariantList> runs = db.Rows("select ID, Employer, Started, Finished from Runs");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0][1].toLongLong(), id);
    const QString startedText = runs[0][2].toString();
    const QDateTime started = MomentFromText(startedText);
    ASSERT_TRUE(started.isValid()) << startedText.toStdString();
    // The text is parsed, turned into local time and written again. It comes out the same only if
    // it was stored in local time with that offset, and not, for example, in UTC where the two
    // differ.
    EXPECT_EQ(startedText, MomentText(started.toLocalTime())) << "local time with its offset";
    EXPECT_GE(started, before);
    EXPECT_TRUE(runs[0][3].isNull());

    AnswerUpTo(104, ChoiceByNumber);
    EXPECT_TRUE(StoredAnswers(db).empty()) << "nothing is stored before the end";
    AnswerUpTo(105, ChoiceByNumber);
    EXPECT_EQ(StoredAnswers(db), ExpectedAnswers());
    // Each answer has to belong to the one run that exists; the count of those that do not must be
    // zero.
    EXPECT_EQ(db.Value("select count(*) from Answers where Run <> ?", {runs[0][0]}).toInt(), 0);
    const QDateTime finished =
        MomentFromText(db.Value("select Finished from Runs where ID = ?", {runs[0][0]}).toString());
    ASSERT_TRUE(finished.isValid());
    EXPECT_GE(finished, started);
    EXPECT_LE(finished, QDateTime::currentDateTime().addSecs(1));
    EXPECT_EQ(StoredSums(db, id), ExpectedSums(db, ChoiceByNumber));
}

// Whatever part of the final store the database refuses, none of it is kept: no scores
// without their answers, no answers without their scores; answering again stores it all.
TEST(QuestionnaireRun, AFinalStoreThatFailsWritesNothingOfIt) {
    for (const char* refused :
         {"before update on Employer", "before insert on Answers", "before update on Runs"}) {
        SCOPED_TRACE(refused);
        DatabaseFixture db;
        ProgramWindows windows;
        windows.Show();
        ASSERT_TRUE(StartRun());
        AnswerUpTo(104, ChoiceByNumber);
        db.Exec(QString("create trigger refuse %1 begin select raise(abort, 'диск "
                        "переполнен'); end")
                    .arg(refused));
        AnswerByKeys(LastAnswerScored(105));
        const QStringList boxes = ShownBoxes();
        ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
        EXPECT_TRUE(boxes[0].contains("диск переполнен")) << boxes[0].toStdString();
        EXPECT_EQ(Form1->N1->Tag(), 105);
        EXPECT_EQ(StoredSums(db, LastId(db)), NoScores);
        EXPECT_TRUE(StoredAnswers(db).empty());
        EXPECT_TRUE(db.Value("select Finished from Runs").isNull());

        db.Exec("drop trigger refuse");
        AnswerUpTo(105, LastAnswerScored);
        EXPECT_EQ(StoredSums(db, LastId(db)), ExpectedSums(db, LastAnswerScored));
        EXPECT_EQ(StoredAnswers(db), ExpectedAnswers(LastAnswerScored));
        EXPECT_FALSE(db.Value("select Finished from Runs").isNull());
    }
}

// The run's row refused at the start: the respondent's record goes with it, and the run
// does not start.
TEST(QuestionnaireRun, ARunRowThatCannotBeWrittenTakesTheRecordWithIt) {
    DatabaseFixture db;
    db.Exec("create trigger refuse before insert on Runs begin "
            "select raise(abort, 'диск переполнен'); end");
    ProgramWindows windows;
    windows.Show();
    EXPECT_TRUE(StartRun());
    const QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes[0].contains("диск переполнен")) << boxes[0].toStdString();
    EXPECT_EQ(Form1->N1->Tag(), 0);
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 0);
    // The query's own rows are checked besides the table, because undoing the insert in the
    // database does not by itself take the row out of what the window holds.
    EXPECT_EQ(Form1->Query1->RecordCount(), 0) << "no row the database does not hold";

    db.Exec("drop trigger refuse");
    ASSERT_TRUE(StartRun());
    AnswerUpTo(105, ChoiceByNumber);
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 1);
    // A single run pointing at the single record proves that the refused attempt left nothing
    // behind.
    EXPECT_EQ(db.Rows("select Employer from Runs"), std::vector<QVariantList>({{LastId(db)}}));
}

// A database made before the record of runs: tests run, finish and are abandoned as before,
// and nothing is recorded or reported.
TEST(QuestionnaireRun, AnOlderDatabaseWithoutTheRunTablesRunsTestsAsBefore) {
    DatabaseFixture db;
    // Dropped before the window is created, so that it meets the database without these tables
    // from the beginning.
    db.DropRunTables();
    ProgramWindows windows;
    windows.Show();
    ASSERT_TRUE(StartRun());
    AnswerUpTo(3, ChoiceByNumber);
    MessageBoxes::EnqueueAnswer(mrOk);
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    EXPECT_EQ(ShownBoxes().size(), 1); // the confirmation
    ASSERT_TRUE(StartRun({"Иванова А.А.", 1, 1, 1, 1990, "врач"}));
    AnswerUpTo(105, ChoiceByNumber);
    EXPECT_TRUE(ShownBoxes().isEmpty());
    EXPECT_EQ(StoredSums(db, LastId(db)), ExpectedSums(db, ChoiceByNumber));
    EXPECT_TRUE(Form1->DBGrid1->Visible());

    MessageBoxes::EnqueueAnswer(mrOk);
    // Deleting a respondent has to work without the run tables as well. Two records exist, the
    // abandoned and the finished one, so one remains.
    Press(Qt::Key_Delete);
    EXPECT_EQ(ShownBoxes().size(), 1); // the confirmation
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 1);
}

// "Печать результатов" is enabled exactly while the results view shows a respondent: after
// a finished run and after "Результаты тестов", never while a run is on, after one is
// abandoned or could not start, nor over an empty list.
TEST(QuestionnaireRun, ThePrintCommandFollowsTheResultsView) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    // The confirmation is answered with OK by a queued answer, which has to be in place before the
    // click.
    const auto abandon = [] {
        MessageBoxes::EnqueueAnswer(mrOk);
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    };
    // Delete asks for confirmation and then removes the grid's current respondent, after which
    // another one becomes current if any is left.
    const auto deleteCurrent = [] {
        MessageBoxes::EnqueueAnswer(mrOk);
        Press(Qt::Key_Delete);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool printable;
    };
    // The steps build on each other and cannot be reordered. The abandoned run and the two
    // finished ones leave three respondents, the refused start adds none, and so the third
    // deletion empties the list and disables the command.
    const std::vector<Step> steps = {
        {"start-up", [] {}, false},
        {"results of an empty list", [] { Form1->N4->Click(); }, false},
        {"a run starts", [] { ASSERT_TRUE(StartRun()); }, false},
        {"the run is abandoned", abandon, false},
        {"another run starts", [] { ASSERT_TRUE(StartRun()); }, false},
        {"the run finishes", [] { AnswerUpTo(105, ChoiceByNumber); }, true},
        {"a new run starts after it", [] { ASSERT_TRUE(StartRun()); }, false},
        {"the new run finishes", [] { AnswerUpTo(105, ChoiceByNumber); }, true},
        {"a run that cannot start",
         [&] {
             // The trigger exists for this one start only; left in place, it would also refuse the
             // records of any later run. The result of StartRun is ignored, as the menu state is
             // what counts.
             db.Exec("create trigger refuse before insert on Employer begin "
                     "select raise(abort, 'диск переполнен'); end");
             StartRun();
             db.Exec("drop trigger refuse");
         },
         false},
        {"the results are shown", [] { Form1->N4->Click(); }, true},
        {"the first of three respondents deleted", deleteCurrent, true},
        {"the second deleted", deleteCurrent, true},
        {"the last respondent deleted", deleteCurrent, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // The boxes of a step, such as confirmations and the error, are of no interest here and
        // are taken away before the next step.
        ShownBoxes();
        EXPECT_EQ(Form1->N7->Enabled(), step.printable);
    }
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 0);
}

namespace {

// Gives these tests a suite of their own, which the last line of the file runs once for each
// engine; GetParam names the engine in use.
class RunOnEngines : public EngineTest {};

} // namespace

// Points whose sums the record's 16-bit scores cannot hold would lose the whole test at its
// last answer: no test starts over them, the dialog does not come up and nothing is written.
TEST_P(RunOnEngines, PointsWhoseSumsCannotBeStoredStartNoTest) {
    struct Case {
        const char* name;
        const char* sql;
        QString overflows;
    };
    // Questions 1 and 18 both belong to scale 1, so two answers C give at least 60000 there and in
    // the total. In the second case the first 17 questions fall on 17 different scales: each scale
    // reaches just -5000, which fits, but the total reaches -85000.
    const std::vector<Case> cases = {
        {"a scale past its highest", "update Balls set C1 = 30000 where Question in (1, 18)",
         "сумма очков шкалы 1 может выйти за пределы -32768..32767 поля S1; сумма всех очков "
         "может выйти за пределы -32768..32767 поля Balls"},
        {"the total below its lowest", "update Balls set A1 = -5000 where Question <= 17",
         "сумма всех очков может выйти за пределы -32768..32767 поля Balls"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
        db.Exec(c.sql);
        ProgramWindows windows;
        windows.Show();
        // The dialog must not appear; if it did, it would be cancelled and the test would fail on
        // Shown instead of hanging.
        DialogAnswer answer(RespondentEntry{}, DialogAnswer::Action::Cancel);
        Press(Qt::Key_F3);
        EXPECT_FALSE(answer.Shown());
        EXPECT_EQ(ShownBoxes(),
                  QStringList({"message [" + Title() +
                               "] Тестирование не начато: с очками ответов, записанными в базе "
                               "данных, результат теста нельзя будет сохранить (" +
                               c.overflows +
                               "). Исправьте очки в таблице Balls; testing-db check назовёт, "
                               "что не так."}));
        EXPECT_EQ(Form1->N1->Tag(), 0);
        EXPECT_TRUE(AllVisible(QuestionControls(), false));
        EXPECT_TRUE(Form1->N4->Enabled());
        EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 0);
        EXPECT_EQ(db.Value("select count(*) from Runs").toInt(), 0);
    }
}

namespace {

// Points as a test reads them back: "question: A1 B1 C1".
QStringList Written(const std::vector<TQuestionPoints>& points) {
    // Text lines make a mismatch readable in the test output and let the cases name the points
    // they expect, for example "1: 0 1 3".
    QStringList lines;
    for (const TQuestionPoints& p : points)
        lines << QString("%1: %2 %3 %4").arg(p.Question).arg(p.A1).arg(p.B1).arg(p.C1);
    return lines;
}

// The points a run takes, read the way its answers read them: each question found in Query2,
// then the first row its points query Query3 brings, question by question.
QStringList PointsQuestionByQuestion() {
    std::vector<TQuestionPoints> points;
    for (int question = 1; question <= 105; ++question) {
        // Locate moves Query2 to the question, and Query3 then holds the points belonging to it. A
        // question that is not found, or whose points query is empty and so gives a null Question,
        // is left out of the list.
        if (!Form1->Query2->Locate("Question", question) ||
            Form1->Query3->FieldByName("Question")->IsNull())
            continue;
        points.push_back({question, Form1->Query3->FieldByName("A1")->AsInteger(),
                          Form1->Query3->FieldByName("B1")->AsInteger(),
                          Form1->Query3->FieldByName("C1")->AsInteger()});
    }
    return Written(points);
}

} // namespace

// The check before a run reads every question's points in one statement; it counts what the
// run itself takes question by question: which questions, which of several rows, null points.
TEST_P(RunOnEngines, TheCheckCountsThePointsTheRunTakes) {
    struct Case {
        const char* name;
        QStringList before;   // statements run before the window opens
        QStringList after;    // and after, by another connection
        QStringList expected; // lines of Written that must be among the points counted
        QStringList absent;   // and lines that must not
    };
    // For question 5 the row added later must lose to the original, while for question 7 the
    // original is deleted and the first of the two new rows counts. In the last case the window
    // has already read its questions but not the points: 77 is seen at once, question 13 still
    // counts although its row is gone from Table1, and question 14 drops out with its points.
    const std::vector<Case> cases = {
        {"the generated points", {}, {}, {"1: 0 1 3", "105: 0 1 2"}, {}},
        {"several rows for a question: the first in the table's order",
         {"insert into Balls (Question, Factor, A1, B1, C1) values (5, 4, 100, 200, 300)",
          "delete from Balls where Question = 7",
          "insert into Balls (Question, Factor, A1, B1, C1) values (7, 6, 9, 9, 9)",
          "insert into Balls (Question, Factor, A1, B1, C1) values (7, 6, 1, 1, 1)"},
         {},
         {"5: 0 1 4", "7: 9 9 9"},
         {"5: 100 200 300", "7: 1 1 1"}},
        {"null points count as 0",
         {"update Balls set B1 = null where Question = 3",
          "update Balls set A1 = null, B1 = null, C1 = null where Question = 4"},
         {},
         {"3: 0 0 2", "4: 0 0 0"},
         {}},
        {"questions without points or without their question, numbers outside the test",
         {"delete from Balls where Question = 10", "delete from Table1 where Question = 11",
          "insert into Balls (Question, Factor, A1, B1, C1) values (0, 0, 50, 50, 50)",
          "insert into Balls (Question, Factor, A1, B1, C1) values (106, 0, 50, 50, 50)",
          "insert into Balls (Question, Factor, A1, B1, C1) values (null, 0, 50, 50, 50)"},
         {},
         {"9: 0 1 2", "12: 0 1 2"},
         {"10: 0 1 3", "11: 0 1 4"}},
        {"points at the 16-bit edges",
         {"update Balls set A1 = -32768, B1 = 0, C1 = 32767 where Question = 20"},
         {},
         {"20: -32768 0 32767"},
         {}},
        {"points changed after the window opened; its questions stay those it read",
         {},
         {"update Balls set C1 = 77 where Question = 12", "delete from Table1 where Question = 13",
          "delete from Balls where Question = 14"},
         {"12: 0 1 77", "13: 0 1 3"},
         {"14: 0 1 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
        for (const QString& sql : c.before)
            db.Exec(sql);
        ProgramWindows windows;
        // These statements run between the opening of the window and the check, which is what
        // separates the questions already read from the points read afresh.
        for (const QString& sql : c.after)
            db.Exec(sql);
        const QStringList counted = Written(Form1->PointsOfQuestions());
        // The comparison of the two ways of reading covers every question; the lines of the case
        // then pin down the values, so that both ways cannot be wrong together unnoticed.
        EXPECT_EQ(counted, PointsQuestionByQuestion());
        for (const QString& line : c.expected)
            EXPECT_TRUE(counted.contains(line)) << line.toStdString();
        for (const QString& line : c.absent)
            EXPECT_FALSE(counted.contains(line)) << line.toStdString();
    }
}

// Points read at one start are taken again at the next only while nobody has changed Balls:
// another workstation's change is read at the next start, on either engine.
TEST_P(RunOnEngines, PointsChangedByAnotherConnectionAreReadAgain) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
    ProgramWindows windows;
    const QStringList first = Written(Form1->PointsOfQuestions());
    ASSERT_EQ(first, PointsQuestionByQuestion());
    ASSERT_NE(Form1->Database1->Connection(), nullptr);
    ASSERT_FALSE(Form1->Database1->Connection()->ChangeMark("Balls").isEmpty())
        << "the points are kept between starts on both engines";
    EXPECT_EQ(Written(Form1->PointsOfQuestions()), first);
    struct Case {
        const char* name;
        const char* sql;
        const char* expected;
    };
    const Case cases[] = {
        {"update", "update Balls set C1 = 77 where Question = 12", "12: 0 1 77"},
        {"a row of no question",
         "insert into Balls (Question, Factor, A1, B1, C1) values (0, 0, 1, 1, 1)", nullptr},
        {"delete", "delete from Balls where Question = 14", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form1->PointsOfQuestions();
        db.Exec(c.sql);
        const QStringList after = Written(Form1->PointsOfQuestions());
        if (c.expected != nullptr)
            EXPECT_TRUE(after.contains(c.expected)) << after.join("; ").toStdString();
        EXPECT_EQ(after, PointsQuestionByQuestion()) << "as the table holds them now";
    }
    EXPECT_FALSE(Written(Form1->PointsOfQuestions()).contains("14: 0 1 4"));
}

// The sums are checked against the 16-bit fields exactly at their edges, over the points the
// run takes: one point past an edge starts no test, the edge itself does.
TEST_P(RunOnEngines, TheCheckStopsARunOnlyPastTheEdgesOfTheScores) {
    // Starting from zero points everywhere, the few values set afterwards are the whole sum, so
    // the edge can be hit exactly.
    const QString zero = "update Balls set A1 = 0, B1 = 0, C1 = 0";
    const QString scale = "сумма очков шкалы 1 может выйти за пределы -32768..32767 поля S1";
    const QString total = "сумма всех очков может выйти за пределы -32768..32767 поля Balls";
    struct Case {
        const char* name;
        QStringList sql;
        QString overflows; // empty: the dialog comes up
    };
    // One point above: scale 1 stays at 32767 and scale 2 has 1, so only the total, 32768, is too
    // high. One point below: question 18 shares scale 1 with question 1, so both the scale and the
    // total come to -32769 and both are named. Where question 2 is missing, or its point stands in
    // a second row, that point is not counted and the test may start.
    const std::vector<Case> cases = {
        {"the highest sums", {zero, "update Balls set C1 = 32767 where Question = 1"}, {}},
        {"one point above",
         {zero, "update Balls set C1 = 32767 where Question = 1",
          "update Balls set B1 = 1 where Question = 2"},
         total},
        {"the lowest sums", {zero, "update Balls set A1 = -32768 where Question = 1"}, {}},
        {"one point below",
         {zero, "update Balls set A1 = -32768 where Question = 1",
          "update Balls set C1 = -1 where Question = 18"},
         scale + "; " + total},
        {"the point above in a question the run does not find",
         {zero, "update Balls set C1 = 32767 where Question = 1",
          "update Balls set B1 = 1 where Question = 2", "delete from Table1 where Question = 2"},
         {}},
        {"the point above in a second row of a question",
         {zero, "update Balls set C1 = 32767 where Question = 1",
          "insert into Balls (Question, Factor, A1, B1, C1) values (2, 1, 0, 1, 0)"},
         {}},
        {"null points beside the highest sums",
         {zero, "update Balls set C1 = 32767 where Question = 1",
          "update Balls set A1 = null, B1 = null, C1 = null where Question = 2"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
        for (const QString& sql : c.sql)
            db.Exec(sql);
        ProgramWindows windows;
        windows.Show();
        DialogAnswer answer(RespondentEntry{}, DialogAnswer::Action::Cancel);
        Press(Qt::Key_F3);
        // The dialog comes up exactly when the case names no overflow. It is cancelled then, so no
        // record is written in either outcome.
        EXPECT_EQ(answer.Shown(), c.overflows.isEmpty());
        const QStringList boxes = ShownBoxes();
        if (c.overflows.isEmpty())
            EXPECT_EQ(boxes, QStringList());
        else
            EXPECT_EQ(boxes, QStringList({"message [" + Title() +
                                          "] Тестирование не начато: с очками ответов, "
                                          "записанными в базе данных, результат теста нельзя "
                                          "будет сохранить (" +
                                          c.overflows +
                                          "). Исправьте очки в таблице Balls; testing-db check "
                                          "назовёт, что не так."}));
        EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 0);
    }
}

// Points changed between two starts count at the next one, whoever changed them: another
// workstation (an edit, an import) or the window's own connection.
TEST_P(RunOnEngines, PointsChangedBetweenTwoStartsCountAtTheNextOne) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
    ProgramWindows windows;
    windows.Show();
    // Tries a start and cancels the dialog if it comes up. The result tells whether the check of
    // the points let the start through, and no run is begun.
    const auto start = [] {
        DialogAnswer answer(RespondentEntry{}, DialogAnswer::Action::Cancel);
        Press(Qt::Key_F3);
        // The keyboard back to the main window after the dialog, as StartRun does.
        if (QApplication::activeWindow() != Form1)
            Activate(Form1);
        return answer.Shown();
    };
    // The semicolon is part of the match: it separates the scale from the total in the message, so
    // this asks for a box that names the scale's field and then something further.
    const auto overflowIn = [](const QString& field) {
        const QStringList boxes = ShownBoxes();
        return boxes.size() == 1 && boxes[0].contains("поля " + field + ";");
    };
    // The window's own connection, used below to change points from the same side that reads them;
    // db.Exec changes them from another one.
    TDriverConnection& own = *Form1->Database1->Connection();

    EXPECT_TRUE(start());
    db.Exec("update Balls set C1 = 30000 where Question in (1, 18)");
    EXPECT_FALSE(start());
    EXPECT_TRUE(overflowIn("S1"));
    // Writes the generated content again, which takes back the 30000 and lets the next start
    // through.
    db.WriteContent(DatabaseFixture::GeneratedContent());
    EXPECT_TRUE(start());
    EXPECT_EQ(ShownBoxes(), QStringList());

    // Questions 2 and 19 share scale 2, so their lowest sum is -60000, below the limit of the
    // field S2.
    own.Execute("update Balls set A1 = -30000 where Question in (2, 19)");
    EXPECT_FALSE(start());
    EXPECT_TRUE(overflowIn("S2"));
    // Questions read again count as read: a change to Table1 leaves the mark of Balls alone.
    own.Execute("delete from Table1 where Question = 2");
    // Query2 keeps the questions it has read until it is opened again. Without question 2 only
    // question 19 adds to the scale, and -30000 fits.
    Form1->Query2->Close();
    Form1->Query2->Open();
    EXPECT_TRUE(start());
    EXPECT_EQ(ShownBoxes(), QStringList());
    own.Execute("delete from Balls"); // no points: nothing can overflow
    EXPECT_TRUE(start());
    EXPECT_EQ(ShownBoxes(), QStringList());

    db.WriteContent(DatabaseFixture::GeneratedContent());
    ASSERT_TRUE(StartRun());
    EXPECT_EQ(Form1->N1->Tag(), 1);
    // The one confirmed dialog made this record; the cancelled and refused starts before it wrote
    // nothing.
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 1);
}

// Points the fields cannot read stop the start with an error that names them; only the
// points of questions the run takes are read. (A server's typed columns hold no such values.)
TEST(QuestionnaireRun, UnreadablePointsStopTheStartNamingTheirQuestion) {
    struct Case {
        const char* name;
        QString sql;
        QString error; // empty: the dialog comes up
    };
    // The first three cases spoil the one row a run would use. In the last two the unreadable
    // value stands in a second row of question 8 and under number 200, beyond the 105 questions,
    // so it must not stop the start.
    const std::vector<Case> cases = {
        {"text", "update Balls set B1 = 'много' where Question = 5",
         "В таблице Balls у вопроса 5 очки B1 нельзя прочесть: в базе данных вместо числа текст "
         "«много»."},
        {"a fraction", "update Balls set C1 = 2.5 where Question = 6",
         "В таблице Balls у вопроса 6 очки C1 нельзя прочесть: в базе данных число 2.5 не "
         "целое."},
        {"past 16 bits", "update Balls set A1 = 40000 where Question = 7",
         "В таблице Balls у вопроса 7 очки A1 нельзя прочесть: в базе данных число 40000 не "
         "помещается в SMALLINT."},
        {"in a second row of a question",
         "insert into Balls (Question, Factor, A1, B1, C1) values (8, 7, 'много', 0, 0)",
         {}},
        {"of a number that is no question",
         "insert into Balls (Question, Factor, A1, B1, C1) values (200, 0, 'много', 0, 0)",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseFixture db;
        db.Exec(c.sql);
        ProgramWindows windows;
        windows.Show();
        DialogAnswer answer(RespondentEntry{}, DialogAnswer::Action::Cancel);
        Press(Qt::Key_F3);
        // An unreadable value is reported as an error, unlike sums that are too large, which give
        // a plain message; in both cases the dialog stays away.
        EXPECT_EQ(answer.Shown(), c.error.isEmpty());
        if (c.error.isEmpty())
            EXPECT_EQ(ShownBoxes(), QStringList());
        else
            EXPECT_EQ(ShownBoxes(), QStringList({"error [" + Title() + "] " + c.error}));
        EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 0);
    }
}

// Each answer keeps the seconds from its question being shown to «Ответить»: a question
// answered after a wait took at least the wait, F3 showing it again does not start its time
// anew, and all of them together took no longer than the whole run.
TEST_P(RunOnEngines, EachAnswerKeepsTheSecondsFromItsQuestionToItsAnswer) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
    ProgramWindows windows;
    windows.Show();
    QElapsedTimer whole;
    whole.start();
    ASSERT_TRUE(StartRun());
    AnswerUpTo(2, ChoiceByNumber);
    QTest::qWait(600);
    AnswerUpTo(4, ChoiceByNumber);
    QTest::qWait(300);
    Press(Qt::Key_F3); // the question shown again
    QTest::qWait(300);
    AnswerUpTo(105, ChoiceByNumber);
    const double wholeSeconds = whole.nsecsElapsed() / 1e9;
    ASSERT_TRUE(ShownBoxes().isEmpty());

    const std::vector<QVariantList> rows =
        db.Rows("select Question, Seconds from Answers order by Question");
    ASSERT_EQ(rows.size(), 105u);
    double sum = 0;
    for (const QVariantList& row : rows) {
        SCOPED_TRACE(row[0].toInt());
        ASSERT_TRUE(row[1].isValid()) << "no seconds";
        const double seconds = row[1].toDouble();
        EXPECT_GE(seconds, 0);
        sum += seconds;
    }
    EXPECT_GE(rows[2][1].toDouble(), 0.6);
    EXPECT_GE(rows[4][1].toDouble(), 0.6);
    EXPECT_LT(rows[3][1].toDouble(), rows[4][1].toDouble());
    EXPECT_LE(sum, wholeSeconds);
}

// Answers made before the seconds were kept take the run's answers as before, without them.
TEST_P(RunOnEngines, AnswersWithoutTheSecondsColumnTakeTheAnswersAsBefore) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
    db.DropAnswerSeconds();
    ProgramWindows windows;
    windows.Show();
    ASSERT_TRUE(StartRun());
    AnswerUpTo(105, ChoiceByNumber);
    EXPECT_TRUE(ShownBoxes().isEmpty());
    EXPECT_EQ(StoredSums(db, LastId(db)), ExpectedSums(db, ChoiceByNumber));
    EXPECT_EQ(StoredAnswers(db), ExpectedAnswers());
}

namespace {

// The respondent whose test runs while another program replaces her record.
const RespondentEntry Tested{"Середина С.С.", 1, 14, 6, 1985, "инженер"};

// Puts in the record of key `id` a respondent with zero scores, as a copy of the database
// restored under a running test would.
void PutRecord(const DatabaseFixture& db, qlonglong id, const RespondentEntry& who) {
    QString columns = "ID, FIO, Gender, Birthday, Status, Balls";
    QString marks = "?, ?, ?, ?, ?, 0";
    for (int k = 1; k <= 17; ++k) {
        columns += ", S" + QString::number(k);
        marks += ", 0";
    }
    db.Exec("insert into Employer (" + columns + ") values (" + marks + ")",
            {id, who.FIO, who.Sex, QDate(who.Year, who.Month, who.Day), who.Status});
}

} // namespace

// The respondent's record and the run's row replaced while the test runs (a restore from a
// copy, another program): the last answer stores nothing anywhere, a box says why, and the
// run ends. A record and row put back exactly as the run wrote them are still its own.
TEST_P(RunOnEngines, ARecordReplacedUnderARunningTestGetsNothingOfIt) {
    struct Case {
        const char* name;
        bool runTables;
        std::optional<RespondentEntry> record; // what the key holds then; none: deleted
        bool ownStart;                          // the run row keeps the run's start
        bool stored;
    };
    const RespondentEntry other{"Другой Д.Д.", 1, 2, 3, 1970, "бухгалтер"};
    const std::vector<Case> cases = {
        {"another person with an unfinished run", true, other, false, false},
        {"another person under the run's own row", true, other, true, false},
        {"the same details with another run", true, Tested, false, false},
        {"the record deleted", true, std::nullopt, false, false},
        {"put back as it was", true, Tested, true, true},
        {"another person, no run tables", false, other, false, false},
        {"put back as it was, no run tables", false, Tested, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
        if (!c.runTables)
            db.DropRunTables();
        ProgramWindows windows;
        windows.Show();
        ASSERT_TRUE(StartRun(Tested));
        AnswerUpTo(50, ChoiceByNumber);
        const qlonglong id = LastId(db);

        qlonglong run = 0;
        if (c.runTables) {
            const QVariantList row = db.Row("select ID, Started from Runs");
            run = row[0].toLongLong();
            db.Exec("delete from Runs");
            db.Exec("insert into Runs (ID, Employer, Started) values (?, ?, ?)",
                    {run, id,
                     c.ownStart ? row[1].toString() : QString("2026-12-01T08:00:00+03:00")});
        }
        db.Exec("delete from Employer");
        if (c.record)
            PutRecord(db, id, *c.record);
        const auto before = db.Rows("select * from Employer");

        AnswerUpTo(105, ChoiceByNumber);
        EXPECT_EQ(Form1->N1->Tag(), 0);
        EXPECT_TRUE(AllVisible(QuestionControls(), false));
        if (c.stored) {
            EXPECT_EQ(ShownBoxes(), QStringList());
            EXPECT_EQ(StoredSums(db, id), ExpectedSums(db, ChoiceByNumber));
            if (c.runTables) {
                EXPECT_EQ(StoredAnswers(db), ExpectedAnswers());
                EXPECT_FALSE(db.Value("select Finished from Runs").isNull());
            }
            continue;
        }
        EXPECT_EQ(ShownBoxes(),
                  QStringList({"message [" + Title() +
                               "] Результаты тестирования испытуемого «Середина С.С.» не "
                               "сохранены: пока шло тестирование, его запись в базе данных "
                               "заменили другой или удалили (например, базу данных "
                               "восстановили из копии или изменили другой программой). Ничего "
                               "из этого тестирования не записано; проведите его заново."}));
        EXPECT_EQ(db.Rows("select * from Employer"), before);
        if (c.runTables) {
            EXPECT_EQ(db.Rows("select ID, Employer from Runs where Finished is null"),
                      std::vector<QVariantList>({{run, id}}));
            EXPECT_EQ(db.Value("select count(*) from Runs").toInt(), 1);
            EXPECT_EQ(db.Value("select count(*) from Answers").toInt(), 0);
        }
        EXPECT_TRUE(Form1->N4->Enabled());
        EXPECT_FALSE(Form1->DBGrid1->Visible());
        // The results view shows what the database holds now.
        Form1->N4->Click();
        EXPECT_EQ(Form1->Query1->RecordCount(), c.record ? 1 : 0);
        if (c.record) {
            EXPECT_EQ(Form1->Query1->FieldByName("FIO")->AsString(), c.record->FIO);
        }
        ShownBoxes();
    }
}

// The TEST_P bodies above run only for the parameters an instantiation supplies, so this line is
// what makes them run on the engines.
INSTANTIATE_FOR_ENGINES(RunOnEngines);
