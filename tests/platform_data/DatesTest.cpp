// Dates of birth through a date field, whatever the machine's time zone: days whose local
// midnight the clocks skipped are stored, read back, shown and found like any other day.
// CTest runs this file once per time zone (see tests/CMakeLists.txt).

#include "DataFixture.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

// Days without a local midnight somewhere: Moscow's summer time of 1981-1984 began at 0:00 on
// 1 April, its decree time on 21 June 1930; Brazil's summer time began at 0:00 on 8 October
// 2000 and 4 November 2018. The last two are ordinary days everywhere.
struct DateCase {
    QDate Date;
    const char* Stored;
    const char* Shown;
};
const DateCase Cases[] = {
    {QDate(1981, 4, 1), "1981-04-01", "01.04.1981"},
    {QDate(1984, 4, 1), "1984-04-01", "01.04.1984"},
    {QDate(1930, 6, 21), "1930-06-21", "21.06.1930"},
    {QDate(2000, 10, 8), "2000-10-08", "08.10.2000"},
    {QDate(2018, 11, 4), "2018-11-04", "04.11.2018"},
    {QDate(1980, 4, 30), "1980-04-30", "30.04.1980"},
    {QDate(2024, 2, 29), "2024-02-29", "29.02.2024"},
};

class DatesTest : public EmployerFixture {
protected:
    // The column as the engine keeps it, in stored order.
    std::vector<QString> StoredBirthdays() {
        const TDriverResult result =
            Sql(OnPostgres() ? "SELECT Birthday::text FROM Employer ORDER BY ID"
                             : "SELECT Birthday FROM Employer ORDER BY ID");
        std::vector<QString> texts;
        for (const auto& row : result.Rows)
            texts.push_back(row.at(0).toString());
        return texts;
    }
    // Every case's date as stored, in the order of the cases.
    static std::vector<QString> CaseTexts() {
        std::vector<QString> texts;
        for (const DateCase& c : Cases)
            texts.push_back(c.Stored);
        return texts;
    }
    // The cases stored as another program writes them: ISO text, FIO the same text.
    void StoreAsText() {
        for (const DateCase& c : Cases)
            Admin().Execute("INSERT INTO Employer (FIO, Birthday) VALUES (?, ?)",
                            {c.Stored, QString(c.Stored)});
    }
};

// The zone of this run really is the one CTest set, and it has the skipped midnights the
// cases are about; otherwise the suite would prove nothing there.
TEST(TimeZoneOfTheRun, SkippedMidnightsAreThereWhereExpected) {
    const QByteArray zone = qgetenv("TZ");
    const auto localMidnight = [](const QDate& date) { return QDateTime(date, QTime(0, 0)); };
    if (zone == "Europe/Moscow") {
        EXPECT_FALSE(localMidnight(QDate(1981, 4, 1)).isValid());
        EXPECT_FALSE(localMidnight(QDate(1930, 6, 21)).isValid());
    } else if (zone == "America/Sao_Paulo") {
        EXPECT_FALSE(localMidnight(QDate(2000, 10, 8)).isValid());
    } else if (zone == "UTC") {
        for (const DateCase& c : Cases)
            EXPECT_TRUE(localMidnight(c.Date).isValid()) << c.Stored;
    }
}

TEST_P(DatesTest, WrittenAsADateStoredReadShownAndFound) {
    TQuery* query = MakeQuery1();
    query->Open();
    for (const DateCase& c : Cases) {
        query->Append();
        query->FieldByName("FIO")->SetAsString(c.Stored);
        query->FieldByName("Birthday")->SetAsDate(c.Date);
        query->Post();
    }
    EXPECT_EQ(StoredBirthdays(), CaseTexts());

    query->Close();
    query->Open();
    for (const DateCase& c : Cases) {
        SCOPED_TRACE(c.Stored);
        ASSERT_TRUE(query->Locate("Birthday", c.Date));
        EXPECT_EQ(query->FieldByName("FIO")->AsString(), c.Stored);
        TField* birthday = query->FieldByName("Birthday");
        EXPECT_EQ(birthday->AsDate(), c.Date);
        EXPECT_EQ(birthday->AsDateTime().date(), c.Date);
        EXPECT_EQ(birthday->AsDateTime().time(), QTime(0, 0));
        EXPECT_EQ(birthday->DisplayText(), c.Shown);
        EXPECT_EQ(query->DisplayTextAt(query->RecNo(), birthday), c.Shown);
        // The way a run finds its record again: by all its values at once.
        ASSERT_TRUE(query->Locate("FIO;Birthday", QVariantList{c.Stored, c.Date}));
    }
}

TEST_P(DatesTest, DatesStoredByOthersReadBack) {
    StoreAsText();
    TQuery* query = MakeQuery1();
    query->Open();
    for (const DateCase& c : Cases) {
        SCOPED_TRACE(c.Stored);
        EXPECT_EQ(query->FieldByName("Birthday")->AsDate(), c.Date);
        EXPECT_EQ(query->FieldByName("Birthday")->DisplayText(), c.Shown);
        query->Next();
    }
}

// A local midnight the clocks skipped is no date at all: it is refused, never stored as an
// empty value. Where that midnight exists, it is the day it names.
TEST_P(DatesTest, LocalMidnightIsRefusedWhereItDoesNotExist) {
    TQuery* query = MakeQuery1();
    query->Open();
    for (const DateCase& c : Cases) {
        SCOPED_TRACE(c.Stored);
        const QDateTime local(c.Date, QTime(0, 0));
        query->Append();
        query->FieldByName("FIO")->SetAsString(c.Stored);
        if (local.isValid()) {
            query->FieldByName("Birthday")->SetAsDateTime(local);
        } else {
            query->FieldByName("Birthday")->SetAsDate(c.Date);
            EXPECT_THROW(query->FieldByName("Birthday")->SetAsDateTime(local), EDatabaseError);
        }
        EXPECT_EQ(query->FieldByName("Birthday")->AsDate(), c.Date);
        query->Post();
    }
    EXPECT_EQ(StoredBirthdays(), CaseTexts());
    query->Append();
    query->FieldByName("Birthday")->SetAsDate(QDate(1981, 4, 1));
    query->FieldByName("Birthday")->SetAsDateTime(QDateTime());
    EXPECT_TRUE(query->FieldByName("Birthday")->IsNull()) << "a null date still clears";
    query->Cancel();
}

// A parameter with a date goes to the engine as that date.
TEST_P(DatesTest, DateParameterSelectsThatDay) {
    StoreAsText();
    TQuery* query = MakeQuery("QueryDay", {"select FIO from Employer", "where Birthday = :Day"});
    for (const DateCase& c : Cases) {
        SCOPED_TRACE(c.Stored);
        query->Close();
        query->ParamByName("Day")->SetValue(c.Date);
        query->Open();
        ASSERT_EQ(query->RecordCount(), 1);
        EXPECT_EQ(query->FieldByName("FIO")->AsString(), c.Stored);
    }
}

INSTANTIATE_FOR_ENGINES(DatesTest);

} // namespace
