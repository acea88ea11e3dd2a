// Reading and writing through fields: nulls and "no record", widths in characters, the
// 16-bit range, how dates and booleans are stored, the display format, calculated fields
// and the events of moving.

#include "DataFixture.h"

#include "platform/data/FieldValues.h"

namespace {

// Sends values through fields in both directions and compares what the field shows with what the
// database holds. The fixture has already made an empty Employer and connected the program; tests
// that need rows insert them through Admin() before opening the query, and look at stored results
// with plain SQL on that second connection. Writing goes through Append or Edit, the field's
// setters and Post. Handlers set on the query count or list their calls, which shows when records
// are calculated and when a move counts as one. Values only SQLite can hold have a suite of their
// own.
class FieldValuesTest : public EmployerFixture {};

TEST_P(FieldValuesTest, EmptyResultReadsZeroEmptyAndFalse) {
    TQuery* query = MakeQuery1();
    query->Open();
    EXPECT_TRUE(query->IsEmpty());
    EXPECT_EQ(query->RecordCount(), 0);
    // Records are numbered from 1, so 0 stands for "no record"; Bof and Eof are both true then.
    EXPECT_EQ(query->RecNo(), 0);
    EXPECT_TRUE(query->Bof());
    EXPECT_TRUE(query->Eof());
    EXPECT_EQ(query->FieldByName("S1")->AsInteger(), 0);
    EXPECT_TRUE(query->FieldByName("S1")->IsNull());
    EXPECT_EQ(query->FieldByName("FIO")->AsString(), "");
    EXPECT_FALSE(query->FieldByName("Gender")->AsBoolean());
    // A missing date reads as an invalid QDateTime, which shows as empty text.
    EXPECT_FALSE(query->FieldByName("Birthday")->AsDateTime().isValid());
    EXPECT_EQ(query->FieldByName("Birthday")->DisplayText(), "");
}

TEST_P(FieldValuesTest, NullFieldsOfARecordReadZeroEmptyAndFalse) {
    Admin().Execute("INSERT INTO Employer (FIO) VALUES (NULL)");
    TQuery* query = MakeQuery1();
    query->Open();
    ASSERT_EQ(query->RecordCount(), 1);
    // ID is the one column with a value here, and MakeQuery1 does not declare it, so all 22 fields
    // the query exposes must be null.
    for (TField* field : query->Fields()) {
        EXPECT_TRUE(field->IsNull()) << field->FieldName().toStdString();
        EXPECT_EQ(field->AsInteger(), 0);
        EXPECT_EQ(field->AsString(), "");
        EXPECT_FALSE(field->AsBoolean());
    }
}

TEST_P(FieldValuesTest, StoredValuesTakeTheDatabaseForms) {
    TQuery* query = MakeQuery1();
    query->Open();
    query->Append();
    // 61 Cyrillic letters: 122 bytes of UTF-8, cut to 60 characters.
    const QString name = QString(58, QChar(0x0416)) + "ИЯ" + "Ё";
    // 58 letters, then "ИЯ", then "Ё" make 61. The cut to 60 drops just the "Ё", and the 60
    // letters left take 120 bytes, as the lengths below confirm.
    ASSERT_EQ(name.size(), 61);
    query->FieldByName("FIO")->SetAsString(name);
    query->FieldByName("Gender")->SetAsBoolean(true);
    query->FieldByName("Birthday")->SetAsDateTime(QDateTime(QDate(1980, 4, 30), QTime(0, 0)));
    query->FieldByName("Status")->SetAsString("инженер");
    // Gives S1 the value 1 - 9 = -8 and S17 the value 17 - 9 = 8, so both signs are stored.
    for (int i = 1; i <= 17; ++i)
        query->FieldByName(QString("S%1").arg(i))->SetAsInteger(i - 9);
    // The highest value a SMALLINT holds.
    query->FieldByName("Balls")->SetAsInteger(32767);
    query->Post();

    // SQLite keeps a date as text and a boolean as an integer; PostgreSQL in its own types.
    const TDriverResult stored =
        Sql(OnPostgres() ? "SELECT FIO, Gender, Birthday, Status, S1, S17, Balls, "
                           "pg_typeof(Birthday)::text, pg_typeof(Gender)::text, "
                           "char_length(FIO), octet_length(FIO) FROM Employer"
                         : "SELECT FIO, Gender, Birthday, Status, S1, S17, Balls, "
                           "typeof(Birthday), typeof(Gender), length(FIO), length(CAST(FIO AS "
                           "BLOB)) FROM Employer");
    ASSERT_EQ(stored.Rows.size(), 1u);
    // One list serves both engines: the driver's result has 1 for true and 1980-04-30 for the date
    // on either of them. Only the names of the column types differ.
    const std::vector<QVariant> expected = {name.left(60),
                                            qlonglong(1),
                                            "1980-04-30",
                                            "инженер",
                                            qlonglong(-8),
                                            qlonglong(8),
                                            qlonglong(32767),
                                            OnPostgres() ? "date" : "text",
                                            OnPostgres() ? "boolean" : "integer",
                                            qlonglong(60),
                                            qlonglong(120)};
    EXPECT_EQ(stored.Rows[0], expected);

    // And read back the same through the fields.
    EXPECT_EQ(query->FieldByName("FIO")->AsString(), name.left(60));
    // No reopening is needed: after Post the query still stands on the record it has just stored.
    EXPECT_EQ(query->FieldByName("Birthday")->AsDateTime().date(), QDate(1980, 4, 30));
    EXPECT_EQ(query->FieldByName("Birthday")->DisplayText(), "30.04.1980");
    EXPECT_TRUE(query->FieldByName("Gender")->AsBoolean());
}

TEST_P(FieldValuesTest, DateTimeColumnsKeepTheTime) {
    // ExecuteScript is called directly here, without MakeDatabase, so the script has to go through
    // ForEngine by hand. The three rows spell a moment with "T" and seconds, with a space and no
    // seconds, and as a bare date, which reads as midnight.
    Admin().ExecuteScript(ForEngine("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "At DATETIME); INSERT INTO T (At) VALUES "
                                    "('1980-04-30T10:05:07'), ('1980-04-30 10:05'), "
                                    "('1980-04-30')",
                                    Engine()));
    TQuery* query = MakeQuery("QueryT", {"select * from T"}, true);
    Declare<TDateTimeField>(query, "At");
    query->Open();
    // Read as written, in no time zone.
    const QDateTime expected[] = {FieldValues::WallClock(QDate(1980, 4, 30), QTime(10, 5, 7)),
                                  FieldValues::WallClock(QDate(1980, 4, 30), QTime(10, 5)),
                                  FieldValues::WallClock(QDate(1980, 4, 30))};
    // The query moves along with the list, so the n-th moment is compared with the n-th record.
    for (const QDateTime& moment : expected) {
        EXPECT_EQ(query->FieldByName("At")->AsDateTime(), moment);
        query->Next();
    }
    query->Append();
    query->FieldByName("At")->SetAsDateTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    query->Post();
    // The script's three rows took the keys 1 to 3, so the appended one has 4. Its time is stored
    // with the "T" between date and time.
    EXPECT_EQ(Sql("SELECT At FROM T WHERE ID = 4").Rows.at(0).at(0).toString(),
              "2001-02-03T04:05:06");
}

