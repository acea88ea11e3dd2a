// testing-db run as a user runs it: as a process, over a database in a temporary folder.
#include "database/Content.h"
#include "tests/database/CsvFiles.h"
#include "tests/database/KeyRuns.h"
#include "tests/database/ToolRun.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/PdfText.h"
#include "tests/support/QtPrinters.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

ToolRun RunTool(const QStringList& args) {
    return RunProgram(QStringLiteral(TESTING_DB_PATH), args);
}

// Everything in the database, table by table, in the tables' order.
std::vector<std::vector<QVariantList>> Dump(const DatabaseFixture& db) {
    std::vector<std::vector<QVariantList>> tables;
    for (const char* table : {"Employer", "Table1", "Balls", "Refs", "Table2"})
        tables.push_back(
            db.Rows(QStringLiteral("select * from %1 order by %2").arg(table, db.StoredOrder())));
    return tables;
}

std::vector<QVariantList> Rows(const DatabaseFixture& db, const char* table) {
    return db.Rows(QStringLiteral("select * from %1 order by %2").arg(table, db.StoredOrder()));
}

unsigned Mode(const QString& path) {
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Writes aliases.ini with one alias leading to a SQLite file.
void WriteSqliteAlias(const DatabaseFixture& folder, const QString& alias, const QString& path) {
    QFile ini(folder.Folder() + "/config/testing/aliases.ini");
    QDir().mkpath(QFileInfo(ini).path());
    if (!ini.open(QIODevice::WriteOnly) ||
        ini.write(QStringLiteral("[%1]\ndriver=sqlite\npath=%2\n").arg(alias, path).toUtf8()) < 0)
        throw std::runtime_error("cannot write " + ini.fileName().toStdString());
}

// A file's bytes and time of last change, to show that a command left it as it was.
struct FileState {
    QByteArray Bytes;
    qint64 ModifiedNs = 0;
    bool operator==(const FileState& other) const {
        return Bytes == other.Bytes && ModifiedNs == other.ModifiedNs;
    }
};

FileState StateOf(const QString& path) {
    FileState state;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        state.Bytes = file.readAll();
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) == 0)
        state.ModifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return state;
}

// Sets the process's umask for a scope; the tool started meanwhile inherits it.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : old_(umask(mask)) {}
    ~UmaskScope() { umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t old_;
};

DatabaseFixture::Respondent SomeRespondent() {
    DatabaseFixture::Respondent r;
    r.FIO = "Петрова А.В.";
    r.Gender = true;
    r.Birthday = QDate(1975, 11, 2);
    r.Status = "врач";
    for (int i = 0; i < 17; ++i)
        r.S[i] = i + 1;
    r.Balls = 153;
    return r;
}

// The commands over a database, once per engine: a file, or a database on the server.
class ToolTest : public EngineTest {};

} // namespace

TEST_P(ToolTest, InitThenCheckOnAFreshFolder) {
    DatabaseFixture folder(DatabaseFixture::Content::NoDatabase, Engine());
    ToolRun init = RunTool({"init"});
    EXPECT_EQ(init.Code, 0) << init.Err.join('\n').toStdString();
    EXPECT_EQ(init.Out, QStringList{QStringLiteral("Создана база данных %1 с образцом "
                                                   "содержания: 105 вопросов, 17 шкал.")
                                        .arg(folder.Where())});
    if (Engine() == TEngine::Sqlite) {
        EXPECT_EQ(Mode(folder.DatabasePath()), 0600u);
    }

    // The content is the sample, whole; no respondents yet.
    const TContentLoad sample = LoadContent(SampleContentFolder());
    ASSERT_TRUE(sample.Ok());
    // Written the same way, the sample and the database read back as the same files.
    DatabaseFixture expected(DatabaseFixture::Content::Sample, Engine());
    for (const char* table : {"Table1", "Balls", "Refs", "Table2"})
        EXPECT_EQ(Rows(folder, table), Rows(expected, table)) << table;
    EXPECT_EQ(Rows(folder, "Employer").size(), 0u);
}

TEST_P(ToolTest, CheckPassesOnAFreshDatabase) {
    DatabaseFixture folder(DatabaseFixture::Content::NoDatabase, Engine());
    ASSERT_EQ(RunTool({"init"}).Code, 0);
    ToolRun check = RunTool({"check"});
    EXPECT_EQ(check.Code, 0);
    EXPECT_EQ(check.Err, QStringList());
    EXPECT_EQ(check.Out,
              QStringList{QStringLiteral("База данных %1 готова к работе.").arg(folder.Where())});
}

TEST_P(ToolTest, InitRefusesAnExistingDatabase) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    db.InsertRespondent(SomeRespondent());
    const auto before = Dump(db);
    ToolRun init = RunTool({"init"});
    EXPECT_EQ(init.Code, 1);
    ASSERT_FALSE(init.Err.isEmpty());
    // A server's database always exists: what init refuses there is tables of its own.
    EXPECT_EQ(init.Err[0],
              Engine() == TEngine::Sqlite
                  ? QStringLiteral("База данных уже существует: %1").arg(db.Where())
                  : QStringLiteral("В базе данных %1 уже есть таблицы программы: Employer, "
                                   "Table1, Balls, Refs, Table2, Runs, Answers.")
                        .arg(db.Where()));
    EXPECT_EQ(Dump(db), before);

    ToolRun ifMissing = RunTool({"init", "--if-missing"});
    EXPECT_EQ(ifMissing.Code, 0);
    EXPECT_EQ(ifMissing.Out,
              QStringList{QStringLiteral("База данных уже есть: %1").arg(db.Where())});
    EXPECT_EQ(Dump(db), before);
}

TEST(Tool, InitFollowsAnAliasToItsFile) {
    DatabaseFixture folder(DatabaseFixture::Content::NoDatabase);
    const QString path = folder.Folder() + "/elsewhere/centre.db";
    WriteSqliteAlias(folder, "Centre", path);

    EXPECT_EQ(RunTool({"--alias", "Centre", "init"}).Code, 0);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(folder.DatabasePath())); // "Test" was not touched
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(RunTool({"check", "--alias", "Centre"}).Code, 0);
    EXPECT_EQ(RunTool({"check"}).Code, 1); // no database behind "Test"
}

// A password in the alias is refused however it is spelt, before any connection is tried,
// and no command repeats it.
TEST(Tool, PasswordInAnAliasIsRefusedAndNeverPrinted) {
    DatabaseFixture folder(DatabaseFixture::Content::NoDatabase);
    const char* const connections[] = {
        "host=127.0.0.1 user=pwuser\tpassword=Secret5",
        "postgresql://127.0.0.1/testing?pass%77ord=Secret5",
        "postgresql://pwuser:Secret5@127.0.0.1/testing",
    };
    for (const char* connection : connections) {
        WritePostgresAlias(QStringLiteral("Test"), QString::fromUtf8(connection));
        for (const char* command : {"init", "check"}) {
            SCOPED_TRACE(std::string(command) + " " + connection);
            ToolRun run = RunTool({command});
            EXPECT_EQ(run.Code, 1);
            const QString all = (run.Out + run.Err).join('\n');
            EXPECT_TRUE(all.contains("пароли никогда не хранятся")) << all.toStdString();
            EXPECT_FALSE(all.contains("Secret5")) << all.toStdString();
        }
    }
}

