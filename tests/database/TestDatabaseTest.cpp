// The components of the test database over a fixture database: what each query exposes and
// how the two detail queries follow their masters.
#include "database/TestDatabase.h"
#include "platform/data/Aliases.h"
#include "platform/data/Exceptions.h"
#include "platform/data/PostgresDriver.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/QtPrinters.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Builds the five queries over a fixture database on each engine and checks their declared
// properties, their fields and the rows they stand on. SetUp makes the database, a test may then
// change its tables, and only after that does Open create and open the components. Query3 and
// Query5 are details: moving Query2 or Query4 with Locate is enough to change their rows. The
// components belong to owner_, so the pointers in c_ are valid only while it lives. TypeName and
// Describe turn fields into text, so that one list comparison covers names, types, sizes and
// order.
const char* TypeName(TFieldType type) {
    switch (type) {
    case TFieldType::ftString:
        return "String";
    case TFieldType::ftSmallint:
        return "Smallint";
    case TFieldType::ftInteger:
        return "Integer";
    case TFieldType::ftBoolean:
        return "Boolean";
    case TFieldType::ftDateTime:
        return "DateTime";
    default:
        return "Unknown";
    }
}

// "Name FieldName Type Size Origin [calculated]" for each field a data set exposes.
QStringList Describe(const TDataSet* dataSet) {
    QStringList fields;
    // Each arg call fills the lowest markers still left: three strings take %1 to %3, the size
    // takes %4, and the last call takes %5 and %6. A field without an origin gets a dash, so the
    // parts keep their places.
    for (const TField* field : dataSet->Fields())
        fields << QStringLiteral("%1 %2 %3 %4 %5%6")
                      .arg(field->Name(), field->FieldName(), TypeName(field->DataType()))
                      .arg(field->Size())
                      .arg(field->Origin().isEmpty() ? "-" : field->Origin(),
                           field->Calculated() ? " calculated" : "");
    return fields;
}

// Runs once per engine: the same components over SQLite and over PostgreSQL.
class TestDatabaseTest : public ::testing::TestWithParam<TEngine> {
protected:
    // The skip macro returns from SetUp, so without a PostgreSQL server fixture_ stays null and
    // the test body does not run.
    void SetUp() override {
        if (GetParam() == TEngine::Postgres)
            SKIP_WITHOUT_POSTGRES();
        fixture_ =
            std::make_unique<DatabaseFixture>(DatabaseFixture::Content::Generated, GetParam());
    }
    // The components go first, so that their connection is closed before the fixture removes its
    // database; PostgreSQL refuses to drop one that is still in use. After a skip fixture_ is null
    // and resetting it does nothing.
    void TearDown() override {
        owner_.reset();
        fixture_.reset();
    }

    // Opens each master before its detail, Query2 before Query3 and Query4 before Query5, so a
    // detail finds a current row to take its parameter from. Changes to the tables belong before
    // this call.
    void Open() {
        CreateTestDatabase(owner_.get(), c_);
        c_.Database1->Open();
        for (TQuery* query : {c_.Query1, c_.Query2, c_.Query3, c_.Query4, c_.Query5})
            query->Open();
    }

    std::unique_ptr<DatabaseFixture> fixture_;
    std::unique_ptr<QObject> owner_ = std::make_unique<QObject>();
    TTestDatabase c_;
};

} // namespace

TEST_P(TestDatabaseTest, TheFixtureIsWhereTheAliasLeads) {
    const TAliasTarget target = ResolveAlias("Test");
    EXPECT_EQ(target.Driver, EngineName(GetParam()));
    // The alias gives a path on SQLite but a connection string on PostgreSQL, which
    // DescribeConnection brings to the form that Where() returns.
    EXPECT_EQ(GetParam() == TEngine::Sqlite ? target.Path
                                            : DescribeConnection(target.ConnectionString),
              fixture_->Where());
}

