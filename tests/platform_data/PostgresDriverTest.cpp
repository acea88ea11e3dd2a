// What the PostgreSQL driver does on its own: the markers and the secrets in texts, the
// types and widths it reads from the server, the session it sets up, the live table's key,
// and the faults of a connection (a server that is not there, one that does not answer, a
// login it refuses, a connection lost in use).

#include "DataFixture.h"

#include "platform/data/PostgresDriver.h"

#include <QFile>
#include <arpa/inet.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// NumberedParameters works on the text alone, so no server is needed here. Each case gives the
// text expected back and the number of markers replaced; a caller can compare that number with the
// values it was given before anything is sent.
TEST(PostgresSql, MarkersBecomeNumberedOutsideQuotesAndComments) {
    struct Case {
        const char* sql;
        const char* expected;
        int count;
    };
    // The scanner must follow PostgreSQL's own quoting. In the E'' text the backslash escapes the
    // second quote, so the string ends only after the first marker. Block comments nest, so the
    // third marker of that case is still inside one and only the fourth becomes $1. Inside $tag$ a
    // lone $ closes nothing, and the $ within a$b opens nothing. An unclosed quote runs to the end
    // of the text, leaving no markers.
    const Case cases[] = {
        {"select ?", "select $1", 1},
        {"a = ? and b = ?", "a = $1 and b = $2", 2},
        {"'?' || ?", "'?' || $1", 1},
        {"'it''s ?', ?", "'it''s ?', $1", 1},
        {"E'\\' ?', ?", "E'\\' ?', $1", 1},
        {"\"col?\" = ?", "\"col?\" = $1", 1},
        {"-- ?\n?", "-- ?\n$1", 1},
        {"/* ? /* ? */ ? */ ?", "/* ? /* ? */ ? */ $1", 1},
        {"$$ ? $$ || ?", "$$ ? $$ || $1", 1},
        {"$tag$ ? $ ? $tag$ ?", "$tag$ ? $ ? $tag$ $1", 1},
        {"x::int = ? and a$b = ?", "x::int = $1 and a$b = $2", 2},
        {"'unclosed ?", "'unclosed ?", 0},
    };
    for (const Case& c : cases) {
        // Starts at -1, so a count that is never written fails even the case that expects 0.
        int count = -1;
        EXPECT_EQ(NumberedParameters(c.sql, &count), QString(c.expected)) << c.sql;
        EXPECT_EQ(count, c.count) << c.sql;
    }
}