// The tool names the server by where it is; the string's other settings stay unprinted.
TEST(Tool, CheckNamesTheServerWithoutItsOtherSettings) {
    SKIP_WITHOUT_POSTGRES();
    DatabaseFixture db(DatabaseFixture::Content::Sample, TEngine::Postgres);
    const QString place = db.Where();
    EXPECT_FALSE(place.contains("connect_timeout")) << place.toStdString();
    // What the tool prints is a connection string in its own right: the same server.
    WritePostgresAlias(QStringLiteral("Test"),
                       "connect_timeout=7 application_name=x passfile=/nonexistent/pgpass " +
                           place);
    ToolRun check = RunTool({"check"});
    EXPECT_EQ(check.Code, 0) << check.Err.join('\n').toStdString();
    EXPECT_EQ(check.Out, QStringList{QStringLiteral("База данных %1 готова к работе.").arg(place)});
}

// An init stopped dead at any step (kill -9, a power cut) leaves either nothing or a whole
// database, so that the next "init --if-missing", as scripts/run calls it, ends with a
// database the program can open.
TEST_P(ToolTest, InitCutOffAnywhereLeavesNoHalfMadeDatabase) {
    struct Case {
        const char* step;
        bool complete; // the database was whole when the tool was stopped
        bool sqliteOnly;
    };
    const std::vector<Case> cases = {
        {"begin", false, false},
        {"schema", false, false},
        {"content", false, false},
        {"commit", Engine() != TEngine::Sqlite, false}, // a file is whole once it has its name
        {"renamed", true, true},
    };
    for (const Case& c : cases) {
        if (c.sqliteOnly && Engine() != TEngine::Sqlite)
            continue;
        SCOPED_TRACE(c.step);
        DatabaseFixture folder(DatabaseFixture::Content::NoDatabase, Engine());
        qputenv("TESTING_DB_KILL_AT", c.step);
        ToolRun cut = RunTool({"init"});
        qunsetenv("TESTING_DB_KILL_AT");
        ASSERT_EQ(cut.Code, -1) << "the tool was not stopped";
        if (Engine() == TEngine::Sqlite) {
            EXPECT_EQ(QFileInfo::exists(folder.DatabasePath()), c.complete);
        }

        ToolRun again = RunTool({"init", "--if-missing"});
        EXPECT_EQ(again.Code, 0) << again.Err.join('\n').toStdString();
        EXPECT_EQ(again.Out.value(0).startsWith("База данных уже есть"), c.complete)
            << again.Out.join('\n').toStdString();
        ToolRun check = RunTool({"check"});
        EXPECT_EQ(check.Code, 0) << check.Err.join('\n').toStdString();
        EXPECT_EQ(check.Err, QStringList());
    }
}

// A file without a single table, such as an init cut off by an older tool left, is filled by
// the next init; a file with tables of any kind, or one that is no database, is left alone.
TEST(Tool, InitFillsAFileWithoutTables) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        bool filled;
    };
    const auto sqlite = [](const char* sql) {
        return [sql](const QString& path) {
            QProcess shell;
            shell.start("sqlite3", {path, sql});
            ASSERT_TRUE(shell.waitForFinished(10000));
            ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        };
    };
    const std::vector<Case> cases = {
        {"empty file", [](const QString& path) { QFile(path).open(QIODevice::WriteOnly); }, true},
        {"database without tables", sqlite("pragma journal_mode = wal; pragma user_version = 7"),
         true},
        {"database with a table of its own", sqlite("create table Notes (Text varchar(10))"),
         false},
    };
    for (const Case& c : cases) {
        for (bool ifMissing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ifMissing ? " --if-missing" : ""));
            DatabaseFixture folder(DatabaseFixture::Content::NoDatabase);
            c.make(folder.DatabasePath());
            const FileState before = StateOf(folder.DatabasePath());
            ToolRun init =
                RunTool(ifMissing ? QStringList{"init", "--if-missing"} : QStringList{"init"});
            if (!c.filled) {
                EXPECT_EQ(init.Code, ifMissing ? 0 : 1);
                EXPECT_TRUE(StateOf(folder.DatabasePath()) == before);
                continue;
            }
            EXPECT_EQ(init.Code, 0) << init.Err.join('\n').toStdString();
            EXPECT_EQ(init.Out.value(0), QStringLiteral("В файле %1 не было ни одной таблицы; он "
                                                        "заменён новой базой данных.")
                                             .arg(folder.DatabasePath()));
            EXPECT_EQ(Mode(folder.DatabasePath()), 0600u);
            EXPECT_EQ(RunTool({"check"}).Code, 0);
        }
    }
}

// The folders init makes for a database are its owner's alone, whatever the umask: whoever
// may write to the folder may replace the file of personal data in it.
TEST(Tool, InitMakesItsFoldersPrivate) {
    DatabaseFixture folder(DatabaseFixture::Content::NoDatabase);
    const QString path = folder.Folder() + "/elsewhere/deep/centre.db";
    WriteSqliteAlias(folder, "Centre", path);
    const unsigned before = Mode(folder.Folder());
    {
        UmaskScope open(0);
        ToolRun init = RunTool({"--alias", "Centre", "init"});
        ASSERT_EQ(init.Code, 0) << init.Err.join('\n').toStdString();
    }
    EXPECT_EQ(Mode(folder.Folder() + "/elsewhere"), 0700u);
    EXPECT_EQ(Mode(folder.Folder() + "/elsewhere/deep"), 0700u);
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Mode(folder.Folder()), before); // a folder that was there is left alone
}

// A check, and a backup, only look: the file keeps its bytes and its time, an empty file
// stays empty, a file in rollback-journal mode is not switched to WAL, and a WAL database
// that had no files beside it has none after.
TEST(Tool, CheckLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::function<void(DatabaseFixture&)> prepare;
        int code;
        bool wal;
    };
    const std::vector<Case> cases = {
        {"empty file",
         [](DatabaseFixture& db) {
             QFile file(db.DatabasePath());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         },
         1, false},
        {"rollback journal", [](DatabaseFixture& db) { db.Exec("pragma journal_mode = delete"); },
         0, false},
        {"write-ahead log", [](DatabaseFixture&) {}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseFixture db(c.code == 0 ? DatabaseFixture::Content::Generated
                                       : DatabaseFixture::Content::NoDatabase);
        c.prepare(db);
        const QString folder = QFileInfo(db.DatabasePath()).path();
        const FileState before = StateOf(db.DatabasePath());
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        ASSERT_EQ(files, QStringList{"test.db"});
        if (c.wal) {
            ASSERT_EQ(db.Value("pragma journal_mode").toString(), "wal");
        }
        ToolRun check = RunTool({"check"});
        EXPECT_EQ(check.Code, c.code) << check.Err.join('\n').toStdString();
        if (c.code != 0) {
            EXPECT_EQ(check.Err.value(0), "нет таблицы Employer");
        } else {
            const ToolRun backup = RunTool({"backup", db.Folder() + "/copy.db"});
            EXPECT_EQ(backup.Code, 0) << backup.Err.join('\n').toStdString();
        }
        EXPECT_TRUE(StateOf(db.DatabasePath()) == before);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), files);
    }
}