TEST_P(TestDatabaseTest, ComponentsAreDeclaredAsTheMainWindowOwnsThem) {
    // Nothing is opened here, so the values checked are those set at creation and owe nothing to
    // the database.
    CreateTestDatabase(owner_.get(), c_);
    EXPECT_EQ(c_.Database1->Name(), "Database1");
    EXPECT_EQ(c_.Database1->AliasName(), "Test");
    EXPECT_EQ(c_.Database1->DatabaseName(), "dbTest");
    EXPECT_FALSE(c_.Database1->LoginPrompt());
    EXPECT_EQ(c_.Database1->SessionName(), "Default");

    // What one query and its data source must declare. The sql list holds the statement line by
    // line, and master is null for a query that follows no other.
    struct QueryCase {
        TQuery* query;
        TDataSource* source;
        const char* name;
        const char* sourceName;
        QStringList sql;
        bool live;
        bool autoEdit;
        TDataSource* master;
    };
    // Only Query1 asks for a live, editable result. The two queries with a where clause name their
    // parameter after a column of their master: Question from DataSource2, Factor from
    // DataSource4.
    const std::vector<QueryCase> queries = {
        {c_.Query1,
         c_.DataSource1,
         "Query1",
         "DataSource1",
         {"select * from Employer"},
         true,
         true,
         nullptr},
        {c_.Query2,
         c_.DataSource2,
         "Query2",
         "DataSource2",
         {"select * from Table1"},
         false,
         true,
         nullptr},
        {c_.Query3,
         c_.DataSource3,
         "Query3",
         "DataSource3",
         {"select * from Balls", "where (:Question = Question)"},
         false,
         true,
         c_.DataSource2},
        {c_.Query4,
         c_.DataSource4,
         "Query4",
         "DataSource4",
         {"select * from Refs"},
         false,
         false,
         nullptr},
        {c_.Query5,
         c_.DataSource5,
         "Query5",
         "DataSource5",
         {"select * from Table2", "where (:Factor = Factor)"},
         false,
         false,
         c_.DataSource4},
    };
    for (const QueryCase& q : queries) {
        SCOPED_TRACE(q.name);
        EXPECT_EQ(q.query->Name(), q.name);
        EXPECT_EQ(q.query->DatabaseName(), "dbTest");
        EXPECT_EQ(q.query->SQL(), q.sql);
        EXPECT_EQ(q.query->RequestLive(), q.live);
        EXPECT_EQ(q.query->DataSource(), q.master);
        EXPECT_EQ(q.source->Name(), q.sourceName);
        EXPECT_EQ(q.source->DataSet(), q.query);
        EXPECT_EQ(q.source->AutoEdit(), q.autoEdit);
        // No handler may be set after creation; one that is set among the three fails the check.
        EXPECT_FALSE(q.query->AfterOpen || q.query->AfterScroll || q.query->OnCalcFields);
    }

    struct ParamCase {
        TQuery* query;
        const char* name;
    };
    for (const ParamCase& p : {ParamCase{c_.Query3, "Question"}, ParamCase{c_.Query5, "Factor"}}) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(p.query->Params().Count(), 1);
        const TParam* param = p.query->Params().Items(0);
        EXPECT_EQ(param->Name(), p.name);
        EXPECT_EQ(param->DataType(), TFieldType::ftInteger);
        // Bound() tells whether a value was given. The value alone cannot, because the initial 0
        // is also the number of a real scale.
        EXPECT_FALSE(param->Bound());
        EXPECT_EQ(param->Value(), QVariant(0));
    }
    for (TQuery* query : {c_.Query1, c_.Query2, c_.Query4})
        EXPECT_EQ(query->Params().Count(), 0);
    EXPECT_EQ(c_.Query1Birthday->DisplayFormat(), "dd.mm.yyyy");
}

TEST_P(TestDatabaseTest, OpenQueriesExposeTheDeclaredFields) {
    Open();
    // The key column ID is missing from this list on purpose: select * fetches it, but no field is
    // declared for it.
    QStringList employer = {"Query1FIO FIO String 60 Employer.FIO",
                            "Query1Gender Gender Boolean 0 Employer.Gender",
                            "Query1Birthday Birthday DateTime 0 Employer.Birthday",
                            "Query1Status Status String 60 Employer.Status"};
    for (int i = 1; i <= 17; ++i)
        employer << QStringLiteral("Query1S%1 S%1 Smallint 0 Employer.S%1").arg(i);
    employer << "Query1Balls Balls Smallint 0 Employer.Balls"
             << "Query1GenderText GenderText String 1 - calculated";
    EXPECT_EQ(Describe(c_.Query1), employer);
    EXPECT_EQ(
        Describe(c_.Query2),
        (QStringList{"Query2Question Question Integer 0 Table1.Question",
                     "Query2Label Label String 150 Table1.Label", "Query2A A String 60 Table1.A",
                     "Query2B B String 60 Table1.B", "Query2C C String 60 Table1.C"}));
    // Question is Smallint here and Integer in Table1, although the two are matched with each
    // other. Both widths are part of the declaration, and a table with the other width is refused
    // when the query opens.
    EXPECT_EQ(Describe(c_.Query3),
              (QStringList{"Query3Question Question Smallint 0 Balls.Question",
                           "Query3Factor Factor Integer 0 Balls.Factor",
                           "Query3A1 A1 Smallint 0 Balls.A1", "Query3B1 B1 Smallint 0 Balls.B1",
                           "Query3C1 C1 Smallint 0 Balls.C1"}));
    EXPECT_EQ(Describe(c_.Query5),
              (QStringList{"Query5Factor Factor Integer 0 Table2.Factor",
                           "Query5Factors Factors String 5 Table2.Factors",
                           "Query5Description Description String 200 Table2.Description"}));
    // Query4 declares none: it shows the columns of Refs under their own names.
    QStringList refs;
    for (const TField* field : c_.Query4->Fields())
        refs << field->FieldName().toLower() + ' ' + TypeName(field->DataType());
    // Under the server's names: in lower case on PostgreSQL.
    EXPECT_EQ(refs, (QStringList{"factor Integer", "lowest String", "highest String"}));
    EXPECT_EQ(c_.Query1->RecordCount(), 0);
    // With no respondents there is no current row, and reading a field then gives 0 and does not
    // throw.
    EXPECT_EQ(c_.Query1S1->AsInteger(), 0);
    EXPECT_EQ(c_.Query2->RecordCount(), QuestionCount);
}

