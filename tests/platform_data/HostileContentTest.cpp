// SQLite lets any value into any column (PostgreSQL refuses such values when they are written).
// What the fields make of values that do not fit their declared type: an error naming query, field
// and record, or a documented reading.

#include "DataFixture.h"

namespace {

struct HostileCase {
    const char* name;
    const char* column; // declared type in the table
    const char* insert; // SQL value expression
    TFieldType field;
    const char* error; // words the error holds; nullptr when the value reads
    QVariant reads;    // what it reads as otherwise
};

class HostileContentTest : public SqliteFixture,
                           public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileContentTest, ValueIsRefusedClearlyOrReadAsDocumented) {
    const HostileCase& c = GetParam();
    MakeDatabase(QString("CREATE TABLE T (V %1);").arg(c.column));
    // A good row first, so that the bad one is record 2.
    Admin().Execute("INSERT INTO T VALUES (NULL)");
    Admin().Execute(QString("INSERT INTO T VALUES (%1)").arg(c.insert));
    Connect();
    TQuery* query = MakeQuery("QueryH", {"select * from T"});
    TField* field = nullptr;
    switch (c.field) {
    case TFieldType::ftSmallint:
        field = Declare<TSmallintField>(query, "V");
        break;
    case TFieldType::ftInteger:
        field = Declare<TIntegerField>(query, "V");
        break;
    case TFieldType::ftBoolean:
        field = Declare<TBooleanField>(query, "V");
        break;
    case TFieldType::ftDateTime:
        field = Declare<TDateTimeField>(query, "V");
        break;
    default:
        field = Declare<TStringField>(query, "V", 5);
        break;
    }
    query->Open();
    query->Next();
    ASSERT_EQ(query->RecNo(), 2);
    if (c.error != nullptr) {
        const QString message = ErrorOf([&] { field->Value(); });
        EXPECT_TRUE(message.contains("QueryH")) << message.toStdString();
        EXPECT_TRUE(message.contains("поле V")) << message.toStdString();
        EXPECT_TRUE(message.contains("запись 2")) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.error))) << message.toStdString();
        // The same for a grid reading that record without moving, and for a search.
        query->First();
        EXPECT_THROW(query->ValueAt(2, field), EDatabaseError);
        EXPECT_THROW(query->Locate("V", QVariant(1)), EDatabaseError);
    } else {
        EXPECT_EQ(field->Value(), c.reads);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileContentTest,
    ::testing::Values(
        HostileCase{"TextInSmallint",
                    "SMALLINT",
                    "'двенадцать'",
                    TFieldType::ftSmallint,
                    "текст «двенадцать»",
                    {}},
        HostileCase{
            "TooLargeForSmallint", "SMALLINT", "40000", TFieldType::ftSmallint, "40000", {}},
        HostileCase{
            "TooLargeForInteger", "INTEGER", "5000000000", TFieldType::ftInteger, "5000000000", {}},
        HostileCase{"FractionInInteger", "INTEGER", "1.5", TFieldType::ftInteger, "1.5", {}},
        HostileCase{"BlobInInteger", "INTEGER", "x'0102'", TFieldType::ftInteger, "текст", {}},
        HostileCase{"WholeRealReads", "SMALLINT", "CAST(7 AS REAL)", TFieldType::ftSmallint,
                    nullptr, QVariant(7)},
        HostileCase{"BooleanTwo", "BOOLEAN", "2", TFieldType::ftBoolean, "0 или 1", {}},
        HostileCase{"BooleanText", "BOOLEAN", "'yes'", TFieldType::ftBoolean, "yes", {}},
        HostileCase{
            "DateNotParsing", "DATE", "'30.04.1980'", TFieldType::ftDateTime, "30.04.1980", {}},
        HostileCase{"DateThatDoesNotExist",
                    "DATE",
                    "'1980-02-30'",
                    TFieldType::ftDateTime,
                    "1980-02-30",
                    {}},
        HostileCase{"DateAsNumber", "DATE", "2444360", TFieldType::ftDateTime, "2444360", {}},
        HostileCase{"InvalidUtf8ReadsWithReplacement", "VARCHAR(5)", "CAST(x'41FF42' AS TEXT)",
                    TFieldType::ftString, nullptr,
                    QVariant(QString::fromUtf8("A\xEF\xBF\xBD"
                                               "B"))},
        HostileCase{"TextWiderThanColumnReadsCut", "VARCHAR(5)", "'абвгдеё'", TFieldType::ftString,
                    nullptr, QVariant(QString("абвгд"))},
        HostileCase{"NumberInTextReadsAsText", "VARCHAR(5)", "CAST(12 AS INTEGER)",
                    TFieldType::ftString, nullptr, QVariant(QString("12"))}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

} // namespace
