// A detail query takes its unbound parameters from its master's current record and is run
// again whenever that record changes.

#include "DataFixture.h"

#include <QPointer>

namespace {

// Builds a two-level chain: Query2 reads Table1 as the master, DataSource2 publishes its current
// record, and Query3 reads the Balls rows whose Question matches. Both queries are left closed, so
// each test picks its own order of opening.
class MasterDetailTest : public DataFixture {
protected:
    // The rows cover three cases. Question 1 has one Balls row, question 2 has two, and question 3
    // has none. If the connection is not set up, the method returns early and the query pointers
    // stay null.
    void SetUp() override {
        if (!SetUpConnected(
                QuestionTablesSql,
                "INSERT INTO Table1 VALUES (1, 'q1', 'a', 'b', 'c'), (2, 'q2', 'a', 'b', 'c'),"
                " (3, 'q3 без баллов', 'a', 'b', 'c');"
                "INSERT INTO Balls VALUES (1, 1, 1, 2, 0), (2, 2, 0, 1, 2), (2, 2, 9, 9, 9);"
                "INSERT INTO Refs VALUES (0, 'low0', 'high0'), (1, 'low1', 'high1');"
                "INSERT INTO Table2 VALUES (0, 'MD', 'Описание шкалы MD');"))
            return;

        query2_ = MakeQuery("Query2", {"select * from Table1"});
        Declare<TIntegerField>(query2_, "Question");
        Declare<TStringField>(query2_, "Label", 150);
        source2_ = new TDataSource(Owner());
        source2_->SetName("DataSource2");
        source2_->SetDataSet(query2_);

        query3_ = MakeQuery("Query3", {"select * from Balls", "where (:Question = Question)"});
        TParam* param = query3_->Params().FindParam("Question");
        param->SetDataType(TFieldType::ftInteger);
        param->SetValue(0);
        // Must follow SetValue, which binds the parameter as a side effect
        // (BoundParameterIsNotTakenFromTheMaster relies on that). Left bound, the detail would
        // look for question 0 and find no rows whatever the master's record.
        param->SetBound(false);
        Declare<TSmallintField>(query3_, "Question");
        Declare<TIntegerField>(query3_, "Factor");
        Declare<TSmallintField>(query3_, "A1");
        Declare<TSmallintField>(query3_, "B1");
        Declare<TSmallintField>(query3_, "C1");
        query3_->SetDataSource(source2_);
        // Each run opens the detail again, so counting AfterOpen counts runs. The first Open
        // counts too, which is why a test sets the counter to zero before the step it measures.
        query3_->AfterOpen = [this](TDataSet*) { ++detailRuns_; };
    }

