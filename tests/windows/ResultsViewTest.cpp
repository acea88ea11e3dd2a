// The results view: the grid of respondents and the interpretation of the current one,
// rebuilt on every move while the view shows; deleting a respondent from the grid.
#include "tests/support/ScaleScores.h"
#include "tests/windows/MainWindowHarness.h"

namespace {

using Scores = ScaleScores;
const auto& Thresholds = ScaleThresholds;

// Stores one respondent and returns the ID the fixture gave the record, which the deletion and run
// tests use to tell records apart. Birthday and position are the same for each caller, and the
// grid test expects them literally as 05.03.1980 and инженер.
qlonglong Insert(const DatabaseFixture& db, const QString& fio, const Scores& scores,
                 bool woman = false) {
    DatabaseFixture::Respondent respondent{fio, woman, QDate(1980, 3, 5), "инженер", {}, 0};
    // Balls starts at 0 in the initializer and is summed alongside the copy, so the stored total
    // agrees with the scores: 1 to 17 give 153.
    for (int k = 0; k < 17; ++k) {
        respondent.S[k] = scores[k];
        respondent.Balls += scores[k];
    }
    return db.InsertRespondent(respondent);
}

// Opens the view as the user does, through the menu.
void ShowResults() {
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's later
    // checks still run and fail in turn. ASSERT macros also need a function returning void.
    ASSERT_TRUE(Form1->N4->Enabled());
    Form1->N4->Click();
}

QString Cell(int row, int column) {
    return Form1->DBGrid1->CellText(row, column);
}

// Counts from 0, while Query1's RecNo counts from 1, so row 1 of the grid is record 2.
int CurrentRow() {
    return Form1->DBGrid1->Row();
}

} // namespace

TEST(ResultsView, MenuCommandShowsTheGridAndDisablesItself) {
    DatabaseFixture db;
    Insert(db, "Иванов И.И.", AtThresholds(0));
    ProgramWindows windows;
    windows.Show();
    // The hidden state is checked first, so that the visible state below can only come from the
    // menu command.
    EXPECT_FALSE(Form1->DBGrid1->Visible());
    EXPECT_FALSE(Form1->RichEdit1->Visible());
    EXPECT_TRUE(Form1->N4->Enabled());

    ShowResults();
    EXPECT_TRUE(Form1->DBGrid1->Visible());
    EXPECT_TRUE(Form1->RichEdit1->Visible());
    EXPECT_FALSE(Form1->N4->Enabled());
    EXPECT_TRUE(Form1->DBGrid1->hasFocus());
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(AtThresholds(0)));
    EXPECT_TRUE(AllVisible(QuestionControls(), false));
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