TEST_P(TestDatabaseTest, Query3HoldsThePointsOfTheQuestionInQuery2) {
    Open();
    // The numbers jump forwards and, from 105 to 3, backwards, so Query3 has to follow a move in
    // either direction.
    for (int question : {1, 2, 17, 18, 104, 105, 3}) {
        SCOPED_TRACE(question);
        ASSERT_TRUE(c_.Query2->Locate("Question", question));
        EXPECT_EQ(c_.Query2Label->AsString(), QStringLiteral("Вопрос %1").arg(question));
        const std::array<int, 3> points = DatabaseFixture::Points(question);
        EXPECT_EQ(c_.Query3->RecordCount(), 1);
        EXPECT_FALSE(c_.Query3Question->IsNull());
        // ScaleOf counts scales from 1 while Factor counts from 0, hence the subtraction.
        EXPECT_EQ((std::vector<int>{c_.Query3Question->AsInteger(), c_.Query3Factor->AsInteger(),
                                    c_.Query3A1->AsInteger(), c_.Query3B1->AsInteger(),
                                    c_.Query3C1->AsInteger()}),
                  (std::vector<int>{question, DatabaseFixture::ScaleOf(question) - 1, points[0],
                                    points[1], points[2]}));
    }
}

TEST_P(TestDatabaseTest, Query5HoldsTheDescriptionOfTheScaleInQuery4) {
    fixture_->Exec("delete from Table2 where Factor = 5");
    Open();
    // Going from 4 to 5 to 6 takes Query5 from a row to none and back, so a description left over
    // from scale 4 would be caught at 5.
    for (int k : {0, 16, 4, 5, 6}) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(c_.Query4->Locate("Factor", k));
        EXPECT_EQ(c_.Query4->FieldByName("Lowest")->AsString(), QStringLiteral("Низкий %1").arg(k));
        EXPECT_EQ(c_.Query4->FieldByName("Highest")->AsString(),
                  QStringLiteral("Высокий %1").arg(k));
        // No Table2 row for scale 5: the description reads as empty text.
        EXPECT_EQ(c_.Query5Description->AsString(),
                  k == 5 ? QString() : QStringLiteral("Описание %1").arg(k));
        // Tells a missing row from a row whose description is empty, which AsString reads alike.
        EXPECT_EQ(c_.Query5->IsEmpty(), k == 5);
    }
}

TEST_P(TestDatabaseTest, MissingPointsLeaveQuery3WithoutRows) {
    fixture_->Exec("delete from Balls where Question = 7");
    Open();
    ASSERT_TRUE(c_.Query2->Locate("Question", 7));
    EXPECT_TRUE(c_.Query3->IsEmpty());
    // Missing points show as null. AsInteger would not reveal them, since it reads 0 when there is
    // no row and 0 is also a possible score.
    EXPECT_TRUE(c_.Query3Question->IsNull());
    // Moving on to a question that has points must fill the detail again.
    ASSERT_TRUE(c_.Query2->Locate("Question", 8));
    EXPECT_FALSE(c_.Query3Question->IsNull());
}

TEST_P(TestDatabaseTest, TheFirstOfTwoRowsWithOneNumberIsUsed) {
    // Neither table forbids a second row with the same number. The queries have no order by, so
    // the first row is the one the engine returns first, here the generated one and not the one
    // added now.
    fixture_->Exec("insert into Refs (Factor, Lowest, Highest) values (3, 'Второй', 'Второй')");
    fixture_->Exec("insert into Balls (Question, Factor, A1, B1, C1) values (4, 3, 9, 9, 9)");
    Open();
    ASSERT_TRUE(c_.Query4->Locate("Factor", 3));
    EXPECT_EQ(c_.Query4->FieldByName("Lowest")->AsString(), "Низкий 3");
    ASSERT_TRUE(c_.Query2->Locate("Question", 4));
    // Both rows for question 4 reach the detail. The added one has 9 in A1, so the 0 below shows
    // which of them is current.
    EXPECT_EQ(c_.Query3->RecordCount(), 2);
    EXPECT_EQ(c_.Query3A1->AsInteger(), 0); // the detail stands on its first row
}

