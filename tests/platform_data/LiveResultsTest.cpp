// A live result of "select * from Employer": appending, editing, posting at once by the
// row's key, cancelling and deleting; and the change mark by which a reopened result keeps
// its keys.

#include "DataFixture.h"
#include "platform/data/RecordStore.h"

#include <QFile>

namespace {

class LiveResultsTest : public DataFixture {
protected:
    void SetUp() override {
        if (!SetUpConnected(EmployerSql,
                            "INSERT INTO Employer (FIO, S1) VALUES ('A', 1), ('B', 2), ('C', 3)"))
            return;
        query_ = MakeQuery1();
        query_->Open();
    }

    QStringList Names() {
        QStringList names;
        for (const auto& row : Sql("SELECT FIO FROM Employer ORDER BY ID").Rows)
            names << row.at(0).toString();
        return names;
    }

    TQuery* query_ = nullptr;
};

TEST_P(LiveResultsTest, AppendPostInsertsAtOnceAndStaysOnTheNewRecord) {
    query_->Next();
    query_->Append();
    EXPECT_EQ(query_->State(), TDataSetState::dsInsert);
    EXPECT_TRUE(query_->FieldByName("FIO")->IsNull()) << "a new record starts empty";
    query_->FieldByName("FIO")->SetAsString("D");
    query_->FieldByName("S1")->SetAsInteger(0);
    EXPECT_EQ(query_->FieldByName("FIO")->AsString(), "D");
    query_->Post();
    EXPECT_EQ(query_->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Names(), QStringList({"A", "B", "C", "D"}));
    EXPECT_EQ(query_->RecNo(), 4);
    EXPECT_EQ(query_->RecordCount(), 4);
    EXPECT_EQ(query_->FieldByName("FIO")->AsString(), "D");
    EXPECT_EQ(query_->RowKey().toLongLong(), 4);
    EXPECT_EQ(query_->LastInsertedKey().toLongLong(), 4);

    // Unset fields are stored as null.
    EXPECT_EQ(Sql("SELECT S2 IS NULL FROM Employer WHERE ID = 4").Rows.at(0).at(0).toLongLong(), 1);

    // The key is kept across Close and Open and leads back to the record.
    query_->Close();
    query_->Open();
    EXPECT_EQ(query_->LastInsertedKey().toLongLong(), 4);
    EXPECT_EQ(query_->RecNo(), 1);
    ASSERT_TRUE(query_->LocateKey(query_->LastInsertedKey()));
    EXPECT_EQ(query_->FieldByName("FIO")->AsString(), "D");
    EXPECT_FALSE(query_->LocateKey(99));
}

TEST_P(LiveResultsTest, EditPostUpdatesExactlyThatRow) {
    // Same names in two rows: the key, not the values, says which one is updated.
    Admin().Execute("UPDATE Employer SET FIO = 'A'");
    query_->Close();
    query_->Open();
    query_->Next();
    query_->Edit();
    EXPECT_EQ(query_->State(), TDataSetState::dsEdit);
    query_->FieldByName("S1")->SetAsInteger(20);
    EXPECT_EQ(query_->FieldByName("S1")->AsInteger(), 20);
    query_->Post();
    const TDriverResult rows = Sql("SELECT ID, S1 FROM Employer ORDER BY ID");
    const std::vector<std::vector<QVariant>> expected = {
        {qlonglong(1), qlonglong(1)}, {qlonglong(2), qlonglong(20)}, {qlonglong(3), qlonglong(3)}};
    EXPECT_EQ(rows.Rows, expected);
    EXPECT_EQ(query_->RecNo(), 2);
    EXPECT_EQ(query_->FieldByName("S1")->AsInteger(), 20);
}

TEST_P(LiveResultsTest, PostedRecordIsSeenByAnotherConnectionAtOnce) {
    query_->Append();
    query_->FieldByName("FIO")->SetAsString("Новый");
    query_->Post();
    auto other = OpenDriverConnection(ResolveAlias("Test"));
    EXPECT_EQ(other->Select("SELECT count(*) FROM Employer WHERE FIO = ?", {"Новый"})
                  .Rows.at(0)
                  .at(0)
                  .toLongLong(),
              1);
}

TEST_P(LiveResultsTest, CancelDropsTheChange) {
    query_->Next();
    query_->Edit();
    query_->FieldByName("FIO")->SetAsString("X");
    query_->Cancel();
    EXPECT_EQ(query_->FieldByName("FIO")->AsString(), "B");
    query_->Append();
    query_->FieldByName("FIO")->SetAsString("Y");
    query_->Cancel();
    EXPECT_EQ(query_->RecNo(), 2);
    EXPECT_EQ(query_->FieldByName("FIO")->AsString(), "B");
    EXPECT_EQ(Names(), QStringList({"A", "B", "C"}));
}

TEST_P(LiveResultsTest, MovingPostsAPendingChange) {
    query_->Edit();
    query_->FieldByName("FIO")->SetAsString("A2");
    query_->Next();
    EXPECT_EQ(Names(), QStringList({"A2", "B", "C"}));
    EXPECT_EQ(query_->FieldByName("FIO")->AsString(), "B");
}

TEST_P(LiveResultsTest, DeleteMovesToTheNextOrTheNewLastRow) {
    int scrolls = 0;
    query_->AfterScroll = [&](TDataSet*) { ++scrolls; };
    query_->Next();
    query_->Delete();
    EXPECT_EQ(Names(), QStringList({"A", "C"}));
    EXPECT_EQ(query_->FieldByName("FIO")->AsString(), "C");
    EXPECT_EQ(query_->RecNo(), 2);
    query_->Delete();
    EXPECT_EQ(query_->FieldByName("FIO")->AsString(), "A");
    EXPECT_EQ(query_->RecNo(), 1);
    query_->Delete();
    EXPECT_TRUE(query_->IsEmpty());
    EXPECT_EQ(query_->RecNo(), 0);
    EXPECT_TRUE(Names().isEmpty());
    EXPECT_EQ(scrolls, 4);
    EXPECT_THROW(query_->Delete(), EDatabaseError);
}

TEST_P(LiveResultsTest, EditOnAnEmptyResultStartsANewRecord) {
    Admin().Execute("DELETE FROM Employer");
    query_->Close();
    query_->Open();
    query_->Edit();
    EXPECT_EQ(query_->State(), TDataSetState::dsInsert);
}

TEST_P(LiveResultsTest, FailedPostKeepsTheRecordInItsMode) {
    if (OnPostgres())
        Admin().ExecuteScript(
            "CREATE FUNCTION no_z() RETURNS trigger AS $$ BEGIN IF NEW.fio = 'Z' THEN RAISE "
            "EXCEPTION 'Z refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql; CREATE TRIGGER "
            "NoZ BEFORE INSERT ON Employer FOR EACH ROW EXECUTE FUNCTION no_z();");
    else
        Admin().ExecuteScript("CREATE TRIGGER NoZ BEFORE INSERT ON Employer WHEN NEW.FIO = 'Z' "
                              "BEGIN SELECT RAISE(ABORT, 'Z refused'); END;");
    query_->Append();
    query_->FieldByName("FIO")->SetAsString("Z");
    const QString message = ErrorOf([&] { query_->Post(); });
    EXPECT_TRUE(message.contains("Z refused")) << message.toStdString();
    EXPECT_EQ(query_->State(), TDataSetState::dsInsert);
    EXPECT_EQ(query_->FieldByName("FIO")->AsString(), "Z");
    query_->FieldByName("FIO")->SetAsString("W");
    query_->Post();
    EXPECT_EQ(Names(), QStringList({"A", "B", "C", "W"}));
}

TEST_P(LiveResultsTest, RowDeletedElsewhereIsNotSilentlyLost) {
    Admin().Execute("DELETE FROM Employer WHERE ID = 1");
    query_->Edit();
    query_->FieldByName("S1")->SetAsInteger(5);
    const QString message = ErrorOf([&] { query_->Post(); });
    EXPECT_EQ(message, "Запись таблицы Employer не сохранена: её уже нет в базе данных. Её "
                       "удалили с другого рабочего места или другой программой, или базу данных "
                       "восстановили из копии, уже после того как программа её прочла. Ничего "
                       "не записано.");
    EXPECT_EQ(query_->State(), TDataSetState::dsEdit);
}

TEST_P(LiveResultsTest, ReadOnlyResultsRefuseChanges) {
    TQuery* readOnly = MakeQuery("Query2", {"select * from Employer"});
    readOnly->Open();
    for (const auto& action : std::vector<std::function<void()>>{
             [&] { readOnly->Append(); }, [&] { readOnly->Edit(); }, [&] { readOnly->Post(); },
             [&] { readOnly->Delete(); }}) {
        const QString message = ErrorOf(action);
        EXPECT_TRUE(message.contains("Query2")) << message.toStdString();
    }
    // RequestLive on a query that is not a plain single-table select stays read-only.
    TQuery* joined = MakeQuery("Query9", {"select * from Employer where S1 > 1"}, true);
    joined->Open();
    EXPECT_EQ(joined->RecordCount(), 2);
    EXPECT_THROW(joined->Edit(), EDatabaseError);
    EXPECT_FALSE(joined->RowKey().isValid());
}

TEST_P(LiveResultsTest, HostileTextInAFieldIsStoredAsDataNotSql) {
    query_->Append();
    const QString text = "x'); DROP TABLE Employer; --";
    query_->FieldByName("FIO")->SetAsString(text);
    query_->Post();
    EXPECT_EQ(Sql("SELECT FIO FROM Employer WHERE ID = 4").Rows.at(0).at(0).toString(), text);
}

INSTANTIATE_FOR_ENGINES(LiveResultsTest);

// The change mark a live result keeps its keys by. Every change of Employer by another
// connection moves it; nothing else does; this connection's own writes are told apart from
// anyone else's. On PostgreSQL the mark needs the counter of the program's schema.
class ChangeMarkTest : public DataFixture {
protected:
    void SetUp() override {
        DataFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MakeDatabase(EmployerSql);
        if (OnPostgres())
            Admin().ExecuteScript(CounterSql());
        Admin().Execute("INSERT INTO Employer (FIO, S1) VALUES ('A', 1), ('B', 2), ('C', 3)");
        ours_ = OpenDriverConnection(ResolveAlias("Test"));
    }