TEST_P(FieldValuesTest, SmallintRefusesValuesOutsideSixteenBits) {
    TQuery* query = MakeQuery1();
    query->Open();
    query->Append();
    TField* s1 = query->FieldByName("S1");
    // The lowest value that fits is accepted; 32768 and -32769 below each lie one step outside the
    // range.
    s1->SetAsInteger(-32768);
    EXPECT_EQ(s1->AsInteger(), -32768);
    for (int bad : {32768, -32769, 100000}) {
        const QString message = ErrorOf([&] { s1->SetAsInteger(bad); });
        EXPECT_TRUE(message.contains("Query1") && message.contains("S1") &&
                    message.contains(QString::number(bad)))
            << message.toStdString();
    }
    EXPECT_EQ(s1->AsInteger(), -32768) << "a refused value leaves the field as it was";
    // Text given to a number field is converted: a word is refused, while the blanks around " 12 "
    // are ignored.
    EXPECT_THROW(s1->SetAsString("двадцать"), EDatabaseError);
    s1->SetAsString(" 12 ");
    EXPECT_EQ(s1->AsInteger(), 12);
}

TEST_P(FieldValuesTest, WritingNeedsEditOrInsertMode) {
    Admin().Execute("INSERT INTO Employer (FIO) VALUES ('A')");
    TQuery* query = MakeQuery1();
    query->Open();
    // After Open the query is only browsing, so the write is refused before it changes the field.
    const QString message = ErrorOf([&] { query->FieldByName("FIO")->SetAsString("B"); });
    EXPECT_TRUE(message.contains("Query1") && message.contains("FIO")) << message.toStdString();
    EXPECT_EQ(query->FieldByName("FIO")->AsString(), "A");
}