TEST_P(ToolTest, CheckWithoutADatabaseSaysHowToMakeOne) {
    DatabaseFixture folder(DatabaseFixture::Content::NoDatabase, Engine());
    ToolRun check = RunTool({"check"});
    EXPECT_EQ(check.Code, 1);
    if (Engine() == TEngine::Sqlite) {
        EXPECT_TRUE(check.Err.join('\n').contains("testing-db init"))
            << check.Err.join('\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder.DatabasePath())); // checking creates nothing
    } else {
        // An empty database on the server: every table is named as missing, none is made.
        EXPECT_TRUE(check.Err.contains("нет таблицы Employer"))
            << check.Err.join('\n').toStdString();
        EXPECT_EQ(folder.Value("select count(*) from pg_tables where schemaname = 'public'"),
                  QVariant(qlonglong(0)));
    }
}

TEST_P(ToolTest, CheckNamesEachFault) {
    struct Case {
        const char* name;
        std::vector<const char*> sql;
        QStringList problems; // the lines before the closing verdict
        int code;
        bool sqliteOnly = false; // a value that only SQLite lets into a typed column
    };
    const std::vector<Case> cases = {
        {"column of the wrong width",
         {"alter table Table1 rename to Old",
          "create table Table1 (Question INTEGER, Label VARCHAR(100), A VARCHAR(60), "
          "B VARCHAR(60), C VARCHAR(60))",
          "insert into Table1 select * from Old", "drop table Old"},
         {"столбец Table1.Label объявлен как VARCHAR(100), а нужен VARCHAR(150)"},
         1},
        {"32-bit question number in Balls",
         {"alter table Balls rename to Old",
          "create table Balls (Question INTEGER, Factor INTEGER, A1 SMALLINT, B1 SMALLINT, "
          "C1 SMALLINT)",
          "insert into Balls select * from Old", "drop table Old"},
         {"столбец Balls.Question объявлен как INTEGER, а нужен SMALLINT"},
         1},
        {"missing column",
         {"alter table Employer drop column S17"},
         {"в таблице Employer нет столбца S17 (SMALLINT)"},
         1},
        {"missing table", {"drop table Refs"}, {"нет таблицы Refs"}, 1},
        {"missing question",
         {"delete from Table1 where Question in (7, 8, 9, 50)"},
         {"в таблице Table1 нет вопросов 7–9, 50"},
         1},
        {"missing points",
         {"delete from Balls where Question = 105",
          "update Balls set Question = null where Question = 3"},
         {"в таблице Balls нет очков вопросов 3, 105"},
         1},
        {"missing scale row",
         {"delete from Refs where Factor = 0"},
         {"в таблице Refs нет заключений шкал 0"},
         1},
        {"points that are not numbers",
         {"update Balls set B1 = 'много' where Question = 12"},
         {"в таблице Balls у вопроса 12 очки B1 не целое число в пределах -32768..32767: "
          "«много»"},
         1,
         true},
        // The lowest 16-bit value is a value like any other; only a sum past it is a fault.
        {"points at the lowest 16-bit value",
         {"update Balls set A1 = -32768 where Question = 17"},
         {},
         0},
        {"points whose lowest sum goes one past it",
         {"update Balls set A1 = -32768 where Question = 17",
          "update Balls set A1 = -1 where Question = 34"},
         {"в таблице Balls сумма очков шкалы 17 может выйти за пределы -32768..32767 поля S17",
          "в таблице Balls сумма всех очков может выйти за пределы -32768..32767 поля Balls"},
         1},
        {"points whose sums a score cannot hold",
         {"update Balls set C1 = 30000 where Question in (1, 18)"},
         {"в таблице Balls сумма очков шкалы 1 может выйти за пределы -32768..32767 поля S1",
          "в таблице Balls сумма всех очков может выйти за пределы -32768..32767 поля Balls"},
         1},
        {"respondents' values the program cannot read, keys far apart",
         {"insert into Employer (ID, FIO, Gender, Birthday, Status, S3) values "
          "(10, 'А', 2, '1980-01-01', 'x', 'много')",
          "insert into Employer (ID, FIO, Gender, Birthday, Status, S3) values "
          "(200000, 'Б', 0, 'вчера', 'x', 40000)",
          "insert into Employer (ID, FIO, Gender, Birthday, Status, Balls) values "
          "(300000, 'В', 1, 20200101, 'x', 1.5)"},
         {"в таблице Employer записей, где S3 не целое число в пределах -32768..32767: 2 "
          "(первая — с ключом 10)",
          "в таблице Employer записей, где Balls не целое число в пределах -32768..32767: 1 "
          "(первая — с ключом 300000)",
          "в таблице Employer записей, где Gender не 0 и не 1: 1 (первая — с ключом 10)",
          "в таблице Employer записей, где Birthday не дата вида ГГГГ-ММ-ДД: 2 (первая — с "
          "ключом 200000)"},
         1,
         true},
        {"respondents' texts longer than their columns, counted in characters",
         {"insert into Employer (ID, FIO, Status) values (6, 'Ж' || replace(hex(zeroblob(100)), "
          "'00', 'ж'), 'врач')",
          "insert into Employer (ID, FIO, Status) values (7, replace(hex(zeroblob(60)), '00', "
          "'ж'), replace(hex(zeroblob(61)), '00', 's'))"},
         {"в таблице Employer записей, где FIO длиннее 60 знаков: 1 (первая — с ключом 6)",
          "в таблице Employer записей, где Status длиннее 60 знаков: 1 (первая — с ключом 7)"},
         1,
         true},
        {"missing description is a warning only",
         {"delete from Table2 where Factor = 16"},
         {"предупреждение: в таблице Table2 нет описаний шкал 16; их описание будет пустым"},
         0},
        {"duplicates are fine: the first row is used",
         {"insert into Table1 (Question, Label, A, B, C) values (1, 'Ещё раз', 'а', 'б', 'в')"},
         {},
         0},
        {"several faults at once",
         {"delete from Table1 where Question = 1", "delete from Balls where Question = 2",
          "delete from Refs where Factor = 16"},
         {"в таблице Table1 нет вопросов 1", "в таблице Balls нет очков вопросов 2",
          "в таблице Refs нет заключений шкал 16"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sqliteOnly && Engine() != TEngine::Sqlite)
            continue;
        DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
        for (const char* sql : c.sql)
            db.Exec(sql);
        ToolRun check = RunTool({"check"});
        EXPECT_EQ(check.Code, c.code);
        QStringList expected = c.problems;
        if (c.code != 0)
            expected << QStringLiteral("База данных %1 не готова к работе: программа не найдёт "
                                       "того, что названо выше.")
                            .arg(db.Where());
        EXPECT_EQ(check.Err, expected);
    }
}

TEST(Tool, CheckWarnsAboutAFileOthersCanReadOrWrite) {
    const QString warning = QStringLiteral("предупреждение: файл базы доступен не только "
                                           "владельцу, а в нём личные данные; закройте доступ: "
                                           "chmod 600 %1");
    struct Case {
        QFile::Permissions others; // beside the owner's read and write
        bool warned;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {QFileDevice::ReadGroup, true},
        {QFileDevice::WriteGroup, true},
        {QFileDevice::ReadOther, true},
        {QFileDevice::WriteOther, true},
        {QFileDevice::ExeOwner, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.others));
        DatabaseFixture db;
        ASSERT_TRUE(QFile::setPermissions(
            db.DatabasePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | c.others));
        ToolRun check = RunTool({"check"});
        EXPECT_EQ(check.Code, 0);
        EXPECT_EQ(check.Err,
                  c.warned ? QStringList{warning.arg(db.DatabasePath())} : QStringList());
    }
}

// Texts as long as their columns are what the program stores and reads; one more is not.
TEST_P(ToolTest, CheckTakesTextsOfExactlyTheirColumnsWidth) {
    struct Case {
        const char* table;
        const char* column;
        const char* key; // the row's number column
        int width;
        QString tooLong; // the problem with one more character; SQLite only stores that
    };
    const std::vector<Case> cases = {
        {"Table1", "Label", "Question", 150,
         "в таблице Table1 у вопроса 1 текст Label длиннее 150 знаков (151)"},
        {"Table1", "C", "Question", 60,
         "в таблице Table1 у вопроса 1 текст C длиннее 60 знаков (61)"},
        {"Table2", "Description", "Factor", 200,
         "в таблице Table2 у шкалы 1 текст Description длиннее 200 знаков (201)"},
        {"Table2", "Factors", "Factor", 5,
         "в таблице Table2 у шкалы 1 текст Factors длиннее 5 знаков (6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1.%2").arg(c.table, c.column).toStdString());
        DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
        const QString update =
            QStringLiteral("update %1 set %2 = ? where %3 = 1").arg(c.table, c.column, c.key);
        db.Exec(update, {QString("Ж").repeated(c.width)});
        ToolRun check = RunTool({"check"});
        EXPECT_EQ(check.Code, 0);
        EXPECT_EQ(check.Err, QStringList());

        if (Engine() != TEngine::Sqlite)
            continue;
        db.Exec(update, {QString("Ж").repeated(c.width + 1)});
        check = RunTool({"check"});
        EXPECT_EQ(check.Code, 1);
        EXPECT_EQ(check.Err.value(0), c.tooLong);
    }
}

