// Dates of birth on the main window, whatever the machine's time zone: a respondent born on a
// day whose local midnight the clocks skipped is tested, stored with that date and shown with
// it in the results, like anyone else. CTest runs this file once per time zone (see
// tests/CMakeLists.txt), on both engines.
#include "tests/windows/MainWindowHarness.h"

namespace {

// Days without a local midnight somewhere (Moscow 1981-1984 and 1930, Brazil in October),
// and an ordinary day.
struct BirthCase {
    int Day, Month, Year;
    const char* Stored;
    const char* Shown;
};
const BirthCase Cases[] = {
    {1, 4, 1981, "1981-04-01", "01.04.1981"},  {1, 4, 1984, "1984-04-01", "01.04.1984"},
    {21, 6, 1930, "1930-06-21", "21.06.1930"}, {8, 10, 2000, "2000-10-08", "08.10.2000"},
    {5, 3, 1980, "1980-03-05", "05.03.1980"},
};

const int BirthdayColumn = 2;

class BirthDates : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        db_ = std::make_unique<DatabaseFixture>(DatabaseFixture::Content::Generated, GetParam());
    }
    void TearDown() override {
        windows_.reset();
        db_.reset();
    }
    const DatabaseFixture& Db() const { return *db_; }
    void OpenProgram() {
        windows_ = std::make_unique<ProgramWindows>();
        windows_->Show();
    }

private:
    std::unique_ptr<DatabaseFixture> db_;
    std::unique_ptr<ProgramWindows> windows_;
};

QString GridCell(int row, int column) {
    return Form1->DBGrid1->CellText(row, column);
}

TEST_P(BirthDates, RunStartsStoresTheDateAndTheResultsShowIt) {
    OpenProgram();
    // Each respondent's run starts on its own record; all but the last are abandoned.
    for (const BirthCase& c : Cases) {
        SCOPED_TRACE(c.Stored);
        ASSERT_TRUE(StartRun({"Петров П.П.", 0, c.Day, c.Month, c.Year, "инженер"}));
        EXPECT_EQ(Form1->N1->Tag(), 1);
        EXPECT_EQ(Form1->Label2->Caption(), "Петров П.П.");
        EXPECT_TRUE(AllVisible(QuestionControls(), true));
        EXPECT_EQ(ShownBoxes(), QStringList());
        EXPECT_EQ(Db().Value("select Birthday from Employer where ID = (select max(ID) from "
                             "Employer)")
                      .toString(),
                  c.Stored);
        if (&c != &Cases[std::size(Cases) - 1]) {
            MessageBoxes::EnqueueAnswer(mrOk);
            QTest::mouseClick(Form1->Button2, Qt::LeftButton);
            EXPECT_EQ(ShownBoxes().size(), 1);
        }
    }
    // The last one answers every question: the scores land in its own record.
    while (Form1->N1->Tag() != 0 && Form1->isVisible()) {
        const int question = Form1->N1->Tag();
        AnswerByKeys(2);
        ASSERT_NE(Form1->N1->Tag(), question) << "question " << question << " was not taken";
    }
    EXPECT_EQ(ShownBoxes(), QStringList());
    EXPECT_NE(
        Db().Value("select Balls from Employer where ID = (select max(ID) from Employer)").toInt(),
        0);
    ASSERT_TRUE(Form1->DBGrid1->Visible());
    ASSERT_EQ(Form1->DBGrid1->RowCount(), int(std::size(Cases)));
    for (int row = 0; row < int(std::size(Cases)); ++row)
        EXPECT_EQ(GridCell(row, BirthdayColumn), Cases[row].Shown);
    EXPECT_EQ(ShownBoxes(), QStringList());
}

// Respondents stored earlier, by this program or another, show their dates.
TEST_P(BirthDates, StoredDatesShowInTheGrid) {
    for (const BirthCase& c : Cases)
        Db().InsertRespondent({"Иванов И.И.", false, QDate(c.Year, c.Month, c.Day), "врач"});
    OpenProgram();
    ASSERT_TRUE(Form1->N4->Enabled());
    Form1->N4->Click();
    ASSERT_EQ(Form1->DBGrid1->RowCount(), int(std::size(Cases)));
    for (int row = 0; row < int(std::size(Cases)); ++row)
        EXPECT_EQ(GridCell(row, BirthdayColumn), Cases[row].Shown);
    EXPECT_EQ(ShownBoxes(), QStringList());
}

INSTANTIATE_FOR_ENGINES(BirthDates);

} // namespace