TEST_P(FieldValuesTest, DisplayFormatUsesTheProgramsNotation) {
    auto* field = new TDateTimeField(Owner());
    // Day 5, month 3, hour 9, minute 7 and second 4 are all different and all of one digit. A
    // mixed-up part would show, and so would a zero added or dropped.
    const QDateTime moment(QDate(1980, 3, 5), QTime(9, 7, 4));
    struct Case {
        const char* format;
        const char* shown;
    };
    const Case cases[] = {
        {"dd.mm.yyyy", "05.03.1980"}, {"d.m.yy", "5.3.80"},
        {"hh:nn:ss", "09:07:04"},     {"h:mm", "9:07"}, // "m" after an hour is minutes
        {"yyyy-mm-dd", "1980-03-05"}, {"dd.mm.yyyy 'г.'", "05.03.1980 г."},
        {"DD/MM/YYYY", "05/03/1980"},
    };
    for (const Case& c : cases) {
        // "mm" gives 03 after a day but 07 after an hour. A single letter leaves out the leading
        // zero, quoted text is copied as it stands, and capitals work like small letters.
        field->SetDisplayFormat(c.format);
        EXPECT_EQ(field->FormatValue(moment), QString::fromUtf8(c.shown)) << c.format;
    }
    EXPECT_EQ(field->FormatValue(QVariant()), "");
}

TEST_P(FieldValuesTest, WidthsCountCharactersNotBytes) {
    EXPECT_EQ(FieldValues::CutToWidth("абвгд", 3), "абв");
    // A width of 0 sets no limit.
    EXPECT_EQ(FieldValues::CutToWidth("abc", 0), "abc");
    // A letter outside the 16-bit range is one character and never split.
    const QString wide = QString::fromUtf8("a\U0001F600b");
    // The QString holds four 16-bit units, since the middle character takes two of them. Counted
    // by characters it has three, and a cut to two keeps three units.
    EXPECT_EQ(FieldValues::CharacterCount(wide), 3);
    EXPECT_EQ(FieldValues::CutToWidth(wide, 2), QString::fromUtf8("a\U0001F600"));
}

