// Declared fields bind to the result's columns by name and check their declared types and
// widths; without declared fields the result's columns become the fields.

#include "DataFixture.h"

namespace {

// Opens queries over small tables made for each test and checks how the declared fields meet the
// result's columns, what makes Open refuse, and who owns a field afterwards. The tests follow one
// order: make the tables, connect, declare fields, then open, because an open query accepts no new
// field. FieldBindingTest takes only the engine as its parameter, while FieldMismatchTest pairs
// the engine with a table and declaration that do not fit. Its failures come back as the text of
// the EDatabaseError, which must name the query and what went wrong.
class FieldBindingTest : public DataFixture {};

TEST_P(FieldBindingTest, DeclaredFieldsAreExactlyWhatTheQueryExposesInOrder) {
    MakeDatabase(QuestionTablesSql);
    Admin().Execute("INSERT INTO Table1 VALUES (1, 'Вопрос', 'да', 'нет', 'не знаю')");
    Connect();
    TQuery* query = MakeQuery("Query2", {"select * from Table1"});
    // Declared out of the table's order, and in another letter case.
    Declare<TStringField>(query, "label", 150);
    Declare<TIntegerField>(query, "QUESTION");
    query->Open();
    ASSERT_EQ(query->FieldCount(), 2);
    EXPECT_EQ(query->Fields()[0]->FieldName(), "label");
    EXPECT_EQ(query->Fields()[1]->FieldName(), "QUESTION");
    EXPECT_EQ(query->FieldByName("Label")->AsString(), "Вопрос");
    EXPECT_EQ(query->FieldByName("Question")->AsInteger(), 1);
    // Column A is in the table and in the result of "select *", but it was not declared, so it is
    // no field of the query. FindField answers that with a null pointer, FieldByName with an
    // error.
    EXPECT_EQ(query->FindField("A"), nullptr);
    const QString message = ErrorOf([&] { query->FieldByName("A"); });
    EXPECT_TRUE(message.contains("Query2") && message.contains("A")) << message.toStdString();
}

TEST_P(FieldBindingTest, WithoutDeclaredFieldsTheColumnsBecomeFieldsUntilClose) {
    MakeDatabase(QuestionTablesSql);
    Admin().Execute("INSERT INTO Refs VALUES (0, 'низко', 'высоко')");
    Connect();
    TQuery* query = MakeQuery("Query4", {"select * from Refs"});
    query->Open();
    ASSERT_EQ(query->FieldCount(), 3);
    QStringList names;
    for (TField* field : query->Fields())
        names << field->FieldName();
    // PostgreSQL keeps the unquoted names of the schema in lower case.
    EXPECT_EQ(names.join(',').toLower(), "factor,lowest,highest");
    EXPECT_EQ(query->FieldByName("Factor")->DataType(), TFieldType::ftInteger);
    // The width comes from the column itself: Lowest is VARCHAR(250), so the field made for it has
    // size 250.
    EXPECT_EQ(query->FieldByName("Lowest")->Size(), 250);
    EXPECT_EQ(query->FieldByName("Highest")->AsString(), "высоко");

    // QPointer turns null when its object is destroyed, so the test can ask about the field after
    // Close without touching freed memory.
    QPointer<TField> field = query->FieldByName("Lowest");
    query->Close();
    EXPECT_TRUE(field.isNull()) << "fields made from the columns are destroyed on Close";
    EXPECT_EQ(query->FieldCount(), 0);
    // Opening again builds a fresh set of three fields; pointers taken during the first opening do
    // not come back to life.
    query->Open();
    EXPECT_EQ(query->FieldCount(), 3);
}

// One table and one declaration that does not fit it. The word in declare is matched against the
// if chain in the test; a word without a branch there declares no field, the query then opens with
// the table's columns, and the case fails for want of an error.
struct MismatchCase {
    const char* table;     // the table as the database has it
    const char* declare;   // which field the query declares
    const char* mustNameA; // words the error must hold
    const char* mustNameB;
    // Left null, it means that mustNameB holds for both engines.
    const char* mustNameBOnPostgres = nullptr; // when the server words it otherwise
};

// Built on DataFixtureBase and not on DataFixture, whose parameter is the engine alone. Here the
// parameter is a pair, and Engine() takes its first half.
class FieldMismatchTest : public DataFixtureBase,
                          public ::testing::WithParamInterface<std::tuple<TEngine, MismatchCase>> {
protected:
    TEngine Engine() const override { return std::get<0>(GetParam()); }
};

// Each case: a table that differs from the declaration in one way, and what the error says.
TEST_P(FieldMismatchTest, QueryRefusesToOpenNamingQueryAndField) {
    const MismatchCase& c = std::get<1>(GetParam());
    MakeDatabase(c.table);
    Connect();
    TQuery* query = MakeQuery("QueryX", {"select * from T"});
    const QString declare = c.declare;
    if (declare == "Small")
        Declare<TSmallintField>(query, "Question");
    else if (declare == "Integer")
        Declare<TIntegerField>(query, "Question");
    else if (declare == "Text60")
        Declare<TStringField>(query, "FIO", 60);
    else if (declare == "Bool")
        Declare<TBooleanField>(query, "Gender");
    else if (declare == "Date")
        Declare<TDateTimeField>(query, "Birthday");
    // When Open throws nothing, ErrorOf marks the test as failed and returns an empty string, so
    // the checks of the message below fail as well.
    const QString message = ErrorOf([&] { query->Open(); });
    EXPECT_FALSE(query->Active());
    EXPECT_TRUE(message.contains("QueryX")) << message.toStdString();
    // PostgreSQL names a table as it folded it: relation "t".
    const QString nameA = QString::fromUtf8(c.mustNameA);
    // The quotes belong to the search: they keep a folded one-letter name such as "t" from being
    // found inside some other word.
    EXPECT_TRUE(message.contains(nameA) ||
                (OnPostgres() && message.contains('"' + nameA.toLower() + '"')))
        << message.toStdString();
    // For the missing table this picks "does not exist" on PostgreSQL and "no such table" on
    // SQLite; a type mismatch has one wording for both.
    const char* nameB = OnPostgres() && c.mustNameBOnPostgres ? c.mustNameBOnPostgres : c.mustNameB;
    EXPECT_TRUE(message.contains(nameB)) << message.toStdString();
}

// Combine runs each case on each engine. The widths 50 and 61 lie on both sides of the declared
// 60, so a column must match the width exactly; a narrower one that would fit is refused too.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldMismatchTest,
    ::testing::Combine(
        ::testing::ValuesIn(AllEngines()),
        ::testing::Values(
            // Balls.Question of 32 bits refuses Query3's SMALLINT field, and the other way round.
            MismatchCase{"CREATE TABLE T (Question INTEGER)", "Small", "Question", "INTEGER"},
            MismatchCase{"CREATE TABLE T (Question SMALLINT)", "Integer", "Question", "SMALLINT"},
            MismatchCase{"CREATE TABLE T (Question INTEGER PRIMARY KEY)", "Small", "Question",
                         "INTEGER"},
            MismatchCase{"CREATE TABLE T (Question BIGINT)", "Integer", "Question", "BIGINT"},
            MismatchCase{"CREATE TABLE T (FIO VARCHAR(50))", "Text60", "FIO", "VARCHAR(50)"},
            MismatchCase{"CREATE TABLE T (FIO VARCHAR(61))", "Text60", "FIO", "VARCHAR(61)"},
            MismatchCase{"CREATE TABLE T (FIO TEXT)", "Text60", "FIO", "TEXT"},
            MismatchCase{"CREATE TABLE T (FIO INTEGER)", "Text60", "FIO", "INTEGER"},
            MismatchCase{"CREATE TABLE T (Gender SMALLINT)", "Bool", "Gender", "SMALLINT"},
            MismatchCase{"CREATE TABLE T (Birthday VARCHAR(10))", "Date", "Birthday",
                         "VARCHAR(10)"},
            MismatchCase{"CREATE TABLE T (Other INTEGER)", "Integer", "Question", "нет столбца"},
            MismatchCase{"CREATE TABLE Other (Question INTEGER)", "Integer", "T", "no such table",
                         "does not exist"})),
    [](const ::testing::TestParamInfo<std::tuple<TEngine, MismatchCase>>& info) {
        // The index runs through the whole combined list, which keeps the names unique, as
        // GoogleTest requires.
        return std::string(EngineName(std::get<0>(info.param))) + "_" + std::to_string(info.index);
    });