// The content files can be flawless and still not fit the database: import looks at the
// tables first and changes nothing when check would refuse them.
TEST_P(ToolTest, ImportRefusesADatabaseOfTheWrongStructure) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    for (const char* sql :
         {"alter table Table1 rename to Old",
          "create table Table1 (Question INTEGER, Label VARCHAR(100), A VARCHAR(60), "
          "B VARCHAR(60), C VARCHAR(60))",
          "insert into Table1 select * from Old", "drop table Old"})
        db.Exec(sql);
    const auto before = Dump(db);
    TContent content = DatabaseFixture::GeneratedContent();
    content.Table1[0].Label = "Другой вопрос";
    const QString dir = db.Folder() + "/mine";
    WriteCsvFiles(ToCsvFiles(content), dir);

    ToolRun run = RunTool({"import", dir});
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Out, QStringList());
    EXPECT_EQ(run.Err,
              (QStringList{"столбец Table1.Label объявлен как VARCHAR(100), а нужен VARCHAR(150)",
                           QStringLiteral("Строение базы %1 не то, что нужно программе; база "
                                          "данных не изменена.")
                               .arg(db.Where())}));
    EXPECT_EQ(Dump(db), before);
}

TEST_P(ToolTest, ImportRefusesBadFilesAndChangesNothing) {
    struct Case {
        const char* name;
        const char* file;
        const char* from;
        QByteArray to;
        QString problem;
    };
    const std::vector<Case> cases = {
        {"wrong column count", "Table1.csv", ",\"Ответ C 4\"", "",
         "Table1.csv:5: столбцов 4 вместо 5"},
        {"bad encoding", "Refs.csv", "Низкий 2\"", "\xCD\xE8\xE7\xEA\xE8\xE9 2\"",
         "Refs.csv:4: текст не в кодировке UTF-8; сохраните файл в UTF-8"},
        {"duplicate number", "Balls.csv", "\n9,", "\n3,",
         "Balls.csv:10: очки вопроса 3 повторяются (они уже есть в строке 4)"},
        // On PostgreSQL the text after it would be lost.
        {"NUL byte", "Refs.csv", "Низкий 2\"", QByteArray("Низ") + '\0' + "кий 2\"",
         "Refs.csv:4: в строке нулевой байт (NUL), которого не бывает в тексте: файл не в UTF-8 "
         "или повреждён; сохраните его как CSV в UTF-8"},
        {"text over its width", "Table2.csv", "\"Описание 1\"",
         "\"" + QString("щ").repeated(201).toUtf8() + "\"",
         "Table2.csv:3: в столбце Description текст длиннее 200 знаков (201)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
        db.InsertRespondent(SomeRespondent());
        const auto before = Dump(db);
        TContent content = DatabaseFixture::GeneratedContent();
        content.Table1[0].Label = "Другой вопрос"; // so that a partial import would show
        CsvFiles files = ToCsvFiles(content);
        files[c.file].replace(c.from, c.to);
        const QString dir = db.Folder() + "/import";
        WriteCsvFiles(files, dir);

        ToolRun run = RunTool({"import", dir, "--force"});
        EXPECT_EQ(run.Code, 1);
        EXPECT_TRUE(run.Err.contains(c.problem)) << run.Err.join('\n').toStdString();
        EXPECT_EQ(run.Err.last(), "Файлы не загружены, база данных не изменена. Исправьте "
                                  "названные строки и повторите.");
        EXPECT_EQ(Dump(db), before);
    }
}

// A file of thousands of faulty rows: a screenful of them, then their number.
TEST(Tool, ImportListsAScreenfulOfProblems) {
    DatabaseFixture db;
    const auto before = Dump(db);
    CsvFiles files = ToCsvFiles(DatabaseFixture::GeneratedContent());
    files["Balls.csv"] += QByteArray("1,0,0,1,3\n").repeated(5000);
    const QString dir = db.Folder() + "/import";
    WriteCsvFiles(files, dir);
    ToolRun run = RunTool({"import", dir});
    EXPECT_EQ(run.Code, 1);
    ASSERT_EQ(run.Err.size(), 22);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(run.Err[i], QStringLiteral("Balls.csv:%1: очки вопроса 1 повторяются (они уже "
                                             "есть в строке 2)")
                                  .arg(107 + i));
    EXPECT_EQ(run.Err[20], "… и ещё 4980");
    EXPECT_EQ(run.Err[21], "Файлы не загружены, база данных не изменена. Исправьте названные "
                           "строки и повторите.");
    EXPECT_EQ(Dump(db), before);
}

TEST_P(ToolTest, ImportReplacesTheQuestionnaireAndKeepsRespondents) {
    DatabaseFixture db(DatabaseFixture::Content::Sample, Engine());
    db.InsertRespondent(SomeRespondent());
    const auto respondents = Rows(db, "Employer");

    TContent content = DatabaseFixture::GeneratedContent();
    for (TQuestionRow& row : content.Table1)
        row.Label = "Новый " + row.Label;
    content.Table2.pop_back(); // a missing description is only a warning
    const QString dir = db.Folder() + "/mine";
    WriteCsvFiles(ToCsvFiles(content), dir);

    // With respondents stored, replacing their questionnaire needs --force.
    const auto before = Dump(db);
    ToolRun refused = RunTool({"import", dir});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_EQ(Dump(db), before);

    ToolRun run = RunTool({"import", dir, "--force"});
    EXPECT_EQ(run.Code, 0) << run.Err.join('\n').toStdString();
    EXPECT_EQ(run.Err, QStringList{"Table2.csv: предупреждение: нет описаний шкал 16; их "
                                   "описание будет пустым"});
    // The scores stored were counted with the old points: the message ends by naming the
    // command that counts them again.
    EXPECT_EQ(run.Out, QStringList{"Содержание базы " + db.Where() +
                                   " заменено: 105 вопросов, 17 заключений, 16 описаний шкал. "
                                   "Записи испытуемых не тронуты: 1. Их баллы подсчитаны по "
                                   "прежним очкам; пересчитать их по новым очкам и записанным "
                                   "ответам: testing-db rescore."});
    EXPECT_EQ(Rows(db, "Employer"), respondents);

    DatabaseFixture expected(DatabaseFixture::Content::Empty, Engine());
    expected.WriteContent(content);
    for (const char* table : {"Table1", "Balls", "Refs", "Table2"})
        EXPECT_EQ(Rows(db, table), Rows(expected, table)) << table;
}

TEST_P(ToolTest, ImportWithoutRespondentsNeedsNoForce) {
    DatabaseFixture db(DatabaseFixture::Content::Sample, Engine());
    const QString dir = db.Folder() + "/mine";
    WriteCsvFiles(ToCsvFiles(DatabaseFixture::GeneratedContent()), dir);
    ToolRun run = RunTool({"import", dir});
    EXPECT_EQ(run.Code, 0) << run.Err.join('\n').toStdString();
    EXPECT_EQ(db.Value("select Label from Table1 where Question = 7").toString(), "Вопрос 7");
}

// A database made before the record of runs, or with an Answers made before the seconds of
// each answer: check warns and still passes; upgrade adds what is missing and nothing else,
// keeping what is there, once.
TEST_P(ToolTest, UpgradeAddsTheRecordOfRunsToAnOlderDatabase) {
    struct Case {
        const char* name;
        std::function<void(DatabaseFixture&, qlonglong)> older;
        QString warning, added;
        int runs; // afterwards
        std::vector<QVariantList> answers;
    };
    const std::vector<Case> cases = {
        {"no Runs and Answers", [](DatabaseFixture& db, qlonglong) { db.DropRunTables(); },
         "предупреждение: нет таблиц Runs и Answers, где записываются время каждого "
         "тестирования и ответы; тесты проводятся, но не записываются. Добавить: testing-db "
         "upgrade",
         "В базу данных %1 добавлены таблицы Runs и Answers.",
         0,
         {}},
        {"Answers without seconds",
         [](DatabaseFixture& db, qlonglong key) {
             db.DropAnswerSeconds();
             db.InsertRun(key, "2026-12-22T09:41:05+03:00", "2026-12-22T10:00:00+03:00",
                          {1, 2, 3});
         },
         "предупреждение: в таблице Answers нет столбца Seconds, где записывается время каждого "
         "ответа; тесты проводятся, но время ответов не записывается. Добавить: testing-db "
         "upgrade",
         "В базу данных %1 добавлен столбец Answers.Seconds.",
         1,
         {{1, 1, QVariant()}, {2, 2, QVariant()}, {3, 3, QVariant()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
        c.older(db, db.InsertRespondent(SomeRespondent()));
        const auto before = Dump(db);
        ToolRun check = RunTool({"check"});
        EXPECT_EQ(check.Code, 0);
        EXPECT_EQ(check.Err, QStringList{c.warning});

        ToolRun upgrade = RunTool({"upgrade"});
        EXPECT_EQ(upgrade.Code, 0) << upgrade.Err.join('\n').toStdString();
        EXPECT_EQ(upgrade.Out, QStringList{c.added.arg(db.Where())});
        EXPECT_EQ(Dump(db), before);
        EXPECT_EQ(db.Value("select count(*) from Runs").toInt(), c.runs);
        EXPECT_EQ(db.Rows("select Question, Choice, Seconds from Answers order by Question"),
                  c.answers);
        check = RunTool({"check"});
        EXPECT_EQ(check.Code, 0);
        EXPECT_EQ(check.Err, QStringList());

        upgrade = RunTool({"upgrade"});
        EXPECT_EQ(upgrade.Code, 0);
        EXPECT_EQ(upgrade.Out,
                  QStringList{QStringLiteral("В базе данных %1 уже есть всё; ничего не изменено.")
                                  .arg(db.Where())});
    }
}

// Three upgrades started at once on an older database: one adds what is missing, the others
// wait for it and then find nothing missing; all end well.
TEST_P(ToolTest, ConcurrentUpgradesRunOneAfterAnother) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
        db.InsertRespondent(SomeRespondent());
        db.DropRunTables();
        db.DropKeyRuns();
        std::vector<std::unique_ptr<QProcess>> upgrades;
        for (int i = 0; i < 3; ++i) {
            upgrades.push_back(std::make_unique<QProcess>());
            upgrades.back()->start(QStringLiteral(TESTING_DB_PATH), {"upgrade"});
        }
        const QString added =
            QStringLiteral("В базу данных %1 добавлены таблицы Runs, Answers, EmployerKeyRuns")
                .arg(db.Where());
        const QString nothing =
            QStringLiteral("В базе данных %1 уже есть всё; ничего не изменено.").arg(db.Where());
        QStringList said;
        for (const auto& upgrade : upgrades) {
            ASSERT_TRUE(upgrade->waitForFinished(60000));
            EXPECT_EQ(upgrade->exitCode(), 0);
            EXPECT_EQ(QString::fromUtf8(upgrade->readAllStandardError()), QString());
            said << QString::fromUtf8(upgrade->readAllStandardOutput()).trimmed();
        }
        EXPECT_EQ(said.count(nothing), 2) << said.join('\n').toStdString();
        EXPECT_EQ(said.filter(added).size(), 1) << said.join('\n').toStdString();
        const ToolRun check = RunTool({"check"});
        EXPECT_EQ(check.Code, 0) << check.Err.join('\n').toStdString();
        EXPECT_EQ(check.Err, QStringList());
    }
}

// A database made after the runs of keys but before the log of their changes: check warns
// and passes, upgrade adds the log alone, and check is then silent.
TEST_P(ToolTest, CheckWarnsOfAMissingKeyLogAndUpgradeAddsIt) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    db.InsertRespondent(SomeRespondent());
    db.DropKeyLog();
    ToolRun check = RunTool({"check"});
    EXPECT_EQ(check.Code, 0);
    ASSERT_EQ(check.Err.size(), 1) << check.Err.join('\n').toStdString();
    EXPECT_TRUE(check.Err[0].startsWith("предупреждение: нет таблицы EmployerKeyLog") &&
                check.Err[0].contains("testing-db upgrade"))
        << check.Err[0].toStdString();

    const ToolRun upgrade = RunTool({"upgrade"});
    EXPECT_EQ(upgrade.Code, 0) << upgrade.Err.join('\n').toStdString();
    EXPECT_EQ(upgrade.Out,
              QStringList{QStringLiteral("В базу данных %1 добавлена таблица EmployerKeyLog.")
                              .arg(db.Where())});
    check = RunTool({"check"});
    EXPECT_EQ(check.Code, 0);
    EXPECT_EQ(check.Err, QStringList());
}

// A database made before the runs of keys: check warns and passes, upgrade adds and fills
// them from the keys there, with the log of their changes, and from then on the triggers
// keep them. Runs that disagree with the keys fail check, and upgrade fills them again.
TEST_P(ToolTest, UpgradeAddsTheKeyRunsAndCheckComparesThemWithTheKeys) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    for (int i = 0; i < 8; ++i)
        db.InsertRespondent(SomeRespondent());
    db.Exec("delete from Employer where ID in (1, 4, 5, 8)");
    db.DropKeyRuns();
    const auto before = Dump(db);
    const auto keys = [&db] { return db.Rows("select ID from Employer order by ID"); };
    ToolRun check = RunTool({"check"});
    EXPECT_EQ(check.Code, 0);
    ASSERT_EQ(check.Err.size(), 1);
    EXPECT_TRUE(check.Err[0].startsWith("предупреждение: нет таблицы EmployerKeyRuns") &&
                check.Err[0].contains("testing-db upgrade"))
        << check.Err[0].toStdString();

    ToolRun upgrade = RunTool({"upgrade"});
    EXPECT_EQ(upgrade.Code, 0) << upgrade.Err.join('\n').toStdString();
    EXPECT_EQ(upgrade.Out,
              QStringList{QStringLiteral("В базу данных %1 добавлены таблицы EmployerKeyRuns и "
                                         "EmployerKeyLog.")
                              .arg(db.Where())});
    EXPECT_EQ(Dump(db), before);
    EXPECT_EQ(db.Rows(KeptRunsSelect), RunsOfKeys(keys()));
    EXPECT_EQ(db.Rows(KeptRunsSelect), (std::vector<QVariantList>{{2, 3}, {6, 7}}));
    db.InsertRespondent(SomeRespondent());
    db.Exec("delete from Employer where ID = 3");
    EXPECT_EQ(db.Rows(KeptRunsSelect), RunsOfKeys(keys()));
    check = RunTool({"check"});
    EXPECT_EQ(check.Code, 0);
    EXPECT_EQ(check.Err, QStringList());

    db.Exec("update EmployerKeyRuns set LastKey = LastKey + 1 where FirstKey = 2");
    check = RunTool({"check"});
    EXPECT_EQ(check.Code, 1);
    EXPECT_TRUE(check.Err.join('\n').contains(
        "таблица EmployerKeyRuns не совпадает с ключами записей Employer"))
        << check.Err.join('\n').toStdString();
    upgrade = RunTool({"upgrade"});
    EXPECT_EQ(upgrade.Code, 0) << upgrade.Err.join('\n').toStdString();
    EXPECT_EQ(upgrade.Out, QStringList{QStringLiteral("В базе данных %1 таблица EmployerKeyRuns "
                                                      "заполнена заново по ключам Employer.")
                                           .arg(db.Where())});
    EXPECT_EQ(db.Rows(KeptRunsSelect), RunsOfKeys(keys()));
    EXPECT_EQ(RunTool({"check"}).Code, 0);
    upgrade = RunTool({"upgrade"});
    EXPECT_EQ(upgrade.Out,
              QStringList{QStringLiteral("В базе данных %1 уже есть всё; ничего не изменено.")
                              .arg(db.Where())});
}