TEST(ResultsView, GridShowsExactlyItsTwentyTwoReadOnlyColumns) {
    DatabaseFixture db;
    Scores scores{};
    // Seventeen different values, so that two swapped score columns would change the expected row.
    for (int k = 0; k < 17; ++k)
        scores[k] = k + 1;
    Insert(db, "Иванова А.Б.", scores, true);
    // Names no score columns and gives a null gender. The row is expected to show М for the sex
    // and 18 empty cells, the 17 scores and the sum, which is why 18 separators follow врач.
    db.Exec("insert into Employer (FIO, Gender, Birthday, Status) values (?, null, ?, ?)",
            {"Сидоров С.С.", "1999-12-31", "врач"});
    ProgramWindows windows;
    windows.Show();
    ShowResults();

    TDBGrid* grid = Form1->DBGrid1;
    EXPECT_EQ(grid->Options(), dgTitles | dgColumnResize | dgColLines | dgRowLines | dgTabs);
    EXPECT_EQ(grid->DataSource(), Form1->DataSource1);
    QStringList columns;
    // Each column becomes one string, so a mismatch prints the whole list. The read-only state
    // adds nothing and a writable column adds a word, so a column losing its protection breaks the
    // comparison.
    for (const auto& column : grid->Columns())
        columns << QString("%1 \"%2\"%3%4")
                       .arg(column->FieldName(), column->TitleCaption())
                       .arg(column->ReadOnly() ? "" : " writable")
                       .arg(column->Alignment() == TAlignment::taCenter ? " centred" : "");
    EXPECT_EQ(columns, QStringList({
                           "FIO \"Фамилия\"",
                           "GenderText \"Пол\" centred",
                           "Birthday \"Дата рождения\"",
                           "Status \"Должность\"",
                           "S1 \"MD\"",
                           "S2 \"A\"",
                           "S3 \"B\"",
                           "S4 \"C\"",
                           "S5 \"E\"",
                           "S6 \"F\"",
                           "S7 \"G\"",
                           "S8 \"H\"",
                           "S9 \"I\"",
                           "S10 \"L\"",
                           "S11 \"M\"",
                           "S12 \"N\"",
                           "S13 \"O\"",
                           "S14 \"Q1\"",
                           "S15 \"Q2\"",
                           "S16 \"Q3\"",
                           "S17 \"Q4\"",
                           "Balls \"Сумма\"",
                       }));

    // What the user reads: titles, and the rows with the sex letter and the date.
    ASSERT_EQ(grid->ColumnCount(), 22);
    // An ASSERT, because the loops below read exactly two rows of 22 cells.
    ASSERT_EQ(grid->RowCount(), 2);
    QStringList titles;
    for (int c = 0; c < 22; ++c)
        titles << grid->Title(c);
    EXPECT_EQ(titles.join(' '), "Фамилия Пол Дата рождения Должность MD A B C E F G H I L M N O "
                                "Q1 Q2 Q3 Q4 Сумма");
    QStringList rows;
    for (int r = 0; r < 2; ++r) {
        QStringList cells;
        for (int c = 0; c < 22; ++c)
            cells << Cell(r, c);
        rows << cells.join('|');
    }
    EXPECT_EQ(rows, QStringList({"Иванова А.Б.|Ж|05.03.1980|инженер|1|2|3|4|5|6|7|8|9|10|11|12|"
                                 "13|14|15|16|17|153",
                                 "Сидоров С.С.|М|31.12.1999|врач" + QString("|").repeated(18)}));
    // Column 1 is the sex letter. The mask drops the vertical alignment bits, which this check
    // leaves open.
    EXPECT_EQ(grid->CellAlignment(1) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // No record indicator: the first column starts at the grid's left, under its title.
    EXPECT_EQ(grid->CellRect(0, 0).left(), 0);
    EXPECT_TRUE(grid->TitleRect(0).isValid());
}

// The text for scores below, at and above the thresholds, compared whole.
TEST(ResultsView, InterpretationTakesLowestBelowAndHighestFromTheThresholdOn) {
    // Over 17 scales the pattern puts indexes 0, 3, 6, 9, 12 and 15 below their thresholds, which
    // makes 6 Lowest texts. The other 11 scales are at or above theirs and take Highest.
    Scores mixed{};
    for (int k = 0; k < 17; ++k)
        mixed[k] = Thresholds[k] + (k % 3) - 1; // one below, at, one above, in turn
    Scores negative{};
    negative.fill(-3);
    const std::vector<std::pair<const char*, Scores>> cases = {
        {"one below", AtThresholds(-1)}, {"at", AtThresholds(0)},
        {"one above", AtThresholds(1)},  {"mixed", mixed},
        {"negative", negative},          {"abandoned (zeros)", Scores{}},
    };
    // Each case builds its own database and windows. They are destroyed in reverse order at the
    // end of the pass, the windows before the database they read.
    for (const auto& [name, scores] : cases) {
        SCOPED_TRACE(name);
        DatabaseFixture db;
        Insert(db, "Иванов И.И.", scores);
        ProgramWindows windows;
        windows.Show();
        ShowResults();
        EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(scores));
    }
    // The example in words: S1 6 takes Lowest 0, S2 9 takes Highest 1.
    Scores example = AtThresholds(0);
    // Literal text is compared here because the loop above takes its expectation from
    // ExpectedInterpretation, so a mistake in that helper needs a check of its own. Each scale
    // gives two lines, the description and then the conclusion, so the third scale's description
    // begins at the fifth line.
    example[0] = 6;
    example[1] = 9;
    EXPECT_TRUE(ExpectedInterpretation(example).startsWith(
        "Описание 0\r\nНизкий 0\r\nОписание 1\r\nВысокий 1\r\nОписание 2\r\n"));
}

