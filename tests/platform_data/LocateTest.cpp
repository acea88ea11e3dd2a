// Finding the first record whose fields equal the given values: exact, whole and
// case-sensitive, by one field or several. A result held in memory finds through an index of
// the column, made at its first search and made again after any change of its rows; it must
// find what a scan of the rows in their order finds, failures included.

#include "DataFixture.h"
#include "platform/data/RecordStore.h"

namespace {

class LocateTest : public DataFixture {
protected:
    void SetUp() override {
        if (!SetUpConnected(QString(EmployerSql) + QuestionTablesSql,
                            "INSERT INTO Refs VALUES (0, 'r0', 'h0'), (1, 'first', 'h1'),"
                            " (1, 'second', 'h1b'), (2, 'Текст', 'h2'),"
                            " (3, 'Текст длинный', 'h3');"))
            return;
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

// A calculated field is compared by the value computed for each row, beside the columns.
TEST_P(LocateTest, ACalculatedFieldIsFoundByTheValueItComputes) {
    TQuery* query = MakeQuery("Query6", {"select * from Refs"});
    auto* factor = Declare<TIntegerField>(query, "Factor");
    auto* lowest = Declare<TStringField>(query, "Lowest", 250);
    auto* mark = Declare<TStringField>(query, "Mark", 20);
    mark->SetCalculated(true);
    query->OnCalcFields = [&](TDataSet*) {
        mark->SetAsString(QString::number(factor->AsInteger()) + lowest->AsString().left(1));
    };
    query->Open();
    struct Case {
        const char* fields;
        QVariant values;
        int recNo; // 0: not found
    };
    const Case cases[] = {
        {"Mark", "1s", 3},
        {"Factor;Mark", QVariantList{2, "2Т"}, 4},
        {"Mark;Factor", QVariantList{"3Т", 2}, 0},
        {"Lowest;Mark", QVariantList{"first", "1f"}, 2},
        {"Factor;Mark", QVariantList{1, "1x"}, 0},
    };
    for (const Case& c : cases) {
        query->First();
        EXPECT_EQ(query->Locate(c.fields, c.values), c.recNo != 0) << c.fields;
        EXPECT_EQ(query->RecNo(), c.recNo != 0 ? c.recNo : 1) << c.fields;
        EXPECT_EQ(mark->AsString(), QStringList({"0r", "1f", "1s", "2Т", "3Т"})
                                        .at(query->RecNo() - 1))
            << "the current record's own calculated value, not the last one compared";
    }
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

TEST_P(LocateTest, NullIsFoundAsNullAndMatchesNothingElse) {
    Admin().ExecuteScript("INSERT INTO Refs VALUES (NULL, 'без шкалы', NULL), (4, NULL, 'h4'),"
                          " (NULL, 'ещё', NULL);");
    query_->Close();
    query_->Open();
    struct Case {
        QString fields;
        QVariant values;
        int recNo; // 0: not found
    };
    const Case cases[] = {
        {"Factor", QVariant(), 6},
        {"Factor", "", 6}, // empty text is no number: null
        {"Lowest", QVariant(), 7},
        {"Lowest", "", 0}, // empty text is text
        {"Factor", 4, 7},
        {"Factor;Lowest", QVariantList{QVariant(), "ещё"}, 8},
        {"Highest", "h4", 7},
    };
    for (const Case& c : cases) {
        query_->First();
        EXPECT_EQ(query_->Locate(c.fields, c.values), c.recNo != 0) << c.fields.toStdString();
        if (c.recNo != 0) {
            EXPECT_EQ(query_->RecNo(), c.recNo) << c.fields.toStdString();
        }
    }
}

// The rows held by a live result that reads them all (as a table whose keys are not whole
// numbers does), searched through the store that holds them, as a data set searches it.
TEST_P(LocateTest, AHeldResultFindsTheRightRowAfterItsRowsChange) {
    Admin().ExecuteScript(ForEngine("CREATE TABLE Items (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "N INTEGER); INSERT INTO Items (N) VALUES (1), (2), (3);",
                                    Engine()));
    const std::unique_ptr<TRecordStore> store = OpenMemoryStore(Admin(), QString(), {}, "Items");
    const int column = store->ColumnIndex("N");
    ASSERT_GE(column, 0);
    const auto find = [&](int n) {
        TRecordStore::TLocateTerm term;
        term.Column = column;
        term.Type = TFieldType::ftInteger;
        term.Value = n;
        term.Read = [&](int row) {
            const QVariant raw = store->Value(row, column);
            return raw.isValid() ? QVariant(raw.toLongLong()) : QVariant();
        };
        term.Matches = [n](const QVariant& raw, int) { return raw.isValid() && raw == n; };
        return store->Locate({term});
    };
    EXPECT_EQ(find(2), 1);
    EXPECT_EQ(find(4), -1);
    QVariant key;
    ASSERT_EQ(store->InsertRow({"N"}, {4}, &key), 3);
    EXPECT_EQ(find(4), 3) << "inserted";
    store->UpdateRow(0, {"N"}, {2});
    EXPECT_EQ(find(2), 0) << "edited into a row before the one found so far";
    EXPECT_EQ(find(1), -1) << "edited away";
    store->DeleteRow(0);
    EXPECT_EQ(find(2), 0) << "deleted: the next row with it, one place up";
    EXPECT_EQ(find(4), 2);
    store->DeleteRow(0);
    EXPECT_EQ(find(2), -1);
}

INSTANTIATE_FOR_ENGINES(LocateTest);

// SQLite keeps what it is given whatever the column's declared type: values of other types,
// texts longer than their column, numbers the field cannot read.
class SqliteLocateTest : public SqliteFixture {
protected:
    void SetUp() override {
        SqliteFixture::SetUp();
        MakeDatabase(QuestionTablesSql);
        Admin().ExecuteScript("INSERT INTO Table2 VALUES (0, 'MD', 'd0'), (1.0, 12345, 'd1'),"
                              " (2, 'ABCDEFGH', 'd2'), ('семь', 'L', 'd3'), (7, 'N', 'd4');");
        Connect();
        query_ = MakeQuery("Query5", {"select * from Table2"});
        query_->Open();
    }
    TQuery* query_ = nullptr;
};

TEST_F(SqliteLocateTest, ValuesOfOtherTypesAndLongTextsAreFoundAsTheFieldsReadThem) {
    struct Case {
        const char* field;
        QVariant value;
        int recNo; // 0: not found
    };
    const Case cases[] = {
        {"Factor", 1, 2},           // a real 1.0 reads as 1
        {"Factors", "12345", 2},    // a number in a text column reads as its text
        {"Factors", 12345, 2},      // and a number looked for there is its text
        {"Factors", "ABCDE", 3},    // a longer stored text reads cut to the field's width
        {"Factors", "ABCDEFGH", 0}, // a text longer than the field matches nothing
        {"Factors", "abcde", 0},
        {"Factors", "N", 5},
    };
    for (const Case& c : cases) {
        query_->First();
        EXPECT_EQ(query_->Locate(c.field, c.value), c.recNo != 0)
            << c.field << " " << c.value.toString().toStdString();
        if (c.recNo != 0) {
            EXPECT_EQ(query_->RecNo(), c.recNo) << c.field;
        }
    }
}

// A value the field cannot read fails a search that comes to its row, and only such a one.
TEST_F(SqliteLocateTest, AnUnreadableValueFailsTheSearchesThatComeToItsRow) {
    ASSERT_TRUE(query_->Locate("Factor", 2));
    EXPECT_EQ(query_->RecNo(), 3);
    for (const int factor : {7, 99}) {
        const QString message = ErrorOf([&] { query_->Locate("Factor", factor); });
        EXPECT_TRUE(message.contains("Query5") && message.contains("Factor") &&
                    message.contains("запись 4") && message.contains("семь"))
            << message.toStdString();
        EXPECT_EQ(query_->RecNo(), 3) << "a failed search does not move";
    }
    ASSERT_TRUE(query_->Locate("Factor", 0));
    EXPECT_EQ(query_->RecNo(), 1);
    ASSERT_TRUE(query_->Locate("Factors;Factor", QVariantList{"N", 7}))
        << "the row is reached by its other column first";
    EXPECT_EQ(query_->RecNo(), 5);
}

} // namespace