TEST_P(TestDatabaseTest, OpensOverTheSampleContent) {
    DatabaseFixture sample(DatabaseFixture::Content::Sample, GetParam());
    Open();
    EXPECT_EQ(c_.Query2->RecordCount(), QuestionCount);
    EXPECT_EQ(c_.Query4->RecordCount(), ScaleCount);
    // Goes through every question, since a single one without a Balls row would leave Query3
    // empty. The assertion stops at the first such question and prints its number.
    for (int question = 1; question <= QuestionCount; ++question) {
        ASSERT_TRUE(c_.Query2->Locate("Question", question)) << question;
        ASSERT_FALSE(c_.Query3Question->IsNull()) << question;
    }
}

TEST_P(TestDatabaseTest, AQuestionNumberOfTheOtherWidthRefusesToOpen) {
    struct Case {
        const char* name;
        std::vector<const char*> sql;
        int failing; // 1-based number of the query that must not open
        const char* field;
    };
    // Each case rebuilds one table with a single column unlike its declared field: Balls.Question
    // as INTEGER where Smallint is declared, Table1.Question as SMALLINT where Integer is, and FIO
    // with 50 characters where 60 are.
    const std::vector<Case> cases = {
        {"32-bit Balls.Question",
         {"drop table Balls", "create table Balls (Question INTEGER, Factor INTEGER, "
                              "A1 SMALLINT, B1 SMALLINT, C1 SMALLINT)"},
         3,
         "Question"},
        {"16-bit Table1.Question",
         {"drop table Table1", "create table Table1 (Question SMALLINT, Label VARCHAR(150), "
                               "A VARCHAR(60), B VARCHAR(60), C VARCHAR(60))"},
         2,
         "Question"},
        {"Employer.FIO of another width",
         {"alter table Employer rename to Old",
          "create table Employer (ID INTEGER PRIMARY KEY AUTOINCREMENT, FIO VARCHAR(50), Gender "
          "BOOLEAN, Birthday DATE, Status VARCHAR(60), S1 SMALLINT, S2 SMALLINT, S3 SMALLINT, S4 "
          "SMALLINT, S5 SMALLINT, S6 SMALLINT, S7 SMALLINT, S8 SMALLINT, S9 SMALLINT, S10 "
          "SMALLINT, S11 SMALLINT, S12 SMALLINT, S13 SMALLINT, S14 SMALLINT, S15 SMALLINT, S16 "
          "SMALLINT, S17 SMALLINT, Balls SMALLINT)",
          "drop table Old"},
         1,
         "FIO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database for each case, so a table changed for one does not disturb the next.
        DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
        for (const char* sql : c.sql)
            db.Exec(sql);
        // Declared after db and therefore destroyed before it, which lets the components go while
        // their database still exists.
        auto owner = std::make_unique<QObject>();
        TTestDatabase components;
        CreateTestDatabase(owner.get(), components);
        components.Database1->Open();
        // In the order of their numbers, so queries[i - 1] is Query i and matches the 1-based
        // failing.
        TQuery* queries[] = {components.Query1, components.Query2, components.Query3,
                             components.Query4, components.Query5};
        for (int i = 1; i <= 5; ++i) {
            // A mismatch stops only its own query. In the second case Query2 does not open, yet
            // its detail Query3 must still open without a throw.
            if (i != c.failing) {
                EXPECT_NO_THROW(queries[i - 1]->Open()) << i;
                continue;
            }
            try {
                queries[i - 1]->Open();
                // Records the failure without leaving the test, so the remaining queries and cases
                // are still tried.
                ADD_FAILURE() << "Query" << i << " opened";
            } catch (const EDatabaseError& error) {
                // The message has to name both the query and the field, or the reader could not
                // tell which column to correct.
                EXPECT_TRUE(error.Message().contains(QStringLiteral("Query%1").arg(i)) &&
                            error.Message().contains(c.field))
                    << error.Message().toStdString();
            }
            // A refused Open must leave the query closed, not half open with some fields bound.
            EXPECT_FALSE(queries[i - 1]->Active());
        }
    }
}

INSTANTIATE_FOR_ENGINES(TestDatabaseTest);
