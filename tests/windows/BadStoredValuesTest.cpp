// One bad value stored in Employer (a text where a number, a date or a truth value belongs, a
// number beyond 16 bits, a date the program cannot read): the fault is reported once, naming
// the query, the field and the record, the cell shows empty and marked, and the program goes
// on working and closes as always, also right after a finished run. On both engines where
// the engine can hold such a value.
#include "tests/windows/MainWindowHarness.h"

#include <QMessageBox>
#include <QScopeGuard>

namespace {

struct BadValue {
    TEngine Engine;
    const char* Field;
    const char* Sql;  // the stored value, as SQL
    int Column;       // in the grid
    const char* Said; // what the box says of it
};
inline void PrintTo(const BadValue& bad, std::ostream* os) {
    *os << EngineName(bad.Engine) << " " << bad.Field << " = " << bad.Sql;
}

bool IsScore(const BadValue& bad) {
    return QString(bad.Field) == "S1";
}

// PostgreSQL keeps its columns' types, so only a date beyond the program's reach gets in.
const BadValue BadValues[] = {
    {TEngine::Sqlite, "Birthday", "'вчера'", 2, "«вчера» вместо даты"},
    {TEngine::Sqlite, "S1", "'много'", 4, "вместо числа текст «много»"},
    {TEngine::Sqlite, "S1", "70000", 4, "число 70000 в базе данных не помещается"},
    {TEngine::Sqlite, "Gender", "'да'", 1, "«да»"},
    {TEngine::Postgres, "Birthday", "'infinity'", 2, "«infinity» вместо даты"},
};

std::string CaseName(const ::testing::TestParamInfo<BadValue>& info) {
    return std::string(EngineName(info.param.Engine)) + "_" + info.param.Field + "_" +
           std::to_string(info.index);
}

class BadStoredValue : public ::testing::TestWithParam<BadValue> {
protected:
    void SetUp() override {
        if (GetParam().Engine == TEngine::Postgres)
            SKIP_WITHOUT_POSTGRES();
        db_ = std::make_unique<DatabaseFixture>(DatabaseFixture::Content::Generated,
                                                GetParam().Engine);
        for (const char* name : {"Антонов А.А.", "Борисов Б.Б.", "Власов В.В."})
            ids_.push_back(db_->InsertRespondent({name, false, QDate(1980, 3, 5), "инженер"}));
    }
    void TearDown() override {
        windows_.reset();
        db_.reset();
    }

    // Stores the bad value in the record of the given row (counted from 0).
    void Spoil(int row) {
        db_->Exec(QString("update Employer set %1 = %2 where ID = ?")
                      .arg(GetParam().Field, GetParam().Sql),
                  {ids_.at(row)});
    }
    void OpenProgram() {
        windows_ = std::make_unique<ProgramWindows>();
        windows_->Show();
    }
    const DatabaseFixture& Db() const { return *db_; }

private:
    std::unique_ptr<DatabaseFixture> db_;
    std::vector<qlonglong> ids_;
    std::unique_ptr<ProgramWindows> windows_;
};

// Paints the grid as the screen would after each box goes away, a few times over, letting
// the reports that painting leaves for later come up in between.
void PaintGridRepeatedly() {
    for (int i = 0; i < 5; ++i) {
        Form1->DBGrid1->grab();
        QApplication::processEvents();
    }
}

// The boxes shown so far are exactly one error box that names the record and the fault.
void ExpectOneReport(int record, const BadValue& bad) {
    const std::vector<TShownBox> boxes = MessageBoxes::TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TBoxKind::Error);
    const QString prefix =
        QString("Запрос Query1, поле %1, запись %2: ").arg(bad.Field).arg(record);
    EXPECT_TRUE(boxes[0].text.startsWith(prefix)) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8(bad.Said))) << boxes[0].text.toStdString();
}

void ExpectCellMarked(int row, const BadValue& bad) {
    TDBGrid* grid = Form1->DBGrid1;
    EXPECT_EQ(grid->CellText(row, bad.Column), "");
    EXPECT_TRUE(grid->CellFault(row, bad.Column).contains(QString::fromUtf8(bad.Said)))
        << "the cell is marked, with the reason as its tool tip";
    // The rest of the record shows.
    EXPECT_NE(grid->CellText(row, 0), "");
}