TEST_P(FieldValuesTest, OnCalcFieldsRunsForEveryRecordRead) {
    Admin().ExecuteScript("INSERT INTO Employer (FIO, Gender) VALUES ('A', FALSE), ('B', TRUE), "
                          "('C', NULL)");
    TQuery* query = MakeQuery1();
    auto* genderText = Declare<TStringField>(query, "GenderText", 1);
    genderText->SetCalculated(true);
    int runs = 0;
    std::vector<TDataSetState> states;
    // While the handler runs, the data set is in the state dsCalcFields, and this is what lets it
    // write a calculated field. The states are collected here and checked once the reads are done.
    query->OnCalcFields = [&](TDataSet* dataSet) {
        ++runs;
        states.push_back(dataSet->State());
        // Written longer than its width: cut to one letter.
        dataSet->FieldByName("GenderText")
            ->SetAsString(dataSet->FieldByName("Gender")->AsBoolean() ? "Жен" : "Муж");
    };
    query->Open();
    // Opening calculates the record it stands on and leaves the other two for later.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(genderText->AsString(), "М");
    query->Next();
    EXPECT_EQ(runs, 2);
    // Gender is true for B, so the handler writes "Жен", cut to the field's width of 1.
    EXPECT_EQ(genderText->AsString(), "Ж");
    // Another record's calculated value, without moving and without losing the current one.
    EXPECT_EQ(query->DisplayTextAt(3, genderText), "М");
    // Record 1 is calculated while the query stays on record 2, so RecNo and the field's own value
    // must come out unchanged below.
    EXPECT_EQ(query->ValueAt(1, genderText).toString(), "М");
    EXPECT_EQ(query->RecNo(), 2);
    EXPECT_EQ(genderText->AsString(), "Ж");
    EXPECT_EQ(query->ValueAt(1, query->FieldByName("FIO")).toString(), "A");
    // This covers the runs made for DisplayTextAt and ValueAt too. Afterwards the data set has to
    // be back in dsBrowse.
    for (TDataSetState state : states)
        EXPECT_EQ(state, TDataSetState::dsCalcFields);
    EXPECT_EQ(query->State(), TDataSetState::dsBrowse);

    // After a post the stored record is read again.
    query->Edit();
    query->FieldByName("Gender")->SetAsBoolean(false);
    // Taken after the field is changed, so that the difference counts only the run that belongs to
    // Post.
    const int before = runs;
    query->Post();
    EXPECT_EQ(runs, before + 1);
    EXPECT_EQ(genderText->AsString(), "М");

    // Outside the handler a calculated field cannot be written.
    const QString message = ErrorOf([&] { genderText->SetAsString("Ж"); });
    EXPECT_TRUE(message.contains("GenderText")) << message.toStdString();
}

// A record whose calculation fails on a bad stored value is still opened, moved to and
// stored; the failure, naming that record, comes up where its calculated fields are read.
// SQLite only: a PostgreSQL boolean column holds nothing but booleans.
class FieldValuesSqliteTest : public SqliteFixture {
protected:
    void SetUp() override {
        SqliteFixture::SetUp();
        MakeDatabase(EmployerSql);
        Connect();
    }
};