// A password is hidden in two ways: by its place in the text (after a password key, or between the
// user and the @ of a URI), and by its value when the caller lists it.
TEST(PostgresSql, SecretsAreTakenOutOfMessages) {
    struct Case {
        const char* message;
        QStringList secrets;
        const char* expected;
    };
    // The key is matched in either case and with spaces around the equals sign, and a quoted value
    // goes whole: 'se cret' with its quotes becomes ***, not just the part before the space. The
    // s3cret-word case has no key beside it, so only the list can find it. A listed value that
    // does not occur leaves the message as it was.
    const Case cases[] = {
        {"invalid option: password=s3cret host=x", {}, "invalid option: password=*** host=x"},
        {"PASSWORD = 'se cret' port=1", {}, "PASSWORD = *** port=1"},
        {"bad URI postgresql://psy:s3cret@db/testing",
         {},
         "bad URI postgresql://psy:***@db/testing"},
        {"user \"psy\" with s3cret-word failed", {"s3cret-word"}, "user \"psy\" with *** failed"},
        {"connection refused", {"unused"}, "connection refused"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RedactSecrets(c.message, c.secrets), QString(c.expected)) << c.message;
}

class PostgresDriverTest : public PostgresFixture {};

// The same description of a column is reached by two ways, from the table's name and from the
// columns of a result. Both must agree, or a field would change its type depending on how its
// table was read.
TEST_F(PostgresDriverTest, ColumnTypesAndWidthsComeFromTheServer) {
    MakeDatabase("CREATE TABLE T (K SERIAL PRIMARY KEY, S SMALLINT, I INTEGER, B BIGINT, "
                 "V VARCHAR(60), C CHAR(3), X TEXT, F BOOLEAN, D DATE, TS TIMESTAMP, "
                 "TZ TIMESTAMPTZ, N NUMERIC(5,2), U VARCHAR, R REAL)");
    struct Expected {
        const char* declared;
        TFieldType type;
        int width;
    };
    // One entry per column of T, in the order of its declaration. SERIAL reads as a plain INTEGER
    // and NUMERIC(5,2) loses its digits. TEXT is a string of width 0, while a VARCHAR declared
    // without a length gets ftUnknown, as do the types here that have no field type of their own.
    const std::vector<Expected> expected = {
        {"INTEGER", TFieldType::ftInteger, 0},
        {"SMALLINT", TFieldType::ftSmallint, 0},
        {"INTEGER", TFieldType::ftInteger, 0},
        {"BIGINT", TFieldType::ftUnknown, 0},
        {"VARCHAR(60)", TFieldType::ftString, 60},
        {"CHAR(3)", TFieldType::ftString, 3},
        {"TEXT", TFieldType::ftString, 0},
        {"BOOLEAN", TFieldType::ftBoolean, 0},
        {"DATE", TFieldType::ftDateTime, 0},
        {"TIMESTAMP", TFieldType::ftDateTime, 0},
        {"TIMESTAMP WITH TIME ZONE", TFieldType::ftUnknown, 0},
        {"NUMERIC", TFieldType::ftUnknown, 0},
        {"VARCHAR", TFieldType::ftUnknown, 0},
        {"REAL", TFieldType::ftUnknown, 0},
    };
    // One line per column, so that a mismatch prints as readable text. The column V gives "v
    // VARCHAR(60)", then the number of ftString, then "60 t".
    const auto describe = [](const std::vector<TColumnInfo>& columns) {
        QStringList lines;
        for (const TColumnInfo& column : columns)
            lines << QString("%1 %2 %3 %4 %5")
                         .arg(column.Name, column.DeclaredType)
                         .arg(int(column.Type))
                         .arg(column.Width)
                         .arg(column.Table);
        return lines;
    };
    QStringList wanted;
    // PostgreSQL folds unquoted names to lower case, so K comes back as k and the table T as t.
    // The names pair with the expected entries by position: a column added to T needs an entry in
    // both lists, at the same place.
    const QStringList names = {"k", "s", "i",  "b",  "v", "c", "x",
                               "f", "d", "ts", "tz", "n", "u", "r"};
    for (size_t i = 0; i < expected.size(); ++i)
        wanted << QString("%1 %2 %3 %4 t")
                      .arg(names[int(i)], expected[i].declared)
                      .arg(int(expected[i].type))
                      .arg(expected[i].width);
    EXPECT_EQ(describe(Admin().TableColumns("T")), wanted);
    EXPECT_EQ(describe(Admin().Select("select * from T").Columns), wanted);
}

// Fixes the form in which each type reaches the layers above: integers of the three sizes and
// booleans as qlonglong, dates and timestamps as ISO text, char(4) without its padding, bytea as
// bytes and null as an invalid QVariant.
TEST_F(PostgresDriverTest, ValuesComeBackInTheDriversForms) {
    MakeDatabase("");
    // Four markers take the four values. The '?' in quotes is a literal and takes none, and the
    // question mark inside the first value is data, which must come back untouched.
    const TDriverResult result =
        Sql("SELECT 1::int2, 2::int4, 3::int8, true, false, DATE '1980-04-30', "
            "TIMESTAMP '2001-02-03 04:05:06', 'абв'::varchar(5), 'ab'::char(4), '\\x00ff'::bytea, "
            "NULL::int4, 1.5::float8, ?::text AS p, '?' AS q, ?::bytea, ?::date, ?::boolean",
            {"при?вет", QByteArray("\0\x01", 2), QDate(1999, 12, 31), true});
    ASSERT_EQ(result.Rows.size(), 1u);
    // The byte arrays are built with an explicit length because they hold a zero byte, which would
    // otherwise end them at once.
    const std::vector<QVariant> expected = {qlonglong(1),
                                            qlonglong(2),
                                            qlonglong(3),
                                            qlonglong(1),
                                            qlonglong(0),
                                            QString("1980-04-30"),
                                            QString("2001-02-03T04:05:06"),
                                            QString("абв"),
                                            QString("ab"),
                                            QByteArray("\0\xff", 2),
                                            QVariant(),
                                            1.5,
                                            QString("при?вет"),
                                            QString("?"),
                                            QByteArray("\0\x01", 2),
                                            QString("1999-12-31"),
                                            qlonglong(1)};
    EXPECT_EQ(result.Rows[0], expected);
    // Two markers with one value: the message has to give both numbers, 2 and 1.
    const QString message = ErrorOf([&] { Sql("SELECT ?, ?", {1}); });
    EXPECT_TRUE(message.contains("2") && message.contains("1")) << message.toStdString();
    EXPECT_THROW(Sql("SELECT 1; SELECT 2"), EDatabaseError) << "one statement at a time";
}

TEST_F(PostgresDriverTest, SessionTalksUtf8AndIsoDatesWithTimeoutsByDefault) {
    MakeDatabase("");
    const auto show = [&](const char* setting) {
        return Sql(QString("SHOW %1").arg(setting)).Rows.at(0).at(0).toString();
    };
    // These are the settings of a session whose connection string says nothing about them. The
    // server prints a limit of 60 seconds as "1min".
    EXPECT_EQ(show("client_encoding"), "UTF8");
    EXPECT_TRUE(show("DateStyle").startsWith("ISO")) << show("DateStyle").toStdString();
    EXPECT_EQ(show("statement_timeout"), "1min");
    EXPECT_EQ(show("application_name"), "testing");

    // What the connection string says comes first.
    WritePostgresAlias("Test", ServerConnection() +
                                   " application_name=centre options='-c statement_timeout=5s'");
    // Opened through the alias, since the options under test come from its connection string; they
    // must win over the defaults just checked.
    auto own = OpenDriverConnection(ResolveAlias("Test"));
    EXPECT_EQ(own->Select("SHOW statement_timeout").Rows.at(0).at(0).toString(), "5s");
    EXPECT_EQ(own->Select("SHOW application_name").Rows.at(0).at(0).toString(), "centre");
    EXPECT_TRUE(
        own->Description().contains(PgConnection().contains("127.0.0.1") ? "127.0.0.1" : ""));
}

TEST_F(PostgresDriverTest, DatabaseThatCountsBytesIsRefused) {
    TScratchDatabase other; // made in UTF8; a second one in SQL_ASCII next to it
    TPgSession admin(PgConnection() + " dbname=postgres");
    const QString name = other.Name() + "_ascii";
    // PostgreSQL lets a new database differ in encoding from its template only when that is
    // template0. The name is built on the scratch database's own, so that it does not clash with
    // another run.
    admin.Exec(QString("CREATE DATABASE %1 ENCODING 'SQL_ASCII' TEMPLATE template0").arg(name));
    WritePostgresAlias("Test", PgConnection() + " dbname=" + name);
    const QString message = ErrorOf([] { OpenDriverConnection(ResolveAlias("Test")); });
    // Dropped before the check, so that a failing expectation does not leave the database on the
    // server. FORCE ends any session still open on it, which would otherwise block the drop.
    admin.Exec(QString("DROP DATABASE %1 WITH (FORCE)").arg(name));
    EXPECT_TRUE(message.contains("SQL_ASCII") && message.contains(name)) << message.toStdString();
}

// A live query writes its changes back by the row's key, so a table without one is refused at
// Open, with a message naming both the query and the table.
TEST_F(PostgresDriverTest, LiveTableNeedsASingleColumnPrimaryKey) {
    MakeDatabase("CREATE TABLE T (FIO VARCHAR(60))");
    Connect();
    TQuery* query = MakeQuery("QueryT", {"select * from T"}, true);
    const QString message = ErrorOf([&] { query->Open(); });
    EXPECT_TRUE(message.contains("QueryT") && message.contains("T") &&
                message.contains("первичного ключа"))
        << message.toStdString();
    // The same query object is opened again after its failed Open, which shows that the failure
    // left it closed and usable.
    query->SetRequestLive(false);
    EXPECT_NO_THROW(query->Open()) << "read-only, it needs no key";
}

TEST_F(PostgresDriverTest, LiveRowsKeepTheirOrderAfterUpdates) {
    MakeDatabase(EmployerSql);
    Admin().Execute("INSERT INTO Employer (FIO) VALUES ('A'), ('B'), ('C')");
    Connect();
    TQuery* query = MakeQuery1();
    query->Open();
    // Each update writes a new version of the row at the end of the table's storage.
    for (int i = 0; i < 3; ++i) {
        // Nothing moves the query between the rounds, so the three updates go to the record it
        // stands on after opening, A.
        query->Edit();
        query->FieldByName("S1")->SetAsInteger(i);
        query->Post();
    }
    // Reopening reads the rows from the server again instead of those already held. A read with no
    // order could now return A after B and C.
    query->Close();
    query->Open();
    QStringList names;
    for (query->First(); !query->Eof(); query->Next())
        names << query->FieldByName("FIO")->AsString();
    EXPECT_EQ(names, QStringList({"A", "B", "C"}));
}

// Cuts off every other session on the test's database, as a server restart or a network
// fault would.
void CutOffOtherSessions(TDriverConnection& admin) {
    // Leaves out the calling session by its pid: the tests go on using it to look at the result.
    // The filter on the database's name keeps other databases of the same server out of it.
    admin.Select("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                 "current_database() AND pid <> pg_backend_pid()");
}

// The failed operation is reported, not repeated behind the caller's back; the caller decides
// whether to try again, and that second try makes the new connection.
TEST_F(PostgresDriverTest, LostConnectionFailsTheNextOperationAndTheOneAfterReconnects) {
    MakeDatabase(EmployerSql);
    Admin().Execute("INSERT INTO Employer (FIO) VALUES ('A')");
    Connect();
    TQuery* query = MakeQuery1();
    query->Open();
    query->Append();
    query->FieldByName("FIO")->SetAsString("B");
    // Cut off when the new record is already filled in, so the loss is first met by Post.
    CutOffOtherSessions(Admin());

    const QString message = ErrorOf([&] { query->Post(); });
    EXPECT_TRUE(message.contains("потеряна") && message.contains("повторите"))
        << message.toStdString();
    EXPECT_EQ(query->State(), TDataSetState::dsInsert) << "the record waits to be stored again";
    query->Post(); // connects again
    query->Close();
    query->Open();
    EXPECT_EQ(query->RecordCount(), 2);
    // Exactly one B: the Post that failed stored nothing, and the repeated one stored the record
    // once.
    EXPECT_EQ(Sql("SELECT count(*) FROM Employer WHERE FIO = 'B'").Rows.at(0).at(0), qlonglong(1));
}

// A statement with parameters that comes again is kept prepared on the server. It reads its
// tables as they are when they changed their columns since, outside a transaction and in one,
// and after a lost session, whose prepared statements the server forgot.
TEST_F(PostgresDriverTest, AKeptStatementReadsItsTableAsItIsNow) {
    MakeDatabase("CREATE TABLE T (ID INTEGER PRIMARY KEY, Name VARCHAR(10));"
                 "INSERT INTO T VALUES (1, 'a'), (2, 'b');");
    // The statement is kept by this connection, while Admin changes the table from a session of
    // its own, so the connection gets no word of the change except from the server.
    TDatabase* database = Connect();
    TDriverConnection& connection = *database->Connection();
    const QString select = "SELECT * FROM T WHERE ID = ?";
    // Joins the column names and then the values, so a description kept from before the change
    // shows up as well as wrong values: row 1 gives "id name 1 a" at first.
    const auto row = [&](int id) {
        const TDriverResult result = connection.Select(select, {id});
        QStringList cells;
        for (const TColumnInfo& column : result.Columns)
            cells << column.Name;
        for (const QVariant& value : result.Rows.at(0))
            cells << value.toString();
        return cells.join(' ');
    };
    // Run several times so that the statement counts as one that comes again and is kept.
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ(row(1), "id name 1 a");

    // PostgreSQL refuses to run a prepared statement whose result columns have changed since it
    // was made, so the driver has to make it anew for this read to succeed.
    Admin().Execute("ALTER TABLE T ADD COLUMN Note VARCHAR(5) DEFAULT 'n'");
    EXPECT_EQ(row(2), "id name note 2 b n");
    Admin().Execute("ALTER TABLE T DROP COLUMN Name");
    // Begun only after the ALTER: a transaction that had already read T would hold a lock the
    // ALTER waits for. Inside a transaction an error spoils everything that follows, so the
    // changed table cannot be discovered by letting the statement fail and running it again.
    connection.BeginTransaction();
    EXPECT_EQ(row(1), "id note 1 n");
    // A second statement with parameters in the same transaction shows that the read before it did
    // not leave the transaction failed.
    connection.Execute("UPDATE T SET Note = ? WHERE ID = ?", {"x", 1});
    EXPECT_EQ(row(1), "id note 1 x");
    connection.Commit();

    CutOffOtherSessions(Admin());
    // The first read meets the lost session and fails. The next runs on a new one, where nothing
    // is prepared yet, so the driver must also forget what it believed was kept.
    EXPECT_THROW(row(2), EDatabaseError);
    EXPECT_EQ(row(2), "id note 2 n");
    EXPECT_EQ(row(1), "id note 1 x");
}

// A kept statement is made and first run in one round trip: one whose making fails is made
// again at its next run, one that is made but fails when run stays made and runs again, and
// the session goes on either way.
TEST_F(PostgresDriverTest, AKeptStatementMadeAndRunAtOnceFailsAndRecoversAsOneRunApart) {
    MakeDatabase("CREATE TABLE T (ID INTEGER PRIMARY KEY, Name VARCHAR(10));"
                 "INSERT INTO T VALUES (1, 'a');");
    TDriverConnection& connection = *Connect()->Connection();
    // The table Later does not exist yet, so the server rejects this text while preparing it.
    // Repeating it checks that a failed making is not remembered as a kept statement.
    const QString missing = "SELECT Name FROM Later WHERE ID = ?";
    for (int run = 0; run < 3; ++run)
        EXPECT_THROW(connection.Select(missing, {1}), EDatabaseError) << "run " << run;
    // The same session still serves other statements after those failures.
    EXPECT_EQ(connection.Select("SELECT Name FROM T WHERE ID = ?", {1}).Rows.at(0).at(0), "a");
    Admin().Execute("CREATE TABLE Later (ID INTEGER PRIMARY KEY, Name VARCHAR(10))");
    Admin().Execute("INSERT INTO Later VALUES (1, 'later')");
    // Once the table exists the very same text works, first when it is made and then when it is
    // run again.
    EXPECT_EQ(connection.Select(missing, {1}).Rows.at(0).at(0), "later");
    EXPECT_EQ(connection.Select(missing, {1}).Rows.at(0).at(0), "later");

    // This one can be prepared, since the division fails only when a zero arrives as the value.
    // The later runs with 5 and 2 give 10 / 5 = 2 and 10 / 2 = 5.
    const QString divided = "SELECT 10 / ? FROM T WHERE ID = 1";
    for (int run = 0; run < 3; ++run)
        EXPECT_THROW(connection.Select(divided, {0}), EDatabaseError) << "run " << run;
    EXPECT_EQ(connection.Select(divided, {5}).Rows.at(0).at(0), qlonglong(2));
    EXPECT_EQ(connection.Select(divided, {2}).Rows.at(0).at(0), qlonglong(5));
}

// A transaction lives in its session, so when the session is lost its work is gone. Reconnecting
// quietly in the middle would store the later statements without the earlier ones.
TEST_F(PostgresDriverTest, TransactionCutOffIsNotCarriedOnOverANewConnection) {
    MakeDatabase(EmployerSql);
    TDatabase* database = Connect();
    TDriverConnection& connection = *database->Connection();
    connection.BeginTransaction();
    connection.Execute("INSERT INTO Employer (FIO) VALUES ('A')");
    CutOffOtherSessions(Admin());
    EXPECT_THROW(connection.Execute("INSERT INTO Employer (FIO) VALUES ('B')"), EDatabaseError);
    // B failed because of the lost connection; C is refused because the transaction has not been
    // given up yet. Were it sent over a new connection, C would be stored alone, without A.
    const QString message =
        ErrorOf([&] { connection.Execute("INSERT INTO Employer (FIO) VALUES ('C')"); });
    EXPECT_TRUE(message.contains("транзакци")) << message.toStdString();
    // Needed although the server has already dropped the work: it ends the transaction on the
    // driver's side, and only then may D go over a new connection.
    connection.Rollback();
    EXPECT_FALSE(connection.InTransaction());
    connection.Execute("INSERT INTO Employer (FIO) VALUES ('D')");
    EXPECT_EQ(Sql("SELECT FIO FROM Employer").Rows, (std::vector<std::vector<QVariant>>{{"D"}}));
}

TEST_F(PostgresDriverTest, ErrorAfterAnErrorInATransactionIsNotAFalseCommit) {
    MakeDatabase(EmployerSql);
    TDriverConnection& connection = Admin();
    connection.BeginTransaction();
    connection.Execute("INSERT INTO Employer (FIO) VALUES ('A')");
    EXPECT_THROW(connection.Execute("INSERT INTO Nowhere VALUES (1)"), EDatabaseError);
    // After an error inside a transaction PostgreSQL answers COMMIT by rolling back, without
    // raising an error. The driver has to notice that answer and fail, or the caller would believe
    // A was stored.
    const QString message = ErrorOf([&] { connection.Commit(); });
    EXPECT_TRUE(message.contains("отменил")) << message.toStdString();
    EXPECT_TRUE(Sql("SELECT * FROM Employer").Rows.empty());
}

// BEGIN goes to the server with the transaction's first statement, whichever way that one is
// sent: what the transaction wrote is undone by a rollback and kept by a commit, a first
// statement that fails leaves a transaction that COMMIT cannot pass off as committed, and a
// transaction that sent nothing leaves the session outside any transaction.
TEST_F(PostgresDriverTest, TransactionBeginsWithItsFirstStatementWhateverItIs) {
    MakeDatabase(EmployerSql);
    TDriverConnection& connection = *Connect()->Connection();
    struct Case {
        const char* what;
        std::function<void()> first;
    };
    // Each entry sends its first statement in a different way, and each way has to carry BEGIN
    // with it. Two of them insert a row and two only read, so a committed case leaves two rows or
    // one; that is why the check after the commit asks for at least one.
    const Case cases[] = {
        {"a statement with parameters",
         [&] { connection.Execute("INSERT INTO Employer (FIO) VALUES (?)", {"first"}); }},
        {"a script", [&] { connection.ExecuteScript("INSERT INTO Employer (FIO) VALUES ('s')"); }},
        {"a statement prepared for the session", [&] { connection.Tables(); }},
        {"a read", [&] { connection.Select("SELECT count(*) FROM Employer"); }},
    };
    // Has to read over a session other than the one under test, which would see its own rows
    // before they are committed.
    const auto count = [&] { return Sql("SELECT count(*) FROM Employer").Rows.at(0).at(0); };
    for (const Case& c : cases) {
        connection.BeginTransaction();
        c.first();
        connection.Execute("INSERT INTO Employer (FIO) VALUES (?)", {"second"});
        EXPECT_EQ(count().toInt(), 0) << c.what << ": not seen before the commit";
        connection.Rollback();
        EXPECT_EQ(count().toInt(), 0) << c.what << ": rolled back";

        connection.BeginTransaction();
        c.first();
        connection.Execute("INSERT INTO Employer (FIO) VALUES (?)", {"second"});
        connection.Commit();
        EXPECT_GE(count().toInt(), 1) << c.what << ": committed";
        // Empties the table so that the next case again expects 0, and so that the count of 1
        // after the loop holds.
        Admin().Execute("DELETE FROM Employer");
    }

    connection.BeginTransaction();
    EXPECT_THROW(connection.Execute("INSERT INTO Nowhere VALUES (?)", {1}), EDatabaseError);
    // The failed statement took BEGIN with it, so the transaction is open and has to be ended by
    // the caller.
    EXPECT_TRUE(connection.InTransaction());
    const QString message = ErrorOf([&] { connection.Commit(); });
    EXPECT_TRUE(message.contains("отменил")) << message.toStdString();

    // Begins straight after the Commit that failed, with no Rollback between: a failed commit ends
    // the transaction too.
    connection.BeginTransaction();
    connection.Commit();
    EXPECT_FALSE(connection.InTransaction());
    // With no BEGIN left waiting, this insert is stored at once and another session sees it. A
    // leftover BEGIN would go out with it and the count would stay 0.
    connection.Execute("INSERT INTO Employer (FIO) VALUES (?)", {"alone"});
    EXPECT_EQ(count().toInt(), 1) << "after an empty transaction";

    // The connection cut off before the transaction's first statement: that statement fails,
    // and once the transaction is given up the connection is made again and works.
    connection.BeginTransaction();
    CutOffOtherSessions(Admin());
    EXPECT_THROW(connection.Execute("INSERT INTO Employer (FIO) VALUES (?)", {"cut"}),
                 EDatabaseError);
    connection.Rollback();
    EXPECT_FALSE(connection.InTransaction());
    connection.Execute("INSERT INTO Employer (FIO) VALUES (?)", {"again"});
    // The row 'cut' is missing: the statement that met the lost connection was not sent again
    // later.
    EXPECT_EQ(Sql("SELECT FIO FROM Employer ORDER BY ID").Rows,
              (std::vector<std::vector<QVariant>>{{"alone"}, {"again"}}));
}

// A listening socket on 127.0.0.1 that nobody answers, or, closed, a port where nothing
// listens.
class TSilentPort {
public:
    // The port in the zeroed address is 0, which asks the system for a free one, so tests do not
    // depend on a fixed port. The number is read back before the socket may be closed and stays
    // available from Port() afterwards.
    explicit TSilentPort(bool listen) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Once it listens, the system completes connections by itself although accept is never
        // called, so a client gets through and then waits for an answer. Closed instead, the port
        // refuses the client at once.
        if (listen)
            ::listen(fd_, 4);
        else
            Close();
    }
    ~TSilentPort() { Close(); }
    int Port() const { return port_; }

private:
    // Runs twice when the port was made closed, from the constructor and again from the
    // destructor; the -1 makes the second call do nothing and keeps it from closing a descriptor
    // that now belongs to something else.
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
    int port_ = 0;
};

// Start-up faults need no server: the program's connection as the main window makes it.
class PostgresStartupTest : public SqliteFixture {
protected:
    // Writes the alias first, since the database looks it up by name when it connects, and turns
    // the login prompt off so that no dialog waits for an answer. A failed attempt must also leave
    // the database not connected.
    QString ConnectError(const QString& connection) {
        WritePostgresAlias("Test", connection);
        auto* database = new TDatabase(Owner());
        database->SetAliasName("Test");
        database->SetDatabaseName("dbTest");
        database->SetLoginPrompt(false);
        const QString message = ErrorOf([&] { database->SetConnected(true); });
        EXPECT_FALSE(database->Connected());
        return message;
    }
};

TEST_F(PostgresStartupTest, UnreachableServerIsOneErrorNamingHostAndPort) {
    // Its port was free a moment ago and nothing listens there now, so the refusal comes at once
    // and the test waits for no timeout.
    const TSilentPort closed(false);
    const QString message =
        ConnectError(QString("host=127.0.0.1 port=%1 dbname=testing").arg(closed.Port()));
    EXPECT_TRUE(message.contains(QString("127.0.0.1:%1").arg(closed.Port())))
        << message.toStdString();
    EXPECT_TRUE(message.contains("недоступен") && message.contains("«Test»"))
        << message.toStdString();
}

// The string's own connect_timeout stands for the default of 10 seconds, which it overrides,
// so that the test waits two seconds (libpq's least) rather than ten.
TEST_F(PostgresStartupTest, SilentServerIsGivenUpOnRatherThanWaitedForForever) {
    const TSilentPort silent(true); // takes the connection, never says a word
    const QString message = ConnectError(
        QString("host=127.0.0.1 port=%1 dbname=testing connect_timeout=2").arg(silent.Port()));
    EXPECT_TRUE(message.contains(QString("127.0.0.1:%1").arg(silent.Port())))
        << message.toStdString();
}

TEST_F(PostgresStartupTest, MalformedConnectionStringNamesTheAlias) {
    // Refused as the alias is read, before any connection is tried.
    const QString message = ConnectError("host=127.0.0.1 nonsense_option=1");
    // The option is no keyword of libpq, whose parser rejects the string; the message has to name
    // both the alias and the word to look for.
    EXPECT_TRUE(message.contains("[Test]") && message.contains("\"nonsense_option\""))
        << message.toStdString();
}

class PostgresLoginTest : public PostgresFixture {
protected:
    void TearDown() override {
        // The variable belongs to the whole process, so it is taken back here, even after a failed
        // check, lest later tests log in with this test's password file.
        qunsetenv("PGPASSFILE");
        PostgresFixture::TearDown();
    }
    // Tries to log in as the given user, with the given password file or with none, and returns
    // the error.
    QString LoginError(const QString& user, const QByteArray& passFile = {}) {
        if (!passFile.isEmpty()) {
            QFile file(Home() + "/pgpass");
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(passFile);
            // libpq ignores a password file that the group or others can read, so without this the
            // password would not be used.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.close();
            qputenv("PGPASSFILE", QFile::encodeName(file.fileName()));
        } else {
            // Names a file that does not exist, so that the password file of whoever runs the
            // tests cannot supply a password.
            qputenv("PGPASSFILE", QFile::encodeName(Home() + "/no-pgpass"));
        }
        // In a connection string a later user= takes the place of an earlier one, so the server's
        // own settings can stay as they are.
        WritePostgresAlias("Test", ServerConnection() + " user=" + user);
        return ErrorOf([] { OpenDriverConnection(ResolveAlias("Test")); });
    }
};

TEST_F(PostgresLoginTest, UnknownRoleIsARefusedLoginNamingTheUser) {
    const QString message = LoginError("testing_nobody");
    EXPECT_TRUE(message.contains("отказал во входе") && message.contains("testing_nobody"))
        << message.toStdString();
}

TEST_F(PostgresLoginTest, MissingDatabaseSaysHowToMakeOne) {
    WritePostgresAlias("Test", PgConnection() + " dbname=testing_no_such_database");
    const QString message = ErrorOf([] { OpenDriverConnection(ResolveAlias("Test")); });
    // The message goes beyond the server's refusal and names the command that makes the database.
    EXPECT_TRUE(message.contains("нет базы данных «testing_no_such_database»") &&
                message.contains("testing-db init"))
        << message.toStdString();
}

// A service entry names the database and the user: the messages name what libpq was asked
// for, not the alias's own words (which name neither).
TEST_F(PostgresLoginTest, AServiceEntryNamesTheDatabaseAskedFor) {
    const QString host = PgConnection().section("host=", 1).section(' ', 0, 0);
    const QString port = PgConnection().section("port=", 1).section(' ', 0, 0);
    QFile services(Home() + "/pg_service.conf");
    ASSERT_TRUE(services.open(QIODevice::WriteOnly));
    services.write(QString("[centre]\nhost=%1\nport=%2\ndbname=testing_no_such_service_db\n"
                           "user=postgres\n")
                       .arg(host, port)
                       .toUtf8());
    services.close();
    // Points libpq to the service file of this test. It is unset right after the attempt and
    // before the checks, so a failure does not leave it set for other tests.
    qputenv("PGSERVICEFILE", QFile::encodeName(services.fileName()));
    WritePostgresAlias("Test", "service=centre");
    const QString message = ErrorOf([] { OpenDriverConnection(ResolveAlias("Test")); });
    qunsetenv("PGSERVICEFILE");
    // The suggested command carries the encoding, since a database that counts bytes would be
    // refused at the next attempt.
    EXPECT_TRUE(message.contains("нет базы данных «testing_no_such_service_db»") &&
                message.contains("createdb -E UTF8 testing_no_such_service_db"))
        << message.toStdString();
    // The user of the service entry must not be shown as the database.
    EXPECT_FALSE(message.contains("«postgres»")) << message.toStdString();
}

// The test server turns testing_refused away and asks testing_password for a password.
TEST_F(PostgresLoginTest, RejectedOrWrongPasswordSaysSoWithoutTheSecret) {
    // Where the server is required, a server whose rules are not known is a failure too.
    SKIP_WITHOUT_PASSWORD_ROLE();
    const QByteArray secret = "wrong-s3cret-42";
    const QString server = PgConnection().section("host=", 1).section(' ', 0, 0);

    // The four stars match any host, port, database and user, so libpq offers this password for
    // whatever is asked.
    QString message = LoginError("testing_refused", "*:*:*:*:" + secret + "\n");
    EXPECT_TRUE(message.contains("отказал во входе") && message.contains("testing_refused"))
        << message.toStdString();
    EXPECT_FALSE(message.contains(secret)) << message.toStdString();

    // Here the server does ask for the password and finds it wrong, unlike the role before, which
    // is turned away by rule.
    message = LoginError("testing_password", "*:*:*:*:" + secret + "\n");
    EXPECT_TRUE(message.contains("отказал во входе") && message.contains("testing_password"))
        << message.toStdString();
    EXPECT_FALSE(message.contains(secret)) << message.toStdString();

    // With no password file there is nothing to offer, which is a different error: it says that a
    // password is required, where to put it and for which server.
    message = LoginError("testing_password");
    EXPECT_TRUE(message.contains("требует пароль") && message.contains(".pgpass"))
        << message.toStdString();
    EXPECT_TRUE(message.contains(server)) << message.toStdString();
}

} // namespace