TEST(Tool, UsageAndHelp) {
    DatabaseFixture folder(DatabaseFixture::Content::NoDatabase);
    struct Case {
        QStringList args;
        int code;
        const char* firstLine; // of standard output for help, of standard error otherwise
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "testing-db — подготовка и проверка базы данных программы тестирования."},
        {{"init", "--help"}, 0, "Использование: testing-db [--alias ИМЯ] init [--if-missing]"},
        {{"import", "--help"}, 0, "Использование: testing-db [--alias ИМЯ] import ПАПКА [--force]"},
        {{"check", "-h"}, 0, "Использование: testing-db [--alias ИМЯ] check"},
        {{}, 2, "Не указана команда: init, import, check, upgrade, export, backup, restore, report или rescore."},
        {{"rescore", "--help"}, 0, "Использование: testing-db [--alias ИМЯ] rescore [--dry-run]"},
        {{"check", "--dry-run"}, 2, "Параметр --dry-run есть только у команды rescore."},
        {{"drop"}, 2, "Неизвестная команда drop."},
        {{"import"}, 2, "Команде import нужна одна папка с файлами CSV."},
        {{"check", "extra"}, 2, "Лишний параметр extra."},
        {{"check", "--force"},
         2,
         "Параметр --force есть только у команд import, export, backup, restore, report."},
        {{"init", "--quiet"}, 2, "Неизвестный параметр --quiet."},
        {{"check", "--alias"}, 2, "После --alias нужно имя псевдонима."},
        {{"check", "--alias="}, 2, "Имя псевдонима не может быть пустым."},
        {{"check", "--force=yes"}, 2, "Параметр --force не принимает значения."},
        {{"check", "-q"}, 2, "Неизвестный параметр -q."},
        {{"--alias", "Nowhere", "init", "--force"},
         2,
         "Параметр --force есть только у команд import, export, backup, restore, report."},
        {{"import", "a", "b"}, 2, "Лишний параметр b."},
        {{"--version"}, 0, "testing-db (testing) " TESTING_VERSION},
        {{"check", "--version"}, 0, "testing-db (testing) " TESTING_VERSION},
        {{"--alias", "Nowhere", "check"}, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.Code, c.code);
        const QStringList& lines = c.code == 0 ? run.Out : run.Err;
        ASSERT_FALSE(lines.isEmpty());
        if (c.firstLine != nullptr) {
            EXPECT_EQ(lines[0], QString::fromUtf8(c.firstLine));
        } else { // an unknown alias is named in the data layer's own words
            EXPECT_TRUE(lines[0].contains("Nowhere")) << lines[0].toStdString();
        }
    }
    EXPECT_FALSE(QFileInfo::exists(folder.DatabasePath()));
}

