// What only the PostgreSQL driver turns into the data layer's forms: booleans ("t" and "f"
// on the wire) and the padding of char(n), which the server adds and does not count. Read
// and written through declared fields and found by searches, on a result read whole and on
// a live one (read in pages, its searches handed to the server).

#include "DataFixture.h"

namespace {

class PostgresConversionsTest : public PostgresFixture {
protected:
    // Every record of the query, one line each: the fields' values in order, a text in
    // «», a null as "null".
    static QStringList Records(TQuery* query) {
        QStringList lines;
        for (query->First(); !query->Eof(); query->Next()) {
            QStringList values;
            for (TField* field : query->Fields()) {
                if (field->IsNull())
                    values << "null";
                else if (field->DataType() == TFieldType::ftBoolean)
                    values << (field->AsBoolean() ? "true" : "false");
                else if (field->DataType() == TFieldType::ftString)
                    values << "«" + field->AsString() + "»";
                else
                    values << field->AsString();
            }
            lines << values.join(' ');
        }
        return lines;
    }
    // The value of N in the record a search finds; 0 when it finds none.
    static int Found(TQuery* query, const QString& field, const QVariant& value) {
        return query->Locate(field, value) ? query->FieldByName("N")->AsInteger() : 0;
    }
};

TEST_F(PostgresConversionsTest, BooleansReadFindAndStoreAsTruthValues) {
    MakeDatabase("CREATE TABLE T (ID SERIAL PRIMARY KEY, N INTEGER, F BOOLEAN)");
    Admin().Execute("INSERT INTO T (N, F) VALUES (1, true), (2, false), (3, NULL)");
    Connect();
    for (bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "read whole");
        TQuery* query = MakeQuery(live ? "Live" : "Whole", {"select * from T"}, live);
        Declare<TIntegerField>(query, "N");
        Declare<TBooleanField>(query, "F");
        query->Open();
        EXPECT_EQ(Records(query), QStringList({"1 true", "2 false", "3 null"}));
        EXPECT_EQ(Found(query, "F", true), 1);
        EXPECT_EQ(Found(query, "F", false), 2) << "null is not false";
        EXPECT_EQ(Found(query, "N;F", QVariantList{3, false}), 0);
    }

    TQuery* query = MakeQuery("Writer", {"select * from T"}, true);
    Declare<TIntegerField>(query, "N");
    Declare<TBooleanField>(query, "F");
    query->Open();
    ASSERT_TRUE(query->Locate("N", 2));
    query->Edit();
    query->FieldByName("F")->SetAsBoolean(true);
    query->Post();
    ASSERT_TRUE(query->Locate("N", 1));
    query->Edit();
    query->FieldByName("F")->SetAsBoolean(false);
    query->Post();
    query->Append();
    query->FieldByName("N")->SetAsInteger(4);
    query->FieldByName("F")->SetAsBoolean(true);
    query->Post();
    TPgSession check(ServerConnection());
    EXPECT_EQ(check.Rows("SELECT N, F::text FROM T ORDER BY N"),
              (std::vector<QVariantList>{{qlonglong(1), "false"},
                                         {qlonglong(2), "true"},
                                         {qlonglong(3), QVariant()},
                                         {qlonglong(4), "true"}}));
    query->Close();
    query->Open();
    EXPECT_EQ(Records(query), QStringList({"1 false", "2 true", "3 null", "4 true"}));
}

// char(n) pads to n with spaces that the server itself ignores: they are not part of the
// text. Spaces the text has before its end, and every space of a varchar, are.
TEST_F(PostgresConversionsTest, CharPaddingIsNotPartOfTheText) {
    MakeDatabase("CREATE TABLE T (ID SERIAL PRIMARY KEY, N INTEGER, C CHAR(4), V VARCHAR(4))");
    Admin().Execute("INSERT INTO T (N, C, V) VALUES (1, 'ab', 'ab  '), (2, '  ab', '  ab'), "
                    "(3, 'abcd', 'abcd'), (4, '', ''), (5, 'жё', 'жё'), (6, NULL, NULL), "
                    "(7, 'a b', 'a b ')");
    Connect();
    const QStringList stored = {"1 «ab» «ab  »", "2 «  ab» «  ab»", "3 «abcd» «abcd»", "4 «» «»",
                                "5 «жё» «жё»",   "6 null null",     "7 «a b» «a b »"};
    for (bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "read whole");
        TQuery* query = MakeQuery(live ? "Live" : "Whole", {"select * from T"}, live);
        Declare<TIntegerField>(query, "N");
        Declare<TStringField>(query, "C", 4);
        Declare<TStringField>(query, "V", 4);
        query->Open();
        EXPECT_EQ(Records(query), stored);
        EXPECT_EQ(Found(query, "C", "ab"), 1);
        EXPECT_EQ(Found(query, "C", "ab  "), 0) << "the padding reads as no text";
        EXPECT_EQ(Found(query, "C", "  ab"), 2);
        EXPECT_EQ(Found(query, "C", ""), 4);
        EXPECT_EQ(Found(query, "C", "жё"), 5);
        EXPECT_EQ(Found(query, "C", "a b"), 7);
        EXPECT_EQ(Found(query, "V", "ab"), 0) << "a varchar keeps its spaces";
        EXPECT_EQ(Found(query, "V", "ab  "), 1);
    }

    TQuery* query = MakeQuery("Writer", {"select * from T"}, true);
    Declare<TIntegerField>(query, "N");
    Declare<TStringField>(query, "C", 4);
    Declare<TStringField>(query, "V", 4);
    query->Open();
    query->Append();
    query->FieldByName("N")->SetAsInteger(8);
    query->FieldByName("C")->SetAsString(" э");
    query->FieldByName("V")->SetAsString(" э");
    query->Post();
    EXPECT_EQ(query->FieldByName("C")->AsString(), " э");
    query->Close();
    query->Open();
    ASSERT_EQ(Found(query, "N", 8), 8);
    EXPECT_EQ(query->FieldByName("C")->AsString(), " э");
    TPgSession check(ServerConnection());
    EXPECT_EQ(check.Rows("SELECT C::text, V FROM T WHERE N = 8"),
              (std::vector<QVariantList>{{" э", " э"}}));
}

} // namespace