// Alt+F4 still closes the main window, which ends the program.
void ExpectClosesWithAltF4() {
    ASSERT_TRUE(Form1->isVisible());
    Press(Qt::Key_F4, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_FALSE(Form1->isVisible()) << "the main window did not close";
    if (Form1->isVisible())
        Form1->Close();
}

TEST_P(BadStoredValue, ReportedOnceAndTheProgramStaysUsable) {
    const BadValue& bad = GetParam();
    Spoil(1);
    OpenProgram();
    ASSERT_TRUE(Form1->N4->Enabled());
    Form1->N4->Click();
    PaintGridRepeatedly();
    ExpectOneReport(2, bad);
    ExpectCellMarked(1, bad);
    EXPECT_EQ(Form1->DBGrid1->CellFault(0, bad.Column), "");

    // Moving through the records by keys. On the bad record the interpretation is that
    // record's, or, when its scores cannot be read, none (never the one shown before) and
    // the move reports why.
    Form1->DBGrid1->setFocus();
    Press(Qt::Key_Down);
    PaintGridRepeatedly();
    EXPECT_EQ(Form1->Query1->RecNo(), 2);
    if (IsScore(bad)) {
        EXPECT_EQ(Form1->RichEdit1->Text(), "");
        ExpectOneReport(2, bad);
    } else {
        EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation({}));
        EXPECT_EQ(ShownBoxes(), QStringList());
    }
    Press(Qt::Key_Down);
    PaintGridRepeatedly();
    EXPECT_EQ(Form1->Query1->RecNo(), 3);
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation({}));
    EXPECT_EQ(MessageBoxes::TakeShown().size(), 0u) << "nothing more comes up by itself";
    ExpectClosesWithAltF4();
}

// On the first record: the query still opens, and the record the view opens on is reported
// without hiding the others.
TEST_P(BadStoredValue, OnTheFirstRecordTheResultsStillOpen) {
    const BadValue& bad = GetParam();
    Spoil(0);
    OpenProgram();
    EXPECT_EQ(ShownBoxes(), QStringList()) << "the program starts quietly";
    ASSERT_TRUE(Form1->Query1->Active());
    EXPECT_EQ(Form1->Query1->RecordCount(), 3);
    Form1->N4->Action()->trigger(); // as the menu does: a failure shows in the error box
    PaintGridRepeatedly();
    // Once, whether the grid or the interpretation meets it first.
    ExpectOneReport(1, bad);
    ExpectCellMarked(0, bad);
    EXPECT_EQ(Form1->DBGrid1->CellText(1, 0), "Борисов Б.Б.");
    Form1->DBGrid1->setFocus();
    Press(Qt::Key_Down);
    EXPECT_EQ(Form1->Query1->RecNo(), 2);
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation({}));
    EXPECT_EQ(ShownBoxes(), QStringList());
    ExpectClosesWithAltF4();
}

// A finished run opens the results on its own record, with the bad one among the others.
TEST_P(BadStoredValue, AfterAFinishedRunReportedOnce) {
    const BadValue& bad = GetParam();
    Spoil(1);
    OpenProgram();
    ASSERT_TRUE(StartRun());
    while (Form1->N1->Tag() != 0 && Form1->isVisible()) {
        const int question = Form1->N1->Tag();
        AnswerByKeys(0);
        ASSERT_NE(Form1->N1->Tag(), question) << "question " << question << " was not taken";
    }
    ASSERT_TRUE(Form1->DBGrid1->Visible());
    EXPECT_EQ(Form1->Query1->RecNo(), 4);
    PaintGridRepeatedly();
    ExpectOneReport(2, bad);
    ExpectCellMarked(1, bad);
    EXPECT_EQ(Db().Value("select count(*) from Employer").toInt(), 4);
    ExpectClosesWithAltF4();
}

INSTANTIATE_TEST_SUITE_P(Values, BadStoredValue, ::testing::ValuesIn(BadValues), CaseName);

// The real error box, with its own loop: Esc closes it, it stays closed while the grid is
// painted again, and the main window then closes with Alt+F4. One box, also when the view
// opens on the bad record, which both the grid and the interpretation read.
TEST(BadStoredValueOnScreen, TheRealBoxClosesWithEscAndStaysClosed) {
    for (int spoiled : {1, 2}) {
        SCOPED_TRACE(spoiled);
        DatabaseFixture db;
        const qlonglong first =
            db.InsertRespondent({"Антонов А.А.", false, QDate(1980, 3, 5), "врач"});
        const qlonglong second =
            db.InsertRespondent({"Борисов Б.Б.", false, QDate(1980, 3, 5), "врач"});
        db.Exec("update Employer set S2 = 'много' where ID = ?", {spoiled == 1 ? first : second});
        // Answers every box that comes up with Esc, and counts them; never leaves one
        // waiting, also while the windows are destroyed.
        auto boxes = std::make_shared<QStringList>();
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [boxes] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                *boxes << box->text();
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        closer.start(20);
        {
            ProgramWindows windows;
            windows.Show();
            MessageBoxes::SetHeadless(false);
            const auto restore = qScopeGuard([] { MessageBoxes::SetHeadless(true); });
            Form1->N4->Action()->trigger();
            for (int i = 0; i < 10; ++i) {
                Form1->DBGrid1->viewport()->repaint();
                QTest::qWait(30);
            }
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            Activate(Form1);
            ExpectClosesWithAltF4();
            QTest::qWait(50);
        }
        ASSERT_EQ(boxes->size(), 1) << boxes->join('\n').toStdString();
        EXPECT_TRUE(boxes->at(0).startsWith(
            QString("Запрос Query1, поле S2, запись %1: ").arg(spoiled)))
            << boxes->at(0).toStdString();
    }
}

} // namespace
