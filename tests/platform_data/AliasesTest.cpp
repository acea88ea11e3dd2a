// Where the alias leads, how the database is opened (never created), and how queries find
// their connection.

#include "DataFixture.h"

#include "platform/data/PostgresDriver.h"

#include <QFile>
#include <sys/stat.h>

namespace {

class AliasesTest : public SqliteFixture {
protected:
    void WriteAliases(const QByteArray& text) {
        QDir().mkpath(ConfigFolder());
        QFile file(AliasesFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
};

TEST_F(AliasesTest, FoldersFollowXdgVariables) {
    EXPECT_EQ(ConfigFolder(), Home() + "/config/testing");
    EXPECT_EQ(AliasesFile(), Home() + "/config/testing/aliases.ini");
    EXPECT_EQ(DefaultDatabasePath(), Home() + "/data/testing/test.db");
}

TEST_F(AliasesTest, TestWithoutEntryIsTheEmbeddedDefault) {
    const TAliasTarget target = ResolveAlias("Test");
    EXPECT_EQ(target.Driver, "sqlite");
    EXPECT_EQ(target.Path, DefaultDatabasePath());
    EXPECT_TRUE(target.EmbeddedDefault);
}

TEST_F(AliasesTest, SqliteEntryWithRelativePathStartsAtTheIniFolder) {
    WriteAliases("; the centre's copy\n[test]\ndriver = sqlite\npath = dbs/centre.db\n");
    const TAliasTarget target = ResolveAlias("Test");
    EXPECT_EQ(target.Driver, "sqlite");
    EXPECT_EQ(target.Path, ConfigFolder() + "/dbs/centre.db");
    EXPECT_FALSE(target.EmbeddedDefault);
    EXPECT_EQ(target.Source, AliasesFile());
}

TEST_F(AliasesTest, PostgresqlEntryKeepsTheConnectionString) {
    WriteAliases("[Test]\ndriver=postgresql\nconnection=host=db.local dbname=testing user=psy\n");
    const TAliasTarget target = ResolveAlias("Test");
    EXPECT_EQ(target.Driver, "postgresql");
    EXPECT_EQ(target.ConnectionString, "host=db.local dbname=testing user=psy");
    EXPECT_TRUE(target.Path.isEmpty());
    EXPECT_FALSE(target.EmbeddedDefault);
}

TEST_F(AliasesTest, BadEntriesAreRefusedWithTheReason) {
    struct Case {
        QByteArray ini;
        QString expected;
    };
    const Case cases[] = {
        {"[Test]\ndriver=sqlite\npath=/x.db\npassword=secret\n", "пароли никогда"},
        {"[Test]\ndriver=postgresql\nconnection=host=h password=secret\n", "пароли никогда"},
        {"[Test]\ndriver=postgresql\nconnection=postgresql://u:secret@h/db\n", "пароли никогда"},
        {"[Test]\ndriver=oracle\n", "неизвестный драйвер «oracle»"},
        {"[Test]\npath=/x.db\n", "driver="},
        {"[Test]\ndriver=sqlite\n", "path="},
        {"[Test]\ndriver=postgresql\n", "connection="},
        {"driver=sqlite\n", "строка 1"},
        {"[Test]\ndriver=sqlite\npath=/a\n[TEST]\ndriver=sqlite\npath=/b\n", "дважды"},
    };
    for (const Case& c : cases) {
        WriteAliases(c.ini);
        const QString message = ErrorOf([] { ResolveAlias("Test"); });
        EXPECT_TRUE(message.contains(c.expected))
            << c.ini.toStdString() << " -> " << message.toStdString();
        EXPECT_FALSE(message.contains("secret")) << message.toStdString();
    }
}

// An alias leads to a file on disk: never to SQLite's database in memory, Qt's resources, a
// SQLite URI or a folder, which init would otherwise take for a file's name.
TEST_F(AliasesTest, APathThatLeadsToNoFileIsRefused) {
    QDir().mkpath(Home() + "/folder");
    const QString notAFile = "не ведёт к файлу. Псевдоним должен вести к файлу базы данных на "
                             "диске, например path=/srv/testing/test.db.";
    for (const QString& path :
         {QString(":memory:"), QString(":/assets/icon.xpm"), QString("file:test.db"),
          QString("FILE:///tmp/test.db?mode=memory"), QString("dbs/"), Home() + "/folder",
          QString(".")}) {
        SCOPED_TRACE(path.toStdString());
        WriteAliases("[Test]\ndriver=sqlite\npath=" + path.toUtf8() + "\n");
        EXPECT_EQ(ErrorOf([] { ResolveAlias("Test"); }),
                  "Файл псевдонимов " + AliasesFile() + ", раздел [Test]: path=" + path +
                      " (строка 3) " + notAFile);
    }
    WriteAliases("[Test]\ndriver=sqlite\npath=memory.db\n");
    EXPECT_EQ(ResolveAlias("Test").Path, ConfigFolder() + "/memory.db");
}

// libpq takes a password in more spellings than "password=" between spaces; each of them is
// refused, and the refusal never repeats it. Every secret below ends in "ret5".
TEST_F(AliasesTest, EveryFormOfAPasswordIsRefused) {
    struct Case {
        const char* connection;
        const char* expected;
    };
    const char* const password = "пароли никогда";
    const char* const unreadable = "не разобрана";
    const Case cases[] = {
        {"host=h password=Secret5", password},
        {"user=pwuser\tpassword=Secret5", password},
        {"host=h password = 'Sec ret5'", password},
        {"host=h password=", password},
        {"host=h sslpassword=Secret5", password},
        {"postgresql://u:Secret5@h/db", password},
        {"postgresql://h/db?password=Secret5", password},
        {"postgresql://h/db?pass%77ord=Secret5", password},
        {"postgres://u@h/db?%70assword=Secret5&sslmode=disable", password},
        // Strings libpq cannot read: the reason is given without the string's own parts.
        {"host=h PASSWORD=Secret5", unreadable},
        {"user=u Secret5", unreadable},
        {"postgresql://u:Sec%zzret5@h/db", unreadable},
        {"postgresql://h/db?password=Sec=ret5", unreadable},
        {"host=h dbnme=x", "\"dbnme\""}, // a mistyped keyword is named
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        WriteAliases(QByteArray("[Test]\ndriver=postgresql\nconnection=") + c.connection + "\n");
        const QString message = ErrorOf([] { ResolveAlias("Test"); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected))) << message.toStdString();
        EXPECT_FALSE(message.contains("ret5")) << message.toStdString();
    }
}

TEST_F(AliasesTest, ConnectionsWithoutAPasswordAreKept) {
    const char* const cases[] = {
        "host=h passfile=/home/psy/.pgpass dbname=testing",
        "service=centre",
        "postgresql://psych@db.local:5433/testing?sslmode=require",
        "user=password dbname=db", // a role may well be called that
        "host=h application_name='password=x'",
    };
    for (const char* connection : cases) {
        SCOPED_TRACE(connection);
        WriteAliases(QByteArray("[Test]\ndriver=postgresql\nconnection=") + connection + "\n");
        EXPECT_EQ(ResolveAlias("Test").ConnectionString, QString::fromUtf8(connection));
    }
}

// What the tool prints of a server: where it is, never a secret or another setting.
TEST(ConnectionDescription, OnlyTheKeywordsThatSayWhere) {
    struct Case {
        const char* connection;
        const char* expected;
    };
    const Case cases[] = {
        {"user=psych dbname=testing port=5432 host=db.local connect_timeout=5 sslmode=require",
         "host=db.local port=5432 dbname=testing user=psych"},
        {"postgresql://psych:Secret5@db.local:5433/testing?application_name=x&password=y",
         "host=db.local port=5433 dbname=testing user=psych"},
        {"host=h\tpassword=Secret5 passfile=/p sslpassword=z", "host=h"},
        {"hostaddr=10.0.0.2 service=centre", "hostaddr=10.0.0.2 service=centre"},
        {"host='my host' dbname=it\\'s", "host='my host' dbname='it\\'s'"},
        {"dbname=postgresql://u:Secret5@h/db", "dbname=postgresql://u:***@h/db"},
        {"connect_timeout=5", "PostgreSQL (подключение libpq по умолчанию)"},
        {"host=h password Secret5", "PostgreSQL (подключение libpq по умолчанию)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescribeConnection(c.connection), QString::fromUtf8(c.expected)) << c.connection;
}

TEST_F(AliasesTest, UnknownAliasNamesTheFile) {
    const QString message = ErrorOf([] { ResolveAlias("Other"); });
    EXPECT_TRUE(message.contains("«Other»"));
    EXPECT_TRUE(message.contains(AliasesFile()));
}

TEST_F(AliasesTest, MissingDefaultDatabaseSaysHowToMakeOneAndCreatesNothing) {
    auto* database = new TDatabase(Owner());
    database->SetAliasName("Test");
    database->SetDatabaseName("dbTest");
    const QString message = ErrorOf([&] { database->SetConnected(true); });
    EXPECT_TRUE(message.contains(DefaultDatabasePath())) << message.toStdString();
    EXPECT_TRUE(message.contains("testing-db init")) << message.toStdString();
    EXPECT_FALSE(database->Connected());
    EXPECT_FALSE(QFile::exists(DefaultDatabasePath()));
}

TEST_F(AliasesTest, MissingAliasedFileNamesThePath) {
    WriteAliases("[Test]\ndriver=sqlite\npath=/nonexistent/centre.db\n");
    const QString message = ErrorOf([] { OpenDriverConnection(ResolveAlias("Test")); });
    EXPECT_TRUE(message.contains("/nonexistent/centre.db")) << message.toStdString();
    EXPECT_FALSE(QFile::exists("/nonexistent/centre.db"));
}

TEST_F(AliasesTest, FileThatIsNotADatabaseIsAClearError) {
    QDir().mkpath(DataFolder());
    QFile file(DefaultDatabasePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    const QString message = ErrorOf([] { OpenDriverConnection(ResolveAlias("Test")); });
    EXPECT_TRUE(message.contains("не является базой данных")) << message.toStdString();
}

TEST_F(AliasesTest, CreatedDatabaseIsTheOwnersOnlyAndNeverOverwritten) {
    MakeDatabase(EmployerSql);
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(DefaultDatabasePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    Admin().Execute("INSERT INTO Employer (FIO) VALUES (?)", {"Иванов И.И."});
    const QString message = ErrorOf([] { CreateSqliteDatabase(DefaultDatabasePath()); });
    EXPECT_TRUE(message.contains("уже существует"));
    EXPECT_EQ(Sql("SELECT FIO FROM Employer").Rows.size(), 1u);
}

TEST_F(AliasesTest, ConnectionIsDurableAndWaitsForOthers) {
    MakeDatabase(EmployerSql);
    TDatabase* database = Connect();
    TDriverConnection& connection = *database->Connection();
    EXPECT_EQ(connection.Select("PRAGMA journal_mode").Rows.at(0).at(0).toString(), "wal");
    EXPECT_EQ(connection.Select("PRAGMA synchronous").Rows.at(0).at(0).toLongLong(), 2); // FULL
    EXPECT_EQ(connection.Select("PRAGMA busy_timeout").Rows.at(0).at(0).toLongLong(), 5000);
}

// What every engine's connection does alike.
class ConnectionTest : public DataFixture {};

TEST_P(ConnectionTest, QueriesFindTheirConnectionByDatabaseName) {
    MakeDatabase(EmployerSql);
    TQuery* query = MakeQuery("Query1", {"select * from Employer"});
    const QString message = ErrorOf([&] { query->Open(); });
    EXPECT_TRUE(message.contains("Query1")) << message.toStdString();
    EXPECT_TRUE(message.contains("dbTest")) << message.toStdString();
    EXPECT_EQ(TDatabase::Find("dbTest"), nullptr);

    TDatabase* database = Connect();
    EXPECT_EQ(TDatabase::Find("DBTEST"), database);
    query->Open();
    EXPECT_TRUE(query->Active());

    // Closing the connection closes its queries first.
    database->Close();
    EXPECT_FALSE(query->Active());
    EXPECT_EQ(TDatabase::Find("dbTest"), nullptr);
}

TEST_P(ConnectionTest, TwoConnectionsCannotShareADatabaseName) {
    MakeDatabase(EmployerSql);
    Connect();
    const QString message = ErrorOf([&] { Connect(); });
    EXPECT_TRUE(message.contains("dbTest"));
}

TEST_P(ConnectionTest, DriverReportsTablesAndDeclaredColumns) {
    MakeDatabase(QString(EmployerSql) + QuestionTablesSql);
    TDriverConnection& connection = Admin();
    // PostgreSQL keeps the unquoted names in lower case.
    EXPECT_EQ(connection.Tables().join(',').toLower(), "balls,employer,refs,table1,table2");
    EXPECT_TRUE(connection.HasTable("employer"));
    EXPECT_FALSE(connection.HasTable("Nope"));
    const auto columns = connection.TableColumns("Table2");
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[0].Name.toLower(), "factor");
    EXPECT_EQ(columns[0].Type, TFieldType::ftInteger);
    EXPECT_EQ(columns[2].DeclaredType, "VARCHAR(200)");
    EXPECT_EQ(columns[2].Type, TFieldType::ftString);
    EXPECT_EQ(columns[2].Width, 200);
    EXPECT_TRUE(connection.TableColumns("Nope").empty());
}

TEST_P(ConnectionTest, TransactionRollsBackUnlessCommitted) {
    MakeDatabase(EmployerSql);
    TDriverConnection& connection = Admin();
    try {
        TTransaction transaction(connection);
        connection.Execute("INSERT INTO Employer (FIO) VALUES (?)", {"A"});
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(connection.InTransaction());
    EXPECT_TRUE(Sql("SELECT * FROM Employer").Rows.empty());
    {
        TTransaction transaction(connection);
        connection.Execute("INSERT INTO Employer (FIO) VALUES (?)", {"B"});
        transaction.Commit();
    }
    EXPECT_EQ(Sql("SELECT FIO FROM Employer").Rows.at(0).at(0).toString(), "B");
}

TEST_F(AliasesTest, DeclaredTypesMapToFieldTypes) {
    struct Case {
        const char* declared;
        TFieldType type;
        int width;
    };
    const Case cases[] = {
        {"SMALLINT", TFieldType::ftSmallint, 0},   {"smallint", TFieldType::ftSmallint, 0},
        {"INTEGER", TFieldType::ftInteger, 0},     {"INT", TFieldType::ftInteger, 0},
        {"BOOLEAN", TFieldType::ftBoolean, 0},     {"DATE", TFieldType::ftDateTime, 0},
        {"DATETIME", TFieldType::ftDateTime, 0},   {"TIMESTAMP", TFieldType::ftDateTime, 0},
        {"VARCHAR(60)", TFieldType::ftString, 60}, {"varchar ( 5 )", TFieldType::ftString, 5},
        {"CHAR(1)", TFieldType::ftString, 1},      {"TEXT", TFieldType::ftString, 0},
        {"BIGINT", TFieldType::ftUnknown, 0},      {"", TFieldType::ftUnknown, 0},
        {"VARCHAR", TFieldType::ftUnknown, 0},     {"REAL", TFieldType::ftUnknown, 0},
    };
    for (const Case& c : cases) {
        int width = -1;
        EXPECT_EQ(FieldTypeFromDeclared(c.declared, &width), c.type) << c.declared;
        EXPECT_EQ(width, c.width) << c.declared;
    }
}

// A connection opened only to look refuses every write.
TEST_P(ConnectionTest, AConnectionToReadWritesNothing) {
    MakeDatabase("CREATE TABLE Refs (Factor INTEGER, Lowest VARCHAR(250), Highest VARCHAR(250));"
                 "INSERT INTO Refs VALUES (0, 'низко', 'высоко');");
    auto reader = OpenDriverConnectionToRead(ResolveAlias("Test"));
    EXPECT_EQ(reader->Select("select Lowest from Refs").Rows.at(0).at(0).toString(), "низко");
    for (const char* sql : {"insert into Refs values (1, 'а', 'б')", "delete from Refs",
                            "create table Other (A INTEGER)"}) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(ErrorOf([&] { reader->Execute(sql); }).isEmpty());
    }
    reader.reset();
    EXPECT_EQ(Sql("select count(*) from Refs").Rows.at(0).at(0).toLongLong(), 1);
    EXPECT_FALSE(Admin().HasTable("Other"));
}

INSTANTIATE_FOR_ENGINES(ConnectionTest);

} // namespace