TEST_P(FieldBindingTest, MatchingTypesOpen) {
    // The counterpart of the mismatches: INT counts as INTEGER, the three date types all fit a
    // TDateTimeField, and CHAR(3) and VARCHAR(7) fit string fields of just those widths.
    MakeDatabase("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, Q INT, S SMALLINT, "
                 "B BOOLEAN, D DATE, DT DATETIME, TS TIMESTAMP, C CHAR(3), V VARCHAR(7))");
    Connect();
    TQuery* query = MakeQuery("QueryX", {"select * from T"});
    Declare<TIntegerField>(query, "ID"); // an auto-increment key counts as 32 bits
    Declare<TIntegerField>(query, "Q");
    Declare<TSmallintField>(query, "S");
    Declare<TBooleanField>(query, "B");
    Declare<TDateTimeField>(query, "D");
    Declare<TDateTimeField>(query, "DT");
    Declare<TDateTimeField>(query, "TS");
    Declare<TStringField>(query, "C", 3);
    Declare<TStringField>(query, "V", 7);
    EXPECT_NO_THROW(query->Open());
    EXPECT_TRUE(query->Active());
    EXPECT_TRUE(query->IsEmpty());
}

TEST_P(FieldBindingTest, CalculatedFieldsNeedNoColumn) {
    MakeDatabase(EmployerSql);
    Connect();
    TQuery* query = MakeQuery1();
    auto* genderText = Declare<TStringField>(query, "GenderText", 1);
    // Must be set before Open: a plain field without a column of its name is refused, as the case
    // "нет столбца" shows.
    genderText->SetCalculated(true);
    EXPECT_NO_THROW(query->Open());
    // The 22 fields of MakeQuery1 and the calculated one.
    EXPECT_EQ(query->FieldCount(), 23);
}