TEST(ResultsView, TextFollowsTheGridByKeysByTabAndByMouse) {
    DatabaseFixture db;
    // The second and third records are at and above the thresholds, so both take the Highest texts
    // and read alike. Only the row and record number checks in expectRow tell them apart.
    const std::vector<Scores> records = {AtThresholds(-1), AtThresholds(0), AtThresholds(1),
                                         Scores{}};
    // The code points from 0x0410 on are А, Б, В and Г, so order by name and order of insertion
    // agree, and records[row] belongs to the grid row of the same number.
    for (size_t i = 0; i < records.size(); ++i)
        Insert(db, "Респондент" + QString(QChar(0x0410 + int(i))) + " А.А.", records[i]);
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    ASSERT_EQ(CurrentRow(), 0);
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(records[0]));

    // Checks that the grid, the query and the text agree on the current record. All three are
    // needed, since the grid could move while the query or the text stayed behind.
    const auto expectRow = [&](int row) {
        EXPECT_EQ(CurrentRow(), row);
        EXPECT_EQ(Form1->Query1->RecNo(), row + 1);
        EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(records[row]));
    };
    Press(Qt::Key_Down);
    expectRow(1);
    Press(Qt::Key_Down);
    expectRow(2);
    Press(Qt::Key_Up);
    expectRow(1);
    // With only four rows, one page reaches the last row from row 1, and PageUp below goes back
    // from there to the first.
    Press(Qt::Key_PageDown);
    expectRow(3);
    Press(Qt::Key_Down); // below the last row: no new record
    expectRow(3);
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 4);
    Press(Qt::Key_PageUp);
    expectRow(0);

    // Tab goes from cell to cell and past the last cell of a row to the next row.
    for (int column = 0; column < 21; ++column)
        Press(Qt::Key_Tab);
    // The selection starts in column 0, so 21 tabs reach column 21, the last of 22, with the row
    // unchanged. The next tab is the one that must move the record and rebuild the text.
    EXPECT_EQ(Form1->DBGrid1->SelectedIndex(), 21);
    expectRow(0);
    Press(Qt::Key_Tab);
    expectRow(1);
    EXPECT_TRUE(Form1->DBGrid1->hasFocus());

    // The click goes to the viewport, the child widget that receives a scroll area's mouse events,
    // at the centre of the cell in row 2, column 3.
    QTest::mouseClick(Form1->DBGrid1->viewport(), Qt::LeftButton, Qt::NoModifier,
                      Form1->DBGrid1->CellRect(2, 3).center());
    expectRow(2);
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

// While the view is hidden, moving Query1 builds nothing: a missing conclusion would
// otherwise be reported at once.
TEST(ResultsView, NothingIsRebuiltWhileHidden) {
    DatabaseFixture db;
    Insert(db, "Иванов И.И.", AtThresholds(0));
    Insert(db, "Петров П.П.", AtThresholds(-1));
    // Removed before the windows exist, so that a text built as early as the opening of Query1
    // would also show itself by a message.
    db.Exec("delete from Refs where Factor = 5");
    ProgramWindows windows; // opening Query1 raises its after-open event
    windows.Show();
    Form1->Query1->Last();
    Form1->Query1->First();
    EXPECT_TRUE(ShownBoxes().isEmpty());
    EXPECT_EQ(Form1->RichEdit1->Text(), "");
    // A reported missing conclusion also closes the window, so its staying open is a second sign
    // that nothing was built.
    EXPECT_TRUE(Form1->isVisible());
}

TEST(ResultsView, EmptyEmployerGivesEveryLowestText) {
    DatabaseFixture db;
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    EXPECT_TRUE(Form1->DBGrid1->Visible());
    EXPECT_EQ(Form1->DBGrid1->RowCount(), 0);
    // With no current record the scores count as zeros, so the view shows a full set of texts
    // rather than staying blank.
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(Scores{}));
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

TEST(ResultsView, NullScoresReadAsZero) {
    DatabaseFixture db;
    // The score columns are left out and stay null. The text must then equal that of a record with
    // 17 stored zeros.
    db.Exec("insert into Employer (FIO, Gender, Birthday, Status) values (?, 1, ?, ?)",
            {"Иванова И.И.", "1980-03-05", "врач"});
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(Scores{}));
}