    // The counter and its trigger as the program's PostgreSQL schema makes them.
    static QString CounterSql() {
        QFile file(qEnvironmentVariable("TESTING_CONTENT") + "/../schema/postgresql.sql");
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QString schema = QString::fromUtf8(file.readAll());
        const int from = schema.indexOf("CREATE SEQUENCE EmployerVersionNumbers");
        EXPECT_GE(from, 0);
        return schema.mid(from);
    }

    QString Mark() { return ours_->ChangeMark("Employer"); }

    std::unique_ptr<TDriverConnection> ours_;
};

TEST_P(ChangeMarkTest, MovesWithEveryChangeByAnotherConnectionAndOnlyThen) {
    struct Case {
        const char* what;
        const char* sql;
        const char* sqliteSql; // where SQLite words it otherwise
    };
    const Case cases[] = {
        {"insert", "INSERT INTO Employer (FIO) VALUES ('D')", nullptr},
        {"update", "UPDATE Employer SET S1 = 7 WHERE FIO = 'A'", nullptr},
        {"delete", "DELETE FROM Employer WHERE FIO = 'B'", nullptr},
        {"truncate", "TRUNCATE Employer", "DELETE FROM Employer"},
        {"new column", "ALTER TABLE Employer ADD COLUMN Note VARCHAR(10)", nullptr},
    };
    for (const Case& c : cases) {
        const QString before = Mark();
        ASSERT_FALSE(before.isEmpty()) << c.what;
        EXPECT_EQ(Mark(), before) << c.what << ": nothing changed";
        Sql("SELECT count(*) FROM Employer");
        EXPECT_EQ(Mark(), before) << c.what << ": a read changes nothing";
        Admin().ExecuteScript(!OnPostgres() && c.sqliteSql ? c.sqliteSql : c.sql);
        const QString after = Mark();
        EXPECT_NE(after, before) << c.what;
        EXPECT_FALSE(after.isEmpty()) << c.what;
    }
}

TEST_P(ChangeMarkTest, OwnWritesAreToldFromAnotherConnectionsWrites) {
    const auto insert = [](TDriverConnection& connection) {
        connection.InsertRow("Employer", {"FIO"}, {"D"});
    };
    // Only this connection wrote: the mark after the write follows on from the one before.
    QString before = Mark();
    insert(*ours_);
    insert(*ours_);
    const QString after = ours_->ChangeMarkAfterWrite("Employer", before);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(Mark(), after);

    // Another connection wrote in between, before or after this one's write.
    before = Mark();
    insert(Admin());
    insert(*ours_);
    EXPECT_EQ(ours_->ChangeMarkAfterWrite("Employer", before), QString());
    before = Mark();
    insert(*ours_);
    insert(Admin());
    EXPECT_EQ(ours_->ChangeMarkAfterWrite("Employer", before), QString());
}

// This connection's own writes move the mark of the table they change, and only of it: the
// record of a run written beside its respondent keeps the respondents' keys, and so does a
// write that a trigger copies into a full-text index (on SQLite, as the names' index).
TEST_P(ChangeMarkTest, OwnChangesMoveTheMarkOfTheirTableOnly) {
    Admin().ExecuteScript("CREATE TABLE Notes (N INTEGER)");
    if (!OnPostgres())
        Admin().ExecuteScript(
            "CREATE TABLE Texts (T TEXT); CREATE VIRTUAL TABLE TextsFound USING fts5(T, "
            "tokenize = 'trigram'); CREATE TRIGGER TextsIndexed AFTER INSERT ON Texts BEGIN "
            "INSERT INTO TextsFound (rowid, T) VALUES (NEW.rowid, NEW.T); END;");
    struct Case {
        const char* what;
        const char* sql;
        bool moves;
        bool sqliteOnly;
    };
    const Case cases[] = {
        {"insert into another table", "INSERT INTO Notes (N) VALUES (1)", false, false},
        {"update of another table", "UPDATE Notes SET N = 2", false, false},
        {"delete from another table", "DELETE FROM Notes WHERE N > 0", false, false},
        {"insert into a table with a full-text index", "INSERT INTO Texts (T) VALUES ('abcd')",
         false, true},
        {"insert", "INSERT INTO Employer (FIO) VALUES ('D')", true, false},
        {"update", "UPDATE Employer SET S1 = 7 WHERE FIO = 'A'", true, false},
        {"delete", "DELETE FROM Employer WHERE FIO = 'B'", true, false},
        {"delete of every row", "DELETE FROM Employer", true, false},
    };
    for (const Case& c : cases) {
        if (c.sqliteOnly && OnPostgres())
            continue;
        const QString before = Mark();
        ASSERT_FALSE(before.isEmpty()) << c.what;
        ours_->Execute(c.sql, {});
        EXPECT_EQ(Mark() != before, c.moves) << c.what;
    }
    // A post and a write to another table in one transaction: the post's own mark stands.
    const QString before = Mark();
    {
        TTransaction transaction(*ours_);
        ours_->InsertRow("Employer", {"FIO"}, {"E"});
        const QString after = ours_->ChangeMarkAfterWrite("Employer", before);
        ASSERT_FALSE(after.isEmpty());
        ours_->Execute("INSERT INTO Notes (N) VALUES (3)", {});
        transaction.Commit();
        EXPECT_EQ(Mark(), after);
    }
}

TEST_P(ChangeMarkTest, ReopenedQuery1ShowsWhatAnotherConnectionChanged) {
    Connect();
    TQuery* query = MakeQuery1();
    query->Open();
    const auto names = [&] {
        QStringList all;
        for (query->First(); !query->Eof(); query->Next())
            all << query->FieldByName("FIO")->AsString();
        return all;
    };
    // The start of a run: this program's own post keeps the keys, another's shows.
    query->Append();
    query->FieldByName("FIO")->SetAsString("D");
    query->Post();
    query->Close();
    query->Open();
    EXPECT_EQ(names(), QStringList({"A", "B", "C", "D"}));
    Admin().Execute("INSERT INTO Employer (FIO) VALUES ('E')");
    query->Close();
    query->Open();
    EXPECT_EQ(names(), QStringList({"A", "B", "C", "D", "E"}));
    EXPECT_EQ(query->RecordCount(), 5);

    // Another's delete before this program's post is not covered by the post.
    Admin().Execute("DELETE FROM Employer WHERE FIO = 'B'");
    query->Append();
    query->FieldByName("FIO")->SetAsString("F");
    query->Post();
    query->Close();
    query->Open();
    EXPECT_EQ(names(), QStringList({"A", "C", "D", "E", "F"}));
    EXPECT_EQ(query->RecordCount(), 5);
}

// A post undone by a rollback: the next opening reads the keys again and shows the table
// as it is.
TEST_P(ChangeMarkTest, ReopenedQuery1DropsAPostThatWasRolledBack) {
    TDriverConnection& connection = *Connect()->Connection();
    TQuery* query = MakeQuery1();
    query->Open();
    {
        TTransaction transaction(connection);
        query->Append();
        query->FieldByName("FIO")->SetAsString("D");
        query->Post();
        EXPECT_EQ(query->RecordCount(), 4);
    }
    query->Close();
    query->Open();
    EXPECT_EQ(query->RecordCount(), 3);
    EXPECT_FALSE(query->Locate("FIO", "D"));
}

// The rows read before a Close are kept for the next Open only while nothing changed them: a
// row another connection changed, or one whose own change was rolled back, reads as the
// table holds it after the reopening, on the rows visited before and on the row posted.
TEST_P(ChangeMarkTest, ReopenedQuery1ReadsAgainTheRowsThatChangedSinceTheyWereRead) {
    TDriverConnection& connection = *Connect()->Connection();
    TQuery* query = MakeQuery1();
    query->Open();
    const auto values = [&] {
        QStringList all;
        for (query->First(); !query->Eof(); query->Next())
            all << query->FieldByName("FIO")->AsString() + "=" +
                       query->FieldByName("S1")->AsString();
        return all;
    };
    const auto reopen = [&] {
        query->Close();
        query->Open();
    };
    query->Append();
    query->FieldByName("FIO")->SetAsString("D");
    query->FieldByName("S1")->SetAsInteger(4);
    query->Post();
    reopen();
    EXPECT_EQ(values(), QStringList({"A=1", "B=2", "C=3", "D=4"}));

    Admin().Execute("UPDATE Employer SET S1 = 20 WHERE FIO IN ('A', 'D')");
    reopen();
    EXPECT_EQ(values(), QStringList({"A=20", "B=2", "C=3", "D=20"})) << "another's update";

    {
        TTransaction transaction(connection);
        ASSERT_TRUE(query->Locate("FIO", "B"));
        query->Edit();
        query->FieldByName("S1")->SetAsInteger(30);
        query->Post();
        EXPECT_EQ(query->FieldByName("S1")->AsInteger(), 30);
    }
    reopen();
    EXPECT_EQ(values(), QStringList({"A=20", "B=2", "C=3", "D=20"})) << "own update rolled back";

    ASSERT_TRUE(query->Locate("FIO", "C"));
    query->Edit();
    query->FieldByName("S1")->SetAsInteger(40);
    query->Post();
    Admin().Execute("UPDATE Employer SET FIO = 'C2' WHERE FIO = 'C'");
    reopen();
    EXPECT_EQ(values(), QStringList({"A=20", "B=2", "C2=40", "D=20"}))
        << "another's update after an own one";
}

// Another connection's change of the rows alone leaves the columns as they were read; a
// change of the table's columns has them read again at the next opening.
TEST_P(ChangeMarkTest, ReopeningReadsTheColumnsAgainOnlyAfterTheTableChanged) {
    auto list = std::make_shared<TKeyList>();
    const auto opened = [&] {
        auto store = OpenWindowedStore(*ours_, "Employer", list);
        QStringList seen;
        if (!store) {
            ADD_FAILURE() << "no windowed store";
            return seen;
        }
        for (const TColumnInfo& column : store->Columns())
            if (column.Name.compare("FIO", Qt::CaseInsensitive) == 0 ||
                column.Name.compare("Note", Qt::CaseInsensitive) == 0)
                seen << column.Name.toLower() + "=" +
                            store->Value(0, store->ColumnIndex(column.Name)).toString();
        return seen;
    };
    EXPECT_EQ(opened(), QStringList({"fio=A"}));
    Admin().Execute("UPDATE Employer SET FIO = 'A2' WHERE FIO = 'A'");
    EXPECT_EQ(opened(), QStringList({"fio=A2"})) << "rows changed";
    Admin().ExecuteScript("ALTER TABLE Employer ADD COLUMN Note VARCHAR(10)");
    Admin().Execute("UPDATE Employer SET Note = 'n'");
    EXPECT_EQ(opened(), QStringList({"fio=A2", "note=n"})) << "a column added";
    Admin().ExecuteScript("ALTER TABLE Employer DROP COLUMN Note");
    EXPECT_EQ(opened(), QStringList({"fio=A2"})) << "a column dropped";
}

INSTANTIATE_FOR_ENGINES(ChangeMarkTest);

// What only the PostgreSQL counter has: a table without one, a disabled trigger, a rolled
// back write.
class PostgresChangeMarkTest : public ChangeMarkTest {};

TEST_P(PostgresChangeMarkTest, DatabaseWithoutTheCounterHasNoMark) {
    // As a database made before the counter existed.
    Admin().ExecuteScript("DROP TRIGGER EmployerVersionMoves ON Employer; DROP FUNCTION "
                          "EmployerChanged(); DROP TABLE EmployerVersion; DROP SEQUENCE "
                          "EmployerVersionNumbers;");
    auto fresh = OpenDriverConnection(ResolveAlias("Test"));
    EXPECT_EQ(fresh->ChangeMark("Employer"), QString());
    const QString before = fresh->ChangeMark("Employer");
    fresh->InsertRow("Employer", {"FIO"}, {"D"});
    EXPECT_EQ(fresh->ChangeMarkAfterWrite("Employer", before), QString());
    EXPECT_EQ(fresh->ChangeMark("Table1"), QString()) << "no such table";
}

TEST_P(PostgresChangeMarkTest, DisabledTriggerGivesNoMarkAndReenablingMovesIt) {
    const QString before = Mark();
    Admin().ExecuteScript("ALTER TABLE Employer DISABLE TRIGGER EmployerVersionMoves");
    EXPECT_EQ(Mark(), QString());
    Admin().Execute("INSERT INTO Employer (FIO) VALUES ('D')");
    Admin().ExecuteScript("ALTER TABLE Employer ENABLE TRIGGER EmployerVersionMoves");
    const QString after = Mark();
    EXPECT_FALSE(after.isEmpty());
    EXPECT_NE(after, before);
}

TEST_P(PostgresChangeMarkTest, RolledBackOwnWriteLeavesNoMarkThatALaterChangeCouldMatch) {
    ours_->BeginTransaction();
    const QString before = Mark();
    ours_->InsertRow("Employer", {"FIO"}, {"D"});
    const QString inside = ours_->ChangeMarkAfterWrite("Employer", before);
    EXPECT_FALSE(inside.isEmpty());
    ours_->Rollback();
    EXPECT_NE(Mark(), inside);
    Admin().Execute("INSERT INTO Employer (FIO) VALUES ('E')");
    EXPECT_NE(Mark(), inside);
    EXPECT_NE(Mark(), before);
}

// A workstation's login not granted the counter has no mark, and reads the keys at every
// opening, instead of failing on the table it may not read.
TEST_P(PostgresChangeMarkTest, ALoginNotGrantedTheCounterHasNoMark) {
    Admin().ExecuteScript("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
                          "'testing_mark_no_counter') THEN CREATE ROLE testing_mark_no_counter "
                          "LOGIN; END IF; END $$; GRANT SELECT ON Employer TO "
                          "testing_mark_no_counter");
    const QString database =
        Admin().Select("SELECT current_database()").Rows.at(0).at(0).toString();
    WritePostgresAlias("Test",
                       PgConnection() + " dbname=" + database + " user=testing_mark_no_counter");
    auto limited = OpenDriverConnection(ResolveAlias("Test"));
    EXPECT_EQ(limited->ChangeMark("Employer"), QString());
    Admin().ExecuteScript("GRANT SELECT ON EmployerVersion TO testing_mark_no_counter");
    auto granted = OpenDriverConnection(ResolveAlias("Test"));
    EXPECT_EQ(granted->ChangeMark("Employer"), Mark());
    Admin().ExecuteScript("REVOKE ALL ON Employer, EmployerVersion FROM testing_mark_no_counter");
}

// The mark's statement is prepared once per session; a new session prepares it again.
TEST_P(PostgresChangeMarkTest, MarkIsReadAgainAfterTheConnectionIsMadeAgain) {
    const QString before = Mark();
    ASSERT_FALSE(before.isEmpty());
    Admin().Select("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                   "current_database() AND pid <> pg_backend_pid()");
    EXPECT_THROW(Mark(), EDatabaseError) << "the operation that meets the lost link fails";
    EXPECT_EQ(Mark(), before);
    Admin().Execute("INSERT INTO Employer (FIO) VALUES ('D')");
    EXPECT_NE(Mark(), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, PostgresChangeMarkTest, ::testing::Values(TEngine::Postgres),
                         EngineParamName);

} // namespace