    TQuery* query2_ = nullptr;
    TQuery* query3_ = nullptr;
    TDataSource* source2_ = nullptr;
    int detailRuns_ = 0;
};

TEST_P(MasterDetailTest, ParametersAreFoundOutsideQuotes) {
    // The colons in the quoted text, the quoted identifier, the cast and both kinds of comment are
    // decoys. The -- comment has to end with the first string, or it would swallow the where
    // clause on the second.
    TQuery* query = MakeQuery("Q", {"select ':Not' as a, \"x:y\" as b, 1::int -- :Comment",
                                    "from T where a = :One and b = :two and c = :One /* :No */"});
    // Three real references remain, One, two and One again. A repeated name gives a single
    // parameter, and the order is that of first appearance.
    ASSERT_EQ(query->Params().Count(), 2);
    EXPECT_EQ(query->Params().Items(0)->Name(), "One");
    EXPECT_EQ(query->Params().Items(1)->Name(), "two");
    EXPECT_EQ(query3_->Params().Count(), 1);
    // The lookup by name ignores case: the SQL says Question.
    EXPECT_EQ(query3_->ParamByName("question")->DataType(), TFieldType::ftInteger);
}

TEST_P(MasterDetailTest, DetailFollowsTheMastersCurrentRecord) {
    query2_->Open();
    EXPECT_FALSE(query3_->Active()) << "opening the master alone opens no detail";
    query3_->Open();
    EXPECT_EQ(query3_->RecordCount(), 1);
    EXPECT_EQ(query3_->FieldByName("B1")->AsInteger(), 2);
    EXPECT_EQ(query3_->ParamByName("Question")->DataType(), TFieldType::ftInteger);

    detailRuns_ = 0;
    ASSERT_TRUE(query2_->Locate("Question", 2));
    EXPECT_EQ(detailRuns_, 1);
    // Two rows for question 2: the detail stands on the first.
    EXPECT_EQ(query3_->RecordCount(), 2);
    EXPECT_EQ(query3_->RecNo(), 1);
    EXPECT_EQ(query3_->FieldByName("A1")->AsInteger(), 0);
    EXPECT_EQ(query3_->FieldByName("C1")->AsInteger(), 2);

    // Puts the detail on its second row, so that RecNo 1 after the next Locate can come only from
    // a new run.
    query3_->Next();
    query2_->Locate("Question", 2); // a find of the same record runs the detail again
    EXPECT_EQ(query3_->RecNo(), 1);

    query2_->First();
    EXPECT_EQ(query3_->FieldByName("Question")->AsInteger(), 1);
}

// A detail whose run fails on a move of the master (its table away for a moment, as with a
// lost connection) runs again at the master's next move, instead of staying closed and
// reading as empty; a detail closed on purpose stays closed.
TEST_P(MasterDetailTest, DetailWhoseRunFailedRunsAgainAtTheNextMove) {
    query2_->Open();
    query3_->Open();
    Admin().Execute("ALTER TABLE Balls RENAME TO BallsAway");
    // The detail runs inside the master's move, so its failure comes out of the master's Locate,
    // and the message names Query3, not Query2.
    const QString message = ErrorOf([&] { query2_->Locate("Question", 2); });
    EXPECT_TRUE(message.contains("Query3")) << message.toStdString();
    EXPECT_FALSE(query3_->Active());

    Admin().Execute("ALTER TABLE BallsAway RENAME TO Balls");
    ASSERT_TRUE(query2_->Locate("Question", 2));
    ASSERT_TRUE(query3_->Active());
    EXPECT_EQ(query3_->RecordCount(), 2);
    EXPECT_EQ(query3_->FieldByName("B1")->AsInteger(), 1);

    Admin().Execute("ALTER TABLE Balls RENAME TO BallsAway");
    ErrorOf([&] { query2_->First(); });
    // The failed run has already left the detail inactive, yet this Close still matters: it
    // withdraws the pending rerun, so the Next below must not open the detail although its table
    // is back.
    query3_->Close();
    Admin().Execute("ALTER TABLE BallsAway RENAME TO Balls");
    query2_->Next();
    EXPECT_FALSE(query3_->Active()) << "closed by its user, the detail stays closed";
}

// A detail keeps its statement and its fields' bindings from run to run. When its master's
// statement or its own has failed and the tables come back, changed or not, it reads them as
// they are now: columns in other places, and a column of another type refused by its field.
TEST_P(MasterDetailTest, DetailAfterAFailedRunReadsTheTablesAsTheyCameBack) {
    // Reads by field name, so the text keeps the order A1 B1 C1 wherever those columns stand in
    // the table.
    const auto points = [this] {
        return QStringList{query3_->FieldByName("A1")->AsString(),
                           query3_->FieldByName("B1")->AsString(),
                           query3_->FieldByName("C1")->AsString()}
            .join(' ');
    };
    query2_->Open();
    query3_->Open();
    ASSERT_EQ(points(), "1 2 0");

    // Closing the master leaves the detail open without rows. It stays so through the master's
    // failed Open and fills again at the successful one, with no call on Query3 itself.
    query2_->Close();
    Admin().Execute("ALTER TABLE Table1 RENAME TO Table1Away");
    EXPECT_THROW(query2_->Open(), EDatabaseError);
    Admin().Execute("ALTER TABLE Table1Away RENAME TO Table1");
    query2_->Open();
    ASSERT_TRUE(query3_->Active());
    EXPECT_EQ(points(), "1 2 0");
    ASSERT_TRUE(query2_->Locate("Question", 2));
    EXPECT_EQ(points(), "0 1 2");

    Admin().Execute("ALTER TABLE Balls RENAME TO BallsAway");
    EXPECT_TRUE(ErrorOf([&] { query2_->Locate("Question", 1); }).contains("Query3"));
    EXPECT_FALSE(query3_->Active());
    // The same columns in reverse order. For question 2 the row (4, 5, 6, 2, 2) has C1=4, B1=5,
    // A1=6 and so reads "6 5 4". Bindings kept from the old layout would take the third, fourth
    // and fifth columns and read "6 2 2".
    Admin().ExecuteScript("CREATE TABLE Balls (C1 SMALLINT, B1 SMALLINT, A1 SMALLINT, "
                          "Factor INTEGER, Question SMALLINT);"
                          "INSERT INTO Balls VALUES (7, 8, 9, 1, 1), (4, 5, 6, 2, 2);");
    ASSERT_TRUE(query2_->Locate("Question", 2));
    ASSERT_TRUE(query3_->Active());
    EXPECT_EQ(points(), "6 5 4");
    ASSERT_TRUE(query2_->Locate("Question", 1));
    EXPECT_EQ(points(), "9 8 7");

    // B1 is declared as a smallint field, so a text column under that name has to be refused when
    // the detail runs, with an error naming both query and field.
    Admin().ExecuteScript("DROP TABLE Balls;"
                          "CREATE TABLE Balls (Question SMALLINT, Factor INTEGER, A1 SMALLINT, "
                          "B1 VARCHAR(5), C1 SMALLINT);"
                          "INSERT INTO Balls VALUES (2, 2, 1, 'x', 3);");
    const QString message = ErrorOf([&] { query2_->Locate("Question", 2); });
    EXPECT_TRUE(message.contains("Query3") && message.contains("B1")) << message.toStdString();
    EXPECT_FALSE(query3_->Active());

    // With the column's type right again, the next Locate is enough to recover. The refusal must
    // not leave the detail closed for good.
    Admin().ExecuteScript("DROP TABLE Balls; DROP TABLE BallsAway;"
                          "CREATE TABLE Balls (Question SMALLINT, Factor INTEGER, A1 SMALLINT, "
                          "B1 SMALLINT, C1 SMALLINT);"
                          "INSERT INTO Balls VALUES (2, 2, 3, 4, 5);");
    ASSERT_TRUE(query2_->Locate("Question", 2));
    ASSERT_TRUE(query3_->Active());
    EXPECT_EQ(points(), "3 4 5");
}

TEST_P(MasterDetailTest, NoPointsRowLeavesTheDetailEmptyAndItsQuestionNull) {
    query2_->Open();
    query3_->Open();
    ASSERT_TRUE(query2_->Locate("Question", 3));
    EXPECT_TRUE(query3_->Active());
    EXPECT_TRUE(query3_->IsEmpty());
    EXPECT_TRUE(query3_->FieldByName("Question")->IsNull());
    // A field with no record reads as 0, the same as a stored score of 0 such as A1 of question 2.
    // IsNull is what tells the two apart.
    EXPECT_EQ(query3_->FieldByName("A1")->AsInteger(), 0);
}

TEST_P(MasterDetailTest, MasterWithoutCurrentRecordGivesNoRows) {
    Admin().Execute("DELETE FROM Table1");
    query2_->Open();
    query3_->Open();
    EXPECT_TRUE(query3_->IsEmpty());

    // Closing the master leaves the detail open with no rows.
    Admin().Execute("INSERT INTO Table1 (Question) VALUES (1)");
    // The master has to be reopened to see the inserted row. It then stands on question 1, and the
    // detail, open all along, picks up that question's single row.
    query2_->Close();
    query2_->Open();
    EXPECT_EQ(query3_->RecordCount(), 1);
    query2_->Close();
    EXPECT_TRUE(query3_->Active());
    EXPECT_TRUE(query3_->IsEmpty());
}

TEST_P(MasterDetailTest, MissingDescriptionReadsAsEmptyText) {
    TQuery* query4 = MakeQuery("Query4", {"select * from Refs"});
    auto* source4 = new TDataSource(Owner());
    source4->SetDataSet(query4);
    source4->SetAutoEdit(false);
    // Unlike in SetUp, the parameter gets no type or value here. Refs has factors 0 and 1 but
    // Table2 describes just 0, so moving to factor 1 leaves the detail empty.
    TQuery* query5 = MakeQuery("Query5", {"select * from Table2", "where (:Factor = Factor)"});
    Declare<TIntegerField>(query5, "Factor");
    Declare<TStringField>(query5, "Factors", 5);
    Declare<TStringField>(query5, "Description", 200);
    query5->SetDataSource(source4);
    query4->Open();
    query5->Open();
    EXPECT_EQ(query5->FieldByName("Description")->AsString(), "Описание шкалы MD");
    ASSERT_TRUE(query4->Locate("Factor", 1));
    EXPECT_TRUE(query5->IsEmpty());
    EXPECT_EQ(query5->FieldByName("Description")->AsString(), "");
    // The parameter took the master field's type.
    EXPECT_EQ(query5->ParamByName("Factor")->DataType(), TFieldType::ftInteger);
}

TEST_P(MasterDetailTest, BoundParameterIsNotTakenFromTheMaster) {
    // Setting a value binds the parameter. The master opens on question 1, which has one row, so a
    // count of 2 shows that the bound value 2 was used.
    query3_->ParamByName("Question")->SetValue(2);
    query2_->Open();
    query3_->Open();
    EXPECT_EQ(query3_->RecordCount(), 2);
}

// An unbound parameter with no data source has nowhere to take a value from, so Open fails. A
// source that has lost its data set is a different case and gives an empty result, as the next
// test shows.
TEST_P(MasterDetailTest, UnboundParameterWithoutMasterIsAnError) {
    query3_->SetDataSource(nullptr);
    const QString message = ErrorOf([&] { query3_->Open(); });
    EXPECT_TRUE(message.contains("Query3") && message.contains("Question"))
        << message.toStdString();
}

TEST_P(MasterDetailTest, SourcesLinksAndDataSetsDieInAnyOrder) {
    query2_->Open();
    query3_->Open();
    delete source2_; // the master's source goes first: the detail just loses its master
    EXPECT_EQ(query3_->DataSource(), nullptr);
    // The master moves to question 2, which has two rows. The detail still holding one shows that
    // the move no longer reaches it.
    query2_->Next();
    EXPECT_EQ(query3_->RecordCount(), 1);

    auto* source = new TDataSource(Owner());
    source->SetDataSet(query2_);
    query3_->SetDataSource(source);
    delete query2_; // the master goes first
    EXPECT_EQ(source->DataSet(), nullptr);
    query3_->Close();
    query3_->Open(); // the master is gone: no current record, no rows
    EXPECT_TRUE(query3_->IsEmpty());
    delete query3_;
    delete source;
}

// Records the events a link receives, in order, so that a test can compare the whole sequence and
// notice extra events as well as lost ones.
class CountingLink : public TDataLink {
public:
    void DataEvent(TDataEvent event) override { events.push_back(event); }
    std::vector<TDataEvent> events;
};

TEST_P(MasterDetailTest, LinksHearOpeningMovingAndClosing) {
    CountingLink link;
    link.SetDataSource(source2_);
    EXPECT_EQ(link.DataSet(), query2_);
    EXPECT_FALSE(link.Active());
    query2_->Open();
    EXPECT_TRUE(link.Active());
    query2_->Next();
    query2_->Close();
    // Opening and closing send the same event, and a listener tells them apart by Active().
    // Opening sends no scroll event of its own; the one here comes from Next.
    const std::vector<TDataEvent> expected = {
        TDataEvent::deActiveChange, TDataEvent::deDataSetScroll, TDataEvent::deActiveChange};
    EXPECT_EQ(link.events, expected);
    {
        // Destroyed at the end of the block while its source lives on, so its destructor has to
        // detach it, or the Open below would call into a dead object.
        CountingLink shortLived;
        shortLived.SetDataSource(source2_);
    }
    query2_->Open(); // the destroyed link is not called
    // The three events above plus the one for reopening: the surviving link stays attached after
    // the other one has gone.
    EXPECT_EQ(link.events.size(), 4u);
}

// GoogleTest runs TEST_P bodies only for instantiated parameters, so without this line none of the
// tests above would run.
INSTANTIATE_FOR_ENGINES(MasterDetailTest);

} // namespace