TEST(ResultsView, MissingConclusionsAreReportedAndCloseTheWindow) {
    struct Case {
        std::vector<int> missing;
        int keptFrom; // the text keeps the scales after the last missing index
    };
    // The cases cover a scale in the middle, the first, two at once and the last. For {5, 9} two
    // messages come in that order and the text starts at scale 10. For {16} nothing is left.
    for (const Case& c : {Case{{5}, 6}, Case{{0}, 1}, Case{{5, 9}, 10}, Case{{16}, 17}}) {
        SCOPED_TRACE(c.missing.back());
        DatabaseFixture db;
        const Scores scores = AtThresholds(0);
        Insert(db, "Иванов И.И.", scores);
        QStringList expectedBoxes;
        for (int k : c.missing) {
            db.Exec("delete from Refs where Factor = ?", {k});
            expectedBoxes << "message [" + Application->Title() +
                                 "] База данных повреждена! Не найден вывод для фактора " +
                                 QString::number(k) + "!";
        }
        ProgramWindows windows;
        windows.Show();
        // Set up before the view is shown, because the window closes while ShowResults is still
        // running.
        CloseWatch closes(Form1);
        ShowResults();
        EXPECT_EQ(ShownBoxes(), expectedBoxes);
        const QStringList all = ExpectedInterpretation(scores).split("\r\n");
        // Two lines belong to each scale, so keptFrom 10 skips the first 20 lines and keptFrom 17
        // skips all 34, which leaves an empty text.
        EXPECT_EQ(Form1->RichEdit1->Text(), all.mid(2 * c.keptFrom).join("\r\n"));
        // At least one close, not exactly one: how many times the window is closed when two
        // conclusions are missing is left open.
        EXPECT_GE(closes.Closes(), 1);
        EXPECT_FALSE(Form1->isVisible());
    }
}

TEST(ResultsView, MissingDescriptionLeavesItsLineEmpty) {
    DatabaseFixture db;
    const Scores scores = AtThresholds(0);
    Insert(db, "Иванов И.И.", scores);
    // Unlike a missing conclusion, a missing description is not reported and does not close the
    // window. Its line must stay as an empty one, or the lines after it would move up.
    db.Exec("delete from Table2 where Factor = 3");
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    QStringList lines = ExpectedInterpretation(scores).split("\r\n");
    lines[6] = ""; // the seventh line: the description of index 3
    EXPECT_EQ(Form1->RichEdit1->Text(), lines.join("\r\n"));
    EXPECT_TRUE(ShownBoxes().isEmpty());
    EXPECT_TRUE(Form1->isVisible());
}

TEST(ResultsView, FirstOfTwoConclusionRowsCounts) {
    DatabaseFixture db;
    const Scores scores = AtThresholds(0);
    Insert(db, "Иванов И.И.", scores);
    // Lowest and Highest hold the same foreign word, so the second row would show in the text
    // whichever side of the threshold the score fell on.
    db.Exec("insert into Refs (Factor, Lowest, Highest) values (4, 'Другой', 'Другой')");
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(scores));
}