// The general help names every command, and each command's help exists and says how to call
// it; help and version go to standard output only.
TEST(Tool, HelpOfEveryCommand) {
    ToolRun general = RunTool({"--help"});
    EXPECT_EQ(general.Code, 0);
    EXPECT_EQ(general.Err, QStringList());
    const int start = general.Out.indexOf("Команды:");
    const int end = general.Out.indexOf("Параметры:");
    ASSERT_GE(start, 0);
    ASSERT_GT(end, start + 1);
    for (int i = start + 1; i < end; ++i) {
        const QString command = general.Out[i].trimmed().section(' ', 0, 0);
        SCOPED_TRACE(command.toStdString());
        ToolRun help = RunTool({command, "--help"});
        EXPECT_EQ(help.Code, 0);
        EXPECT_EQ(help.Err, QStringList());
        ASSERT_FALSE(help.Out.isEmpty());
        EXPECT_TRUE(help.Out[0].startsWith("Использование: testing-db [--alias ИМЯ] " + command))
            << help.Out[0].toStdString();
        // One word for the people tested, the one the program's manual uses.
        EXPECT_FALSE(help.Out.join('\n').contains(QStringLiteral("еспондент")))
            << help.Out.join('\n').toStdString();
        // Every table a command makes is named in its help.
        if (command == "upgrade") {
            for (const char* table : {"Runs", "Answers", "EmployerKeyRuns", "EmployerKeyLog"})
                EXPECT_TRUE(help.Out.join(' ').contains(table)) << table;
        }
        // The report's help says what the report holds besides the scores, and where its
        // head comes from.
        if (command == "report") {
            for (const char* part : {"прежними", "протокол ответов", "подписи", "report.ini"})
                EXPECT_TRUE(help.Out.join(' ').contains(QString::fromUtf8(part))) << part;
        }
    }
    EXPECT_FALSE(general.Out.join('\n').contains(QStringLiteral("еспондент")));
    EXPECT_TRUE(general.Out.contains("  --version     версия программы"))
        << general.Out.join('\n').toStdString();

    ToolRun version = RunTool({"--version"});
    EXPECT_EQ(version.Out, QStringList{"testing-db (testing) " TESTING_VERSION});
    EXPECT_EQ(version.Err, QStringList());
}

