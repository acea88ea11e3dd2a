// Finding the first record whose fields equal the given values: exact, whole and
// case-sensitive, by one field or several.

#include "DataFixture.h"

namespace {

class LocateTest : public DataFixture {
protected:
    void SetUp() override {
        DataFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MakeDatabase(QString(EmployerSql) + QuestionTablesSql);
        Admin().ExecuteScript(
            "INSERT INTO Refs VALUES (0, 'r0', 'h0'), (1, 'first', 'h1'), (1, 'second', 'h1b'),"
            " (2, 'Текст', 'h2'), (3, 'Текст длинный', 'h3');");
        Connect();
        query_ = MakeQuery("Query4", {"select * from Refs"});
        query_->AfterScroll = [this](TDataSet*) { ++scrolls_; };
        query_->Open();
    }
    TQuery* query_ = nullptr;
    int scrolls_ = 0;
};

TEST_P(LocateTest, DuplicatesGiveTheFirstInTheQueryOrder) {
    EXPECT_TRUE(query_->Locate("Factor", 1));
    EXPECT_EQ(query_->FieldByName("Lowest")->AsString(), "first");
    EXPECT_EQ(query_->RecNo(), 2);
    EXPECT_EQ(scrolls_, 1);
}

TEST_P(LocateTest, NoMatchReturnsFalseAndStaysPut) {
    query_->Last();
    scrolls_ = 0;
    EXPECT_FALSE(query_->Locate("Factor", 17));
    EXPECT_EQ(query_->RecNo(), 5);
    EXPECT_EQ(scrolls_, 0);
}

TEST_P(LocateTest, ComparisonIsExactWholeAndCaseSensitive) {
    struct Case {
        QVariant value;
        int recNo; // 0: not found
    };
    const Case cases[] = {
        {"Текст", 4},         {"текст", 0}, {"Текс", 0},  {"Текст ", 0},
        {"Текст длинный", 5}, {"first", 2}, {"FIRST", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        query_->First();
        EXPECT_EQ(query_->Locate("Lowest", c.value), c.recNo != 0)
            << c.value.toString().toStdString();
        if (c.recNo != 0) {
            EXPECT_EQ(query_->RecNo(), c.recNo) << c.value.toString().toStdString();
        }
    }
}

TEST_P(LocateTest, SeveralFieldsAllMustMatch) {
    EXPECT_TRUE(query_->Locate("Factor;Lowest", QVariantList{1, "second"}));
    EXPECT_EQ(query_->RecNo(), 3);
    EXPECT_FALSE(query_->Locate("Factor;Lowest", QVariantList{0, "second"}));
    EXPECT_EQ(query_->RecNo(), 3);
    EXPECT_TRUE(query_->Locate(" factor ; HIGHEST ", QVariantList{2, "h2"})) << "names ignore case";
    EXPECT_EQ(query_->RecNo(), 4);
}

TEST_P(LocateTest, SuccessfulLocateAlwaysFiresAfterScroll) {
    query_->First();
    scrolls_ = 0;
    EXPECT_TRUE(query_->Locate("Factor", 0)); // the record it stands on
    EXPECT_EQ(scrolls_, 1);
}

TEST_P(LocateTest, ErrorsNameQueryAndField) {
    QString message = ErrorOf([&] { query_->Locate("Factor;Nope", QVariantList{1, 2}); });
    EXPECT_TRUE(message.contains("Query4") && message.contains("Nope")) << message.toStdString();
    message = ErrorOf([&] { query_->Locate("Factor;Lowest", QVariantList{1}); });
    EXPECT_TRUE(message.contains("Query4")) << message.toStdString();
    message = ErrorOf([&] { query_->Locate("Factor", "один"); });
    // Query4's fields are the columns, named as the engine names them: "factor" on PostgreSQL.
    EXPECT_TRUE(message.contains("Factor", Qt::CaseInsensitive)) << message.toStdString();
}

TEST_P(LocateTest, NumbersBeyondTheFieldMatchNothingRatherThanFail) {
    EXPECT_FALSE(query_->Locate("Factor", qlonglong(1) << 40));
}

TEST_P(LocateTest, TheRunsSearchByAll22ValuesFindsTheNewRecord) {
    // Two earlier respondents, one with the same details but scores; then the new one.
    Admin().ExecuteScript(
        "INSERT INTO Employer (FIO, Gender, Birthday, Status, S1, S2, S3, S4, S5, S6, S7, S8, "
        "S9, S10, S11, S12, S13, S14, S15, S16, S17, Balls) VALUES "
        "('Петров П.П.', FALSE, '1970-01-02', 'врач', 1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 1),"
        "('Иванова И.И.', TRUE, '1980-04-30', 'инженер', 2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 2),"
        "('Иванова И.И.', TRUE, '1980-04-30', 'инженер', 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0);");
    TQuery* query1 = MakeQuery1();
    query1->Open();
    QVariantList values{"Иванова И.И.", true, QDateTime(QDate(1980, 4, 30), QTime(0, 0)),
                        "инженер"};
    for (int i = 0; i < 18; ++i)
        values << 0;
    EXPECT_TRUE(query1->Locate("FIO;Gender;Birthday;Status;S1;S2;S3;S4;S5;S6;S7;S8;S9;S10;S11;"
                               "S12;S13;S14;S15;S16;S17;Balls",
                               values));
    EXPECT_EQ(query1->RecNo(), 3);
    EXPECT_EQ(query1->RowKey().toLongLong(), 3);

    // A name longer than the 60 stored characters matches nothing: it is never cut to match.
    values[0] = QString(61, QChar(0x0416));
    EXPECT_FALSE(query1->Locate("FIO;Gender;Birthday;Status;S1;S2;S3;S4;S5;S6;S7;S8;S9;S10;"
                                "S11;S12;S13;S14;S15;S16;S17;Balls",
                                values));
}

INSTANTIATE_FOR_ENGINES(LocateTest);

} // namespace