TEST(ResultsView, GridRefusesTypingAndInsert) {
    DatabaseFixture db;
    Insert(db, "Иванов И.И.", AtThresholds(0));
    Insert(db, "Петров П.П.", AtThresholds(1));
    // All columns are kept, so a change to any field of either record is noticed, not just one in
    // the cells typed into.
    const auto before = db.Rows("select * from Employer order by ID");
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    // One text column, the name, and one numeric column, the first score, since a grid may treat
    // typing differently by field type. The typed string has both letters and digits for the same
    // reason.
    for (int column : {0, 4}) {
        Form1->DBGrid1->SelectCell(0, column);
        TypeText(Form1->DBGrid1, "Абв12");
        Press(Qt::Key_F2);
        Press(Qt::Key_Return);
        QTest::mouseDClick(Form1->DBGrid1->viewport(), Qt::LeftButton, Qt::NoModifier,
                           Form1->DBGrid1->CellRect(0, column).center());
        // An editor opened inside the grid would take the focus, so the grid still holding it
        // means none of the keys or the double click started editing.
        EXPECT_EQ(QApplication::focusWidget(), Form1->DBGrid1) << "an editor opened";
        Press(Qt::Key_Insert);
    }
    // A pending insert or edit would show in the state before anything reached the database, so
    // the state is checked as well as the stored rows.
    EXPECT_EQ(Form1->Query1->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Form1->Query1->RecordCount(), 2);
    EXPECT_EQ(Form1->DBGrid1->RowCount(), 2);
    EXPECT_EQ(db.Rows("select * from Employer order by ID"), before);
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

TEST(ResultsView, DeleteAsksAndRemovesTheRespondentOnOk) {
    DatabaseFixture db;
    const std::vector<Scores> records = {AtThresholds(-1), AtThresholds(0), AtThresholds(1)};
    std::vector<qlonglong> ids;
    const QStringList names = {"Алексеев А.А.", "Борисов Б.Б.", "Васильев В.В."};
    for (int i = 0; i < 3; ++i)
        ids.push_back(Insert(db, names[i], records[i]));
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    Press(Qt::Key_Down);
    ASSERT_EQ(CurrentRow(), 1);

    // The answer is queued before the key is pressed, because the confirmation opens and is
    // answered while Press is still running.
    MessageBoxes::EnqueueAnswer(mrCancel);
    Press(Qt::Key_Delete);
    QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("confirmation [Confirm] ")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("Борисов Б.Б.")) << boxes[0].toStdString();
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 3);
    EXPECT_EQ(CurrentRow(), 1);
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(records[1]));

    MessageBoxes::EnqueueAnswer(mrOk);
    Press(Qt::Key_Delete);
    // ShownBoxes returns only what was shown since its previous call, hence one box again although
    // this is the second confirmation.
    boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("Борисов Б.Б."));
    std::vector<QVariantList> left = db.Rows("select ID from Employer order by ID");
    EXPECT_EQ(left, std::vector<QVariantList>({{ids[0]}, {ids[2]}}));
    // On to the next row, with its text.
    EXPECT_EQ(Form1->Query1->FieldByName("FIO")->AsString(), "Васильев В.В.");
    // The row number stays 1 while the record under it changes: Васильев moves up from row 2 into
    // the place of the deleted one.
    EXPECT_EQ(CurrentRow(), 1);
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(records[2]));
    EXPECT_EQ(Form1->DBGrid1->RowCount(), 2);

    // The last row gone, the new last one is current.
    MessageBoxes::EnqueueAnswer(mrOk);
    Press(Qt::Key_Delete);
    EXPECT_EQ(ShownBoxes().size(), 1);
    EXPECT_EQ(db.Rows("select ID from Employer"), std::vector<QVariantList>({{ids[0]}}));
    EXPECT_EQ(Form1->Query1->FieldByName("FIO")->AsString(), "Алексеев А.А.");
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(records[0]));

    // The last respondent gone: nothing left to ask about.
    MessageBoxes::EnqueueAnswer(mrOk);
    Press(Qt::Key_Delete);
    EXPECT_EQ(ShownBoxes().size(), 1);
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 0);
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(Scores{}));
    Press(Qt::Key_Delete);
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