TEST(Tool, CheckRefusesAFileThatIsNotADatabase) {
    DatabaseFixture folder(DatabaseFixture::Content::NoDatabase);
    QFile file(folder.DatabasePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("Это не база данных, а письмо.\n").repeated(200));
    file.close();
    const QByteArray before = [&] {
        QFile f(folder.DatabasePath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    for (const QStringList& args : {QStringList{"check"}, QStringList{"init"}}) {
        ToolRun run = RunTool(args);
        EXPECT_EQ(run.Code, 1) << args.join(' ').toStdString();
        EXPECT_FALSE(run.Err.isEmpty());
    }
    QFile after(folder.DatabasePath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

// The failed statement is printed for --verbose only; the message itself never holds it.
TEST(Tool, VerboseNamesTheFailedStatement) {
    DatabaseFixture folder(DatabaseFixture::Content::NoDatabase);
    QFile file(folder.DatabasePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("Это не база данных, а письмо.\n").repeated(200));
    file.close();
    const QString dir = folder.Folder() + "/mine";
    WriteCsvFiles(ToCsvFiles(DatabaseFixture::GeneratedContent()), dir);

    const ToolRun plain = RunTool({"import", dir});
    EXPECT_EQ(plain.Code, 1);
    ASSERT_EQ(plain.Err.size(), 1) << plain.Err.join('\n').toStdString();
    EXPECT_TRUE(plain.Err[0].contains("не является базой данных")) << plain.Err[0].toStdString();

    const ToolRun verbose = RunTool({"--verbose", "import", dir});
    EXPECT_EQ(verbose.Code, 1);
    ASSERT_EQ(verbose.Err.size(), 2) << verbose.Err.join('\n').toStdString();
    EXPECT_EQ(verbose.Err[0], plain.Err[0]);
    EXPECT_TRUE(verbose.Err[1].startsWith("Запрос: ")) << verbose.Err[1].toStdString();
}

INSTANTIATE_FOR_ENGINES(ToolTest);

// The report of one respondent by key, and of every respondent in the grid's order, as one
// PDF that is its owner's alone; an existing file is replaced only with --force, and nothing
// in the database changes.
TEST_P(ToolTest, ReportWritesOneOrEveryRespondentToAPdf) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    DatabaseFixture::Respondent first = SomeRespondent();
    const qlonglong one = db.InsertRespondent(first);
    std::vector<int> choices(105, 2);
    db.InsertRun(one, "2026-12-22T09:41:05+03:00", "2026-12-22T10:02:30+03:00", choices);
    const qlonglong two = db.InsertRespondent({"Иванов И.И.", false, QDate(1990, 1, 1), "слесарь"});
    db.InsertRun(two, "2026-12-23T09:00:00+03:00");
    db.InsertRespondent({"Сидоров С.С.", false, QDate(1970, 5, 6), "врач"});
    auto dump = [&] {
        auto tables = Dump(db);
        for (const char* table : {"Runs", "Answers"})
            tables.push_back(db.Rows(QStringLiteral("select * from %1 order by %2")
                                         .arg(table, db.StoredOrder())));
        return tables;
    };
    const auto before = dump();
    const QString path = db.Folder() + "/отчёт.pdf";

    ToolRun single = RunTool({"report", path, "--respondent", QString::number(two)});
    EXPECT_EQ(single.Code, 0) << single.Err.join('\n').toStdString();
    EXPECT_EQ(single.Out, QStringList{"Записан отчёт " + path + ": испытуемых 1."});
    EXPECT_EQ(single.Err, QStringList());
    EXPECT_EQ(Mode(path), 0600u);
    QString text = PdfText(path);
    EXPECT_TRUE(text.contains("Фамилия И.О.: Иванов И.И.")) << text.toStdString();
    EXPECT_TRUE(text.contains("Тестирование: не завершено")) << text.toStdString();
    EXPECT_FALSE(text.contains("Петрова")) << text.toStdString();

    ToolRun refused = RunTool({"report", path});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_EQ(refused.Err, QStringList{"Файл " + path +
                                       " уже существует. Чтобы заменить его, повторите с --force."});
    EXPECT_EQ(PdfText(path), text) << "the earlier file stays";

    ToolRun all = RunTool({"report", path, "--force"});
    EXPECT_EQ(all.Code, 0) << all.Err.join('\n').toStdString();
    EXPECT_EQ(all.Out, QStringList{"Записан отчёт " + path + ": испытуемых 3."});
    text = PdfText(path);
    const qsizetype petrova = text.indexOf("Фамилия И.О.: Петрова А.В.");
    const qsizetype ivanov = text.indexOf("Фамилия И.О.: Иванов И.И.");
    const qsizetype sidorov = text.indexOf("Фамилия И.О.: Сидоров С.С.");
    EXPECT_TRUE(petrova >= 0 && petrova < ivanov && ivanov < sidorov) << text.toStdString();
    EXPECT_TRUE(text.contains("Тестирование: завершено")) << text.toStdString();
    EXPECT_TRUE(text.contains("Дата и время теста: дата не записана")) << text.toStdString();
    EXPECT_EQ(dump(), before);
}

TEST_P(ToolTest, ReportRefusesWhatItCannotWriteAndLeavesNoFile) {
    struct Case {
        const char* what;
        QStringList args; // after "report FILE"
        const char* sql;  // spoils the database first; nullptr for none
        int code;
        const char* error; // the first line of standard error
    };
    const std::vector<Case> cases = {
        {"no such key", {"--respondent", "999"}, nullptr, 1,
         "В базе нет испытуемого с ключом 999; отчёт не записан."},
        {"a key that is no number", {"--respondent", "один"}, nullptr, 2,
         "После --respondent нужен ключ записи испытуемого (целое число из столбца ID таблицы "
         "Employer), а не «один»."},
        {"an empty key", {"--respondent", ""}, nullptr, 2,
         "После --respondent нужен ключ записи испытуемого, а не пустое значение."},
        {"no respondents", {}, "delete from Employer", 1,
         "В базе нет ни одного испытуемого; отчёт не записан."},
        {"a missing conclusion", {}, "delete from Refs where Factor = 4", 1,
         "База данных повреждена! Не найден вывод для фактора 4! Отчёт не напечатан."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
        db.InsertRespondent(SomeRespondent());
        if (c.sql)
            db.Exec(c.sql);
        const QString path = db.Folder() + "/report.pdf";
        ToolRun run = RunTool(QStringList{"report", path} + c.args);
        EXPECT_EQ(run.Code, c.code);
        ASSERT_FALSE(run.Err.isEmpty());
        EXPECT_EQ(run.Err[0], QString::fromUtf8(c.error));
        EXPECT_EQ(QDir(db.Folder()).entryList(QDir::Files), QStringList()) << "no file left";
    }
}

// A restored copy may hold keys of 0 and below: the report takes any key the table holds.
TEST_P(ToolTest, ReportTakesAnyKeyTheTableHolds) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    db.InsertRespondent(SomeRespondent());
    db.Exec("insert into Employer (ID, FIO) values (0, 'Нулев Н.Н.'), (-3, 'Минусов М.М.')");
    const QString path = db.Folder() + "/report.pdf";
    for (const auto& [key, name] : {std::pair{"0", "Нулев Н.Н."}, std::pair{"-3", "Минусов М.М."}}) {
        SCOPED_TRACE(key);
        const ToolRun run = RunTool({"report", path, "--respondent", key, "--force"});
        EXPECT_EQ(run.Code, 0) << run.Err.join('\n').toStdString();
        const QString text = PdfText(path);
        EXPECT_TRUE(text.contains(QStringLiteral("Фамилия И.О.: %1").arg(QString::fromUtf8(name))))
            << text.toStdString();
        EXPECT_FALSE(text.contains("Петрова")) << text.toStdString();
    }
}

// One record that cannot be printed (a server's column types hold no such value, so only a
// file): everyone else is printed, the bad one is named by its key on its page and in the
// output, and the command says it is not done.
TEST(Tool, ReportOfAllPrintsTheOthersAndNamesTheBadRecord) {
    DatabaseFixture db(DatabaseFixture::Content::Generated);
    db.InsertRespondent(SomeRespondent());
    const qlonglong bad = db.InsertRespondent({"Плохой П.П.", false, QDate(1980, 1, 1), "инженер"});
    db.Exec("update Employer set S1 = 'много' where ID = ?", {bad});
    db.InsertRespondent({"Сидоров С.С.", false, QDate(1970, 5, 6), "врач"});
    const QString path = db.Folder() + "/all.pdf";
    const ToolRun run = RunTool({"report", path});
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Out, QStringList{"Записан отчёт " + path + ": испытуемых 2."});
    ASSERT_EQ(run.Err.size(), 2) << run.Err.join('\n').toStdString();
    EXPECT_TRUE(run.Err[0].startsWith(QStringLiteral("Испытуемый с ключом %1 не напечатан: ").arg(bad)) &&
                run.Err[0].contains("S1") && run.Err[0].contains(QStringLiteral("«много»")))
        << run.Err[0].toStdString();
    const QString text = PdfText(path).simplified();
    const qsizetype petrova = text.indexOf("Фамилия И.О.: Петрова А.В.");
    const qsizetype named = text.indexOf(QStringLiteral("Запись испытуемого с ключом %1").arg(bad));
    const qsizetype sidorov = text.indexOf("Фамилия И.О.: Сидоров С.С.");
    EXPECT_TRUE(petrova >= 0 && petrova < named && named < sidorov) << text.toStdString();
}

// On a SQLite file an upgrade waits for the write lock while another connection holds it (as
// another upgrade does while it fills its tables) past the busy timeout that serves the
// workstations, and then does its part: adds what is missing, or says nothing was.
TEST(Tool, AnUpgradeWaitsPastTheBusyTimeoutForAFileThatAnotherHolds) {
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older ? "an older database" : "a database that has everything");
        DatabaseFixture db(DatabaseFixture::Content::Generated);
        db.InsertRespondent(SomeRespondent());
        if (older) {
            db.DropRunTables();
            db.DropKeyRuns();
        }
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(db.DatabasePath()).constData(), &raw), SQLITE_OK);
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> holder(raw, sqlite3_close);
        ASSERT_EQ(sqlite3_exec(holder.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        QProcess upgrade;
        upgrade.start(QStringLiteral(TESTING_DB_PATH), {"upgrade"});
        // Longer than the busy timeout of 5 s.
        EXPECT_FALSE(upgrade.waitForFinished(7000))
            << "gave up while the file was held: " << upgrade.readAllStandardError().toStdString();
        ASSERT_EQ(sqlite3_exec(holder.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        holder.reset();
        ASSERT_TRUE(upgrade.waitForFinished(60000));
        EXPECT_EQ(upgrade.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(upgrade.readAllStandardError()), QString());
        const QString said = QString::fromUtf8(upgrade.readAllStandardOutput()).trimmed();
        if (older)
            EXPECT_TRUE(said.startsWith(QStringLiteral("В базу данных %1 добавлены таблицы Runs, "
                                                       "Answers, EmployerKeyRuns")
                                            .arg(db.Where())))
                << said.toStdString();
        else
            EXPECT_EQ(said, QStringLiteral("В базе данных %1 уже есть всё; ничего не изменено.")
                                .arg(db.Where()));
    }
}