TEST_P(FieldBindingTest, FieldsCannotChangeWhileOpen) {
    MakeDatabase(EmployerSql);
    Connect();
    TQuery* query = MakeQuery1();
    query->Open();
    auto* extra = new TIntegerField(Owner());
    // Employer does have a column ID of a fitting type, so the refusal can only come from the
    // query being open.
    extra->SetFieldName("ID");
    EXPECT_THROW(extra->SetDataSet(query), EDatabaseError);
    EXPECT_EQ(query->FieldCount(), 22);
}

TEST_P(FieldBindingTest, FieldsAndDataSetDieInAnyOrder) {
    MakeDatabase(EmployerSql);
    Connect();
    {
        TQuery* query = MakeQuery1();
        query->Open();
        // Deleting a field takes it out of its open query: 22 fields become 21, and a search by
        // name no longer finds it.
        delete query->FieldByName("FIO"); // the field goes first
        EXPECT_EQ(query->FieldCount(), 21);
        EXPECT_EQ(query->FindField("FIO"), nullptr);
        delete query;
    }
    {
        TQuery* query = MakeQuery1();
        QPointer<TField> fio = query->FieldByName("FIO");
        query->Open();
        delete query; // the data set goes first; its declared fields stay with their owner
        ASSERT_FALSE(fio.isNull());
        EXPECT_EQ(fio->DataSet(), nullptr);
        // The query was deleted while open, so the field has to let go of it; it then reads as
        // null and empty instead of reaching into the destroyed data set.
        EXPECT_TRUE(fio->IsNull());
        EXPECT_EQ(fio->AsString(), "");
    }
}

INSTANTIATE_FOR_ENGINES(FieldBindingTest);

} // namespace