// A respondent goes with the runs and answers of its record, and the others' stay; a
// deletion the database refuses deletes nothing.
TEST(ResultsView, DeletingARespondentDeletesItsRunsAndAnswers) {
    DatabaseFixture db;
    const qlonglong first = Insert(db, "Алексеев А.А.", AtThresholds(0));
    const qlonglong second = Insert(db, "Борисов Б.Б.", AtThresholds(1));
    db.InsertRun(first, "2026-12-01T10:00:00+03:00");
    // This run starts later than the one above and is finished, so the first record shows its
    // texts and not the line for an unfinished test.
    db.InsertRun(first, "2026-12-01T11:00:00+03:00", "2026-12-01T11:20:00+03:00", {1, 2, 3});
    // The answers are numbered from question 1, so {3, 2} is stored as choice 3 for question 1 and
    // choice 2 for question 2, as the last check reads them back.
    const qlonglong kept =
        db.InsertRun(second, "2026-12-02T10:00:00+03:00", "2026-12-02T10:20:00+03:00", {3, 2});
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    ASSERT_EQ(CurrentRow(), 0);

    // Refuses the deletion of the respondent only. Runs and answers taken off before that point
    // must come back, so the counts below stay at 3 runs and 3 + 2 = 5 answers. The raise function
    // is SQLite's, so this test keeps to the fixture's default engine.
    db.Exec("create trigger refuse before delete on Employer begin "
            "select raise(abort, 'нет прав'); end");
    MessageBoxes::EnqueueAnswer(mrOk);
    Press(Qt::Key_Delete);
    const QStringList boxes = ShownBoxes();
    // The confirmation comes first and the database's refusal second, so the error is looked for
    // at index 1.
    ASSERT_EQ(boxes.size(), 2) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes[1].startsWith("error ")) << boxes[1].toStdString();
    EXPECT_EQ(db.Value("select count(*) from Runs").toInt(), 3);
    EXPECT_EQ(db.Value("select count(*) from Answers").toInt(), 5);
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 2);
    // The text read once the deletion is over is the one of the record still current.
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(AtThresholds(0)));

    // With the trigger gone the same key on the same record must succeed, which also shows that
    // the refused attempt left the connection usable.
    db.Exec("drop trigger refuse");
    MessageBoxes::EnqueueAnswer(mrOk);
    Press(Qt::Key_Delete);
    EXPECT_EQ(ShownBoxes().size(), 1);
    EXPECT_EQ(db.Rows("select ID from Employer"), std::vector<QVariantList>({{second}}));
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(AtThresholds(1)));
    EXPECT_EQ(db.Rows("select ID from Runs"), std::vector<QVariantList>({{kept}}));
    EXPECT_EQ(db.Rows("select Run, Question, Choice from Answers order by Question"),
              std::vector<QVariantList>({{kept, 1, 3}, {kept, 2, 2}}));
}

namespace {

// Runs each test below once per database engine; the engine comes from GetParam and is handed to
// the fixture.
class ResultsOnEngines : public EngineTest {};

// Compared with the entire text of the view, so no description or conclusion may stand beside it.
const QString UnfinishedLine = "Тестирование не завершено: толкование не составляется.";

} // namespace

// A record whose latest run never finished holds the zeros of its start, not a profile: the
// view says so in one line instead of the texts, and follows the grid as the texts do. A
// record stored before runs were recorded keeps its texts.
TEST_P(ResultsOnEngines, AnUnfinishedLatestTestShowsOneLineInsteadOfTheTexts) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
    Insert(db, "Алексеев А.А.", AtThresholds(1)); // stored before runs were recorded
    const qlonglong abandoned = Insert(db, "Борисов Б.Б.", Scores{});
    const qlonglong finishedLast = Insert(db, "Васильев В.В.", AtThresholds(0));
    const qlonglong startedLast = Insert(db, "Григорьев Г.Г.", AtThresholds(-1));
    // Together the four records cover no run, only an unfinished one, an unfinished run followed
    // by a finished one, and the reverse. The last run alone decides: the fourth record has a
    // finished run at 13:00 but shows the line because of the one started at 14:00.
    db.InsertRun(abandoned, "2026-12-01T10:00:00+03:00");
    db.InsertRun(finishedLast, "2026-12-01T11:00:00+03:00");
    db.InsertRun(finishedLast, "2026-12-01T12:00:00+03:00", "2026-12-01T12:20:00+03:00");
    db.InsertRun(startedLast, "2026-12-01T13:00:00+03:00", "2026-12-01T13:20:00+03:00");
    db.InsertRun(startedLast, "2026-12-01T14:00:00+03:00");
    const std::vector<QString> expected = {ExpectedInterpretation(AtThresholds(1)),
                                           UnfinishedLine,
                                           ExpectedInterpretation(AtThresholds(0)),
                                           UnfinishedLine};
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        if (row > 0)
            Press(Qt::Key_Down);
        ASSERT_EQ(CurrentRow(), row);
        EXPECT_EQ(Form1->RichEdit1->Text(), expected[row]);
    }
    // Goes from a record with the single line back to one with texts, so the line must not linger.
    Press(Qt::Key_PageUp);
    ASSERT_EQ(CurrentRow(), 0);
    EXPECT_EQ(Form1->RichEdit1->Text(), expected[0]);
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