TEST_F(FieldValuesSqliteTest, FailedCalculationComesUpWhereTheCalculatedFieldIsRead) {
    // SQLite keeps the word "да" in a BOOLEAN column as text, so reading Gender as a boolean fails
    // for A; B has a proper 1.
    Admin().ExecuteScript("INSERT INTO Employer (FIO, Gender) VALUES ('A', 'да'), ('B', 1)");
    TQuery* query = MakeQuery1();
    auto* genderText = Declare<TStringField>(query, "GenderText", 1);
    genderText->SetCalculated(true);
    query->OnCalcFields = [&](TDataSet* dataSet) {
        dataSet->FieldByName("GenderText")
            ->SetAsString(dataSet->FieldByName("Gender")->AsBoolean() ? "Ж" : "М");
    };
    QStringList scrolls;
    // Reads FIO and not the calculated field, so the handler itself runs without an error on A
    // too.
    query->AfterScroll = [&](TDataSet* d) { scrolls << d->FieldByName("FIO")->AsString(); };
    query->Open();
    ASSERT_EQ(query->RecNo(), 1);
    // The message names Gender, where the bad value is, and not GenderText, through which it was
    // read. The record number is that of the failed record.
    const QString said = "Запрос Query1, поле Gender, запись 1: ";
    EXPECT_TRUE(ErrorOf([&] { genderText->AsString(); }).startsWith(said));
    EXPECT_TRUE(ErrorOf([&] { query->DisplayTextAt(1, genderText); }).startsWith(said));
    EXPECT_EQ(query->FieldByName("FIO")->AsString(), "A");
    query->Next();
    EXPECT_EQ(genderText->AsString(), "Ж");
    // The query stands on record 2 now, yet the error must still speak of record 1, the one that
    // was asked for.
    EXPECT_TRUE(ErrorOf([&] { query->ValueAt(1, genderText); }).startsWith(said));
    EXPECT_EQ(genderText->AsString(), "Ж") << "the current record keeps its own value";
    query->Prior();
    // "B" comes from Next and "A" from Prior; opening the query adds nothing to the list.
    EXPECT_EQ(scrolls, QStringList({"B", "A"}));
    // Stores a change to the very record whose calculation fails: its bad Gender must not keep
    // Status from being written.
    query->Edit();
    query->FieldByName("Status")->SetAsString("врач");
    query->Post();
    EXPECT_EQ(Sql("SELECT Status FROM Employer WHERE FIO = 'A'").Rows.at(0).at(0), "врач");
}

TEST_P(FieldValuesTest, MovingFiresAfterScrollOnlyWhenTheRecordChanges) {
    Admin().ExecuteScript("INSERT INTO Employer (FIO) VALUES ('A'), ('B'), ('C')");
    TQuery* query = MakeQuery1();
    QStringList events;
    // Opening reports itself here and does not fire AfterScroll, so the list begins with "open:A"
    // alone.
    query->AfterOpen = [&](TDataSet* d) { events << "open:" + d->FieldByName("FIO")->AsString(); };
    query->AfterScroll = [&](TDataSet* d) {
        events << "scroll:" + d->FieldByName("FIO")->AsString();
    };
    query->Open();
    query->First(); // already there
    query->Next();  // B
    query->Next();  // C
    // Eof becomes true only when a move forward finds no further record; arriving at C was not
    // enough.
    query->Next();  // at the end: no move
    EXPECT_TRUE(query->Eof());
    query->Prior();    // B
    query->Last();     // C
    // From record 3 two steps back lead to record 1, and the whole jump fires a single scroll.
    query->MoveBy(-2); // A
    // Bof works the same way: standing on the first record after a jump does not set it, but the
    // Prior that follows, which has nowhere to go, does.
    EXPECT_TRUE(query->Bof() == false);
    query->Prior(); // no move
    EXPECT_TRUE(query->Bof());
    query->SetRecNo(2); // B
    query->SetRecNo(2); // no move
    // Eleven calls, seven events: the opening and the six moves that reached another record.
    EXPECT_EQ(events, QStringList({"open:A", "scroll:B", "scroll:C", "scroll:B", "scroll:C",
                                   "scroll:A", "scroll:B"}));
    EXPECT_EQ(query->RecNo(), 2);
    EXPECT_EQ(query->RecordCount(), 3);
}

TEST_P(FieldValuesTest, WhileLoopVisitsEveryRecordOnce) {
    Admin().ExecuteScript("INSERT INTO Employer (FIO) VALUES ('A'), ('B'), ('C')");
    TQuery* query = MakeQuery1();
    query->Open();
    QStringList seen;
    query->First();
    // The loop relies on Eof staying false on the last record: C is still visited, and only the
    // Next after it ends the loop. On an empty result Eof is true from the start, and the body
    // would not run.
    while (!query->Eof()) {
        seen << query->FieldByName("FIO")->AsString();
        query->Next();
    }
    EXPECT_EQ(seen, QStringList({"A", "B", "C"}));
}

INSTANTIATE_FOR_ENGINES(FieldValuesTest);

} // namespace