// The scales' texts are kept between the records shown while nobody changes Table2; another
// connection's change shows at the next move, as does one of a scale's removal.
TEST_P(ResultsOnEngines, TextsChangedByAnotherConnectionShowAtTheNextMove) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
    Insert(db, "Алексеев А.А.", AtThresholds(0));
    Insert(db, "Борисов Б.Б.", AtThresholds(-1));
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    ASSERT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(AtThresholds(0)));
    ASSERT_NE(Form1->Database1->Connection(), nullptr);
    // Without a change mark this test would prove little: texts read afresh on each move would
    // show the changes below even if kept texts were never dropped.
    ASSERT_FALSE(Form1->Database1->Connection()->ChangeMark("Table2").isEmpty())
        << "the texts are kept between moves on both engines";
    Press(Qt::Key_Down);
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(AtThresholds(-1)));

    db.Exec("update Table2 set Description = 'Новое описание' where Factor = 2");
    // Returns to a record whose texts were already shown, so a stale copy would bring back the old
    // description.
    Press(Qt::Key_Up);
    QStringList lines = ExpectedInterpretation(AtThresholds(0)).split("\r\n");
    lines[4] = "Новое описание"; // the fifth line: the description of index 2
    EXPECT_EQ(Form1->RichEdit1->Text(), lines.join("\r\n"));

    db.Exec("delete from Table2 where Factor = 2");
    Press(Qt::Key_Down);
    lines = ExpectedInterpretation(AtThresholds(-1)).split("\r\n");
    lines[4] = "";
    EXPECT_EQ(Form1->RichEdit1->Text(), lines.join("\r\n"));
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

// The test the user abandons in the window shows the line at once in the results.
TEST_P(ResultsOnEngines, ATestAbandonedInTheWindowShowsTheLine) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
    ProgramWindows windows;
    windows.Show();
    ASSERT_TRUE(StartRun());
    Press(Qt::Key_Return);
    // One answer for the one confirmation that Button2 raises. Reading the boxes below also
    // empties the list, so the last check covers only the showing of the results.
    MessageBoxes::EnqueueAnswer(mrOk);
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    ASSERT_EQ(ShownBoxes().size(), 1);
    // The helper requires the menu command to be enabled, so abandoning the test must also have
    // made the results reachable again.
    ShowResults();
    EXPECT_EQ(Form1->RichEdit1->Text(), UnfinishedLine);
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

// A database made before runs were recorded has no Runs: every record keeps its texts.
TEST_P(ResultsOnEngines, WithoutTheRunTablesEveryRecordKeepsItsTexts) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
    db.DropRunTables();
    // The zeros look like those of an abandoned test, but with no runs to tell the two apart they
    // are interpreted as ordinary scores.
    Insert(db, "Алексеев А.А.", Scores{});
    Insert(db, "Борисов Б.Б.", AtThresholds(0));
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(Scores{}));
    Press(Qt::Key_Down);
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(AtThresholds(0)));
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

// A run whose start cannot be read (a file holds any text there) is reported on the move to
// its record, whose text stays empty rather than another's; the other records go on as ever.
TEST(ResultsView, ARunThatCannotBeReadIsReportedOnItsRecord) {
    DatabaseFixture db;
    Insert(db, "Алексеев А.А.", AtThresholds(0));
    // Placed second, so that the view opens on a good record and the report can only come from the
    // move.
    const qlonglong broken = Insert(db, "Борисов Б.Б.", AtThresholds(1));
    const qlonglong run = db.InsertRun(broken, "вчера");
    ProgramWindows windows;
    windows.Show();
    ShowResults();
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(AtThresholds(0)));
    Press(Qt::Key_Down);
    ASSERT_EQ(CurrentRow(), 1);
    // Takes the boxes themselves instead of their one-line form, so that kind and wording are
    // compared separately. The number in the message is the ID of the run, not of the respondent.
    const std::vector<TShownBox> boxes = MessageBoxes::TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TBoxKind::Error);
    EXPECT_EQ(boxes[0].text, QString("В таблице Runs у записи тестирования %1 время начала "
                                     "«вчера» не дата и время.")
                                 .arg(run));
    EXPECT_EQ(Form1->RichEdit1->Text(), "");
    // Moving away must restore the first record's texts without repeating the report, which the
    // empty list of boxes confirms.
    Press(Qt::Key_Up);
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(AtThresholds(0)));
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

// GoogleTest runs no TEST_P body without an instantiation of its suite. This one covers the whole
// fixture, so a further TEST_P on it needs no line of its own.
INSTANTIATE_FOR_ENGINES(ResultsOnEngines);
