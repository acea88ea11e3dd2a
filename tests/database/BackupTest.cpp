// testing-db backup and restore: a copy taken while another connection writes, restored into
// an empty database of the other engine and compared table by table; a target with
// respondents kept unless --force; bad, damaged and foreign backups refused before anything
// changes; a database locked by a running test waited for a bounded time.
#include "database/Find.h"
#include "tests/database/KeyRuns.h"
#include "tests/database/RunRecords.h"
#include "tests/database/ToolProcess.h"
#include "tests/support/DatabaseFixture.h"

#include <QDateTime>
#include <QFileInfo>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace {

using Table = std::vector<QVariantList>;
using Tables = std::vector<Table>;

struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteFile = std::unique_ptr<sqlite3, SqliteClose>;

SqliteFile OpenFile(const QString& path) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    SqliteFile db(raw);
    sqlite3_busy_timeout(db.get(), 10000);
    return db;
}

// The rows of a select on a SQLite file, read with sqlite3 itself.
Table FileRows(const QString& path, const QString& sql) {
    SqliteFile db = OpenFile(path);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.toUtf8().constData(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.get()) + (": " + sql.toStdString()));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    Table rows;
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        QVariantList row;
        for (int i = 0; i < sqlite3_column_count(statement.get()); ++i) {
            switch (sqlite3_column_type(statement.get(), i)) {
            case SQLITE_NULL:
                row << QVariant();
                break;
            case SQLITE_INTEGER:
                row << QVariant(qlonglong(sqlite3_column_int64(statement.get(), i)));
                break;
            case SQLITE_FLOAT: // to the last bit: its text has 15 digits
                row << QVariant(sqlite3_column_double(statement.get(), i));
                break;
            default:
                row << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), i)));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// A moment however an engine writes it, as one text: UTC, ISO 8601.
QVariant Moment(const QVariant& value) {
    if (!value.isValid())
        return value;
    return QDateTime::fromString(value.toString(), Qt::ISODate).toUTC().toString(Qt::ISODate);
}

// Every table of a copy, in one shape whatever the engine: respondents by key, runs with
// their moments in UTC, answers, the questionnaire in its stored order.
std::vector<QString> TableSelects(bool server, bool runs) {
    QString scores;
    for (int i = 1; i <= 17; ++i)
        scores += QStringLiteral(", S%1").arg(i);
    const QString order = server ? "ctid" : "rowid";
    const QString moment = server ? "to_char(%1, 'YYYY-MM-DD\"T\"HH24:MI:SSTZH:TZM')" : "%1";
    std::vector<QString> selects = {
        QStringLiteral(
            "SELECT ID, FIO, Gender, Birthday, Status%1, Balls FROM Employer ORDER BY ID")
            .arg(scores)};
    if (runs) {
        selects.push_back(QStringLiteral("SELECT ID, Employer, %1, %2 FROM Runs ORDER BY ID")
                              .arg(moment.arg("Started"), moment.arg("Finished")));
        selects.push_back(
            QStringLiteral("SELECT Run, Question, Choice, Seconds FROM Answers ORDER BY Run, "
                           "Question"));
    }
    for (const char* table : {"Table1", "Balls", "Refs", "Table2"})
        selects.push_back(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, order));
    return selects;
}

Tables Normalised(Tables tables, bool runs) {
    if (runs) {
        for (QVariantList& row : tables[1]) {
            row[2] = Moment(row[2]);
            row[3] = Moment(row[3]);
        }
        // Seconds as a number, however an engine gives it back.
        for (QVariantList& row : tables[2])
            row[3] = row[3].isValid() ? QVariant(row[3].toDouble()) : QVariant();
    }
    return tables;
}

Tables DumpFile(const QString& path, bool runs = true) {
    Tables tables;
    for (const QString& select : TableSelects(false, runs))
        tables.push_back(FileRows(path, select));
    return Normalised(tables, runs);
}

Tables DumpDatabase(const DatabaseFixture& db, bool runs = true) {
    Tables tables;
    for (const QString& select : TableSelects(db.Engine() == TEngine::Postgres, runs))
        tables.push_back(db.Rows(select));
    return Normalised(tables, runs);
}

Tables DumpServer(const QString& connection) {
    TPgSession session(connection);
    Tables tables;
    for (const QString& select : TableSelects(true, true))
        tables.push_back(session.Rows(select));
    return Normalised(tables, true);
}

// Respondents with runs and answers, Cyrillic, empty and missing values.
void Fill(const DatabaseFixture& db) {
    DatabaseFixture::Respondent woman{QStringLiteral("Сидорова Е.Ж."), true, QDate(1975, 11, 2),
                                      QStringLiteral("врач")};
    for (int i = 0; i < 17; ++i)
        woman.S[i] = i + 1;
    woman.Balls = 153;
    const qlonglong first = db.InsertRespondent(woman);
    const qlonglong timed = AddRun(db, first, QStringLiteral("2026-12-22T09:41:05+03:00"),
                                   QStringLiteral("2026-12-22T10:02:00+03:00"), AnswersUpTo(105));
    // The seconds of each answer; the other run's answers have none.
    db.Exec(QStringLiteral("UPDATE Answers SET Seconds = Question * 0.5 + 0.125 WHERE Run = ?"),
            {timed});
    const qlonglong second =
        db.InsertRespondent({QStringLiteral("=1+1"), false, QDate(2001, 2, 3), QString()});
    AddRun(db, second, QStringLiteral("2026-12-21T18:00:00Z"), QVariant(), AnswersUpTo(7));
    db.Exec(QStringLiteral("INSERT INTO Employer (FIO) VALUES (NULL)"));
    // A gap in the keys, which a copy keeps.
    db.Exec(QStringLiteral("INSERT INTO Employer (FIO) VALUES ('Удалённый')"));
    db.Exec(QStringLiteral("DELETE FROM Employer WHERE FIO = 'Удалённый'"));
    AddManyRespondents(db, 2000);
    // Values that every way of moving rows must keep as they are, put on respondents the copy
    // has anyway (a stream of COPY escapes some of these bytes, a spreadsheet would others).
    const struct {
        const char* Fio;
        QVariant Status;
        QVariant Birthday;
    } awkward[] = {
        {"Tab\tInside", "\t", "2000-02-29"},
        {"Line\nBreak\n", "\n\r\n", "1900-01-01"},
        {"Carriage\rReturn", "\r", QVariant()},
        {"Back\\Slash\\", "\\N", "1999-12-31"},
        {"\\N", "\\.", QVariant()},
        {"\\.\n\\.", QString(""), QVariant()},
        {"О'Брайен \"Кавычки\" `так`", "«врач» — ёж", "1975-11-02"},
        {"", QVariant(), QVariant()},
    };
    const std::vector<QVariantList> last =
        db.Rows(QStringLiteral("SELECT ID FROM Employer ORDER BY ID DESC LIMIT %1")
                    .arg(std::size(awkward)));
    for (size_t i = 0; i < std::size(awkward); ++i)
        db.Exec(
            QStringLiteral("UPDATE Employer SET FIO = ?, Status = ?, Birthday = ? WHERE ID = ?"),
            {QString::fromUtf8(awkward[i].Fio), awkward[i].Status, awkward[i].Birthday,
             last[i][0]});
    // Seconds that no decimal fraction gives exactly, on the timed run's first answers.
    const double seconds[] = {0.1, 1.0 / 3.0, 29.999, 1e-3, 2.0 / 7.0, 0.0};
    for (size_t i = 0; i < std::size(seconds); ++i)
        db.Exec(QStringLiteral("UPDATE Answers SET Seconds = ? WHERE Run = ? AND Question = ?"),
                {seconds[i], timed, int(i) + 1});
}

// Runs statements on a SQLite file, failing the test when one fails.
void ExecFile(const QString& path, const QStringList& statements) {
    SqliteFile file = OpenFile(path);
    for (const QString& sql : statements)
        ASSERT_EQ(sqlite3_exec(file.get(), sql.toUtf8().constData(), nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(file.get()) << ": " << sql.toStdString();
}

// An index out of step with its table: damage that only SQLite's full integrity check finds
// (its quick check and every count read as if nothing were wrong).
void PutIndexOutOfStep(const QString& path) {
    ExecFile(path, {"PRAGMA writable_schema = ON",
                    "UPDATE sqlite_master SET sql = 'CREATE INDEX RunsEmployer ON Runs (Started)' "
                    "WHERE name = 'RunsEmployer'",
                    "PRAGMA writable_schema = OFF"});
    ASSERT_EQ(FileRows(path, "PRAGMA quick_check"), Table{{QStringLiteral("ok")}});
    ASSERT_NE(FileRows(path, "PRAGMA integrity_check"), Table{{QStringLiteral("ok")}});
}

// Gives an index, in the schema alone, the statement sql: its entries stay as they were.
void RedefineIndex(const QString& path, const QString& index, const QString& sql) {
    ExecFile(
        path,
        {"PRAGMA writable_schema = ON",
         QStringLiteral("UPDATE sqlite_master SET sql = '%1' WHERE name = '%2'").arg(sql, index),
         "PRAGMA writable_schema = OFF"});
}

// Writes runs while the schema says, for a moment, that RunsEmployer leaves out the runs of
// the respondents excluded: the index is not kept for them, as damage would leave it.
void WriteRunsPastTheirIndex(const QString& path, const QString& excluded, const QString& write) {
    RedefineIndex(path, "RunsEmployer",
                  QStringLiteral("CREATE INDEX RunsEmployer ON Runs (Employer) WHERE Employer "
                                 "NOT IN (%1)")
                      .arg(excluded));
    ExecFile(path, {write});
    RedefineIndex(path, "RunsEmployer", "CREATE INDEX RunsEmployer ON Runs (Employer)");
}

// The first and the last run of a file, and their respondents.
struct TwoRuns {
    qlonglong First, Last, FirstEmployer, LastEmployer;
};
TwoRuns RunsOf(const QString& path) {
    const QVariantList first =
        FileRows(path, "SELECT ID, Employer FROM Runs ORDER BY ID LIMIT 1")[0];
    const QVariantList last =
        FileRows(path, "SELECT ID, Employer FROM Runs ORDER BY ID DESC LIMIT 1")[0];
    return {first[0].toLongLong(), last[0].toLongLong(), first[1].toLongLong(),
            last[1].toLongLong()};
}

// Each kind of damage a backup must not keep and a restore must not take: an index that no
// longer holds exactly the rows of its table (which SQLite's quick check and every count
// read past), the free pages miscounted (which reading every row reads past), and a
// malformed page of an index. Said: what the refusal names.
struct Damage {
    const char* Name;
    const char* Said;
    std::function<void(const QString&)> Make;
};
const Damage Damages[] = {
    {"a run missing from its index", "RunsEmployer",
     [](const QString& path) {
         const TwoRuns runs = RunsOf(path);
         WriteRunsPastTheirIndex(
             path, "-1",
             QStringLiteral("UPDATE Runs SET Employer = -1 WHERE ID = %1").arg(runs.First));
     }},
    {"an entry too many", "RunsEmployer",
     [](const QString& path) {
         const TwoRuns runs = RunsOf(path);
         ExecFile(path,
                  {QStringLiteral("UPDATE Runs SET Employer = -1 WHERE ID = %1").arg(runs.First)});
         WriteRunsPastTheirIndex(path, "-1",
                                 QStringLiteral("UPDATE Runs SET Employer = %1 WHERE ID = %2")
                                     .arg(runs.FirstEmployer)
                                     .arg(runs.First));
     }},
    {"the entries of two runs swapped", "RunsEmployer",
     [](const QString& path) {
         const TwoRuns runs = RunsOf(path);
         WriteRunsPastTheirIndex(
             path, QStringLiteral("%1, %2").arg(runs.FirstEmployer).arg(runs.LastEmployer),
             QStringLiteral("UPDATE Runs SET Employer = CASE ID WHEN %1 THEN %2 ELSE %3 END "
                            "WHERE ID IN (%1, %4)")
                 .arg(runs.First)
                 .arg(runs.LastEmployer)
                 .arg(runs.FirstEmployer)
                 .arg(runs.Last));
     }},
    {"a value twice in a unique index", "RunsEmployer",
     [](const QString& path) {
         const TwoRuns runs = RunsOf(path);
         ExecFile(path, {QStringLiteral("UPDATE Runs SET Employer = %1 WHERE ID = %2")
                             .arg(runs.FirstEmployer)
                             .arg(runs.Last)});
         RedefineIndex(path, "RunsEmployer", "CREATE UNIQUE INDEX RunsEmployer ON Runs (Employer)");
     }},
    {"a wrong count of free pages", "freelist",
     [](const QString& path) {
         // Found only by a look at the whole file: no table or index reads the free pages.
         ExecFile(path, {"PRAGMA wal_checkpoint(TRUNCATE)"});
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         file.seek(36); // the header's count of free pages, big-endian
         file.write(QByteArray::fromHex("000003e7"));
     }},
    {"a malformed page of the names' index", "",
     [](const QString& path) {
         ExecFile(path, {"PRAGMA wal_checkpoint(TRUNCATE)"});
         const qint64 page = FileRows(path, "SELECT pageno FROM dbstat WHERE name = "
                                            "'EmployerFIOBirthday' AND pagetype = 'leaf' ORDER "
                                            "BY pageno LIMIT 1 OFFSET 2")[0][0]
                                 .toLongLong();
         const qint64 pageSize = FileRows(path, "PRAGMA page_size")[0][0].toLongLong();
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         file.seek((page - 1) * pageSize);
         file.write(QByteArray(int(pageSize), '\x5A'));
     }},
};

bool ServerAvailable() {
    return PgUnavailable().isEmpty();
}

class BackupTest : public ToolEngineTest {
protected:
    void SetUp() override {
        ToolEngineTest::SetUp();
        if (db_)
            Fill(*db_);
    }
    // Backs the database up into a new file and returns its path.
    QString Backup(const char* name = "copy.db") const {
        const ToolResult run = RunTool({"backup", Path(name)});
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        return Path(name);
    }
};

TEST_P(BackupTest, ACopyTakenWhileWritingRestoresIntoTheOtherEngine) {
    // Another connection adds respondents all through the backup.
    std::atomic<bool> writing{true};
    std::atomic<int> written{0};
    std::thread writer([&] {
        while (writing) {
            db_->Exec(QStringLiteral("INSERT INTO Employer (FIO, Balls) VALUES (?, 0)"),
                      {QStringLiteral("Пишущий %1").arg(written.load())});
            ++written;
        }
    });
    const ToolResult run = RunTool({"backup", Path("copy.db")});
    writing = false;
    writer.join();
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_GT(written.load(), 0);

    const QString copy = Path("copy.db");
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(copy).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(FileRows(copy, "PRAGMA journal_mode"), Table{{QStringLiteral("delete")}});

    // The copy is the database as it was at one moment: every table whole, and of the
    // respondents that kept coming, exactly those up to its last.
    const Tables copied = DumpFile(copy);
    Tables source = DumpDatabase(*db_);
    const qlonglong last = copied[0].back()[0].toLongLong();
    source[0].erase(
        std::remove_if(source[0].begin(), source[0].end(),
                       [last](const QVariantList& row) { return row[0].toLongLong() > last; }),
        source[0].end());
    EXPECT_EQ(copied, source);
    EXPECT_EQ(copied[2].size(), 105u + 7u);
    EXPECT_EQ(copied[2][104][3], QVariant(105 * 0.5 + 0.125)) << "the seconds of an answer";
    // With the runs of the copy's own keys.
    EXPECT_EQ(FileRows(copy, KeptRunsSelect), RunsOfKeys(copied[0]));

    // Into an empty database of the other engine: the server's empty database, or a file
    // that is not there yet.
    const bool toServer = GetParam() == TEngine::Sqlite && ServerAvailable();
    std::unique_ptr<TScratchDatabase> server;
    if (toServer) {
        server = std::make_unique<TScratchDatabase>();
        AddAlias("Other", "driver=postgresql\nconnection=" + server->ConnectionString());
    } else {
        AddAlias("Other", "driver=sqlite\npath=" + Path("other.db"));
    }
    const ToolResult restore = RunTool({"--alias", "Other", "restore", copy});
    ASSERT_EQ(restore.Code, 0) << restore.Err.toStdString();
    EXPECT_TRUE(restore.Out.contains(copy)) << restore.Out.toStdString();
    const Tables restored =
        toServer ? DumpServer(server->ConnectionString()) : DumpFile(Path("other.db"));
    EXPECT_EQ(restored, copied);
    const Table restoredRuns = toServer
                                   ? TPgSession(server->ConnectionString()).Rows(KeptRunsSelect)
                                   : FileRows(Path("other.db"), KeptRunsSelect);
    EXPECT_EQ(restoredRuns, RunsOfKeys(copied[0]));
    EXPECT_EQ(RunTool({"--alias", "Other", "check"}).Code, 0);

    // The server's counters go on after the restored keys; the log of the keys' changes
    // holds the restored keys as added, the newest thousand of them.
    if (toServer) {
        TPgSession session(server->ConnectionString());
        Table added;
        for (size_t i = copied[0].size() > 1000 ? copied[0].size() - 1000 : 0; i < copied[0].size();
             ++i)
            added.push_back({copied[0][i][0], qlonglong(1)});
        EXPECT_EQ(session.Rows("SELECT ID, Added::int FROM EmployerKeyLog ORDER BY Seq"), added);
        EXPECT_EQ(session.Rows("INSERT INTO Employer (FIO) VALUES ('Новый') RETURNING ID"),
                  Table{{last + 1}});
        const qlonglong lastRun = copied[1].back()[0].toLongLong();
        EXPECT_EQ(session.Rows("INSERT INTO Runs (Employer, Started) VALUES (1, now()) "
                               "RETURNING ID"),
                  Table{{lastRun + 1}});
    }
}

TEST_P(BackupTest, RestoreKeepsATargetWithRespondentsUnlessForced) {
    const QString copy = Backup();
    db_->Exec(QStringLiteral("INSERT INTO Employer (FIO) VALUES ('Лишний')"));
    db_->Exec(QStringLiteral("DELETE FROM Table1 WHERE Question = 7"));
    const Tables changed = DumpDatabase(*db_);

    ToolResult run = RunTool({"restore", copy});
    EXPECT_EQ(run.Code, 1);
    // It says what is there and what the copy would put in its place.
    EXPECT_TRUE(run.Err.contains("--force") &&
                run.Err.contains(QStringLiteral("испытуемых 2004")) &&
                run.Err.contains(QStringLiteral("вопросов 104")) &&
                run.Err.contains(QStringLiteral("испытуемых 2003")))
        << run.Err.toStdString();
    EXPECT_EQ(DumpDatabase(*db_), changed);

    run = RunTool({"restore", copy, "--force"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("испытуемых 2004")) &&
                run.Out.contains(QStringLiteral("испытуемых 2003")))
        << run.Out.toStdString();
    EXPECT_EQ(DumpDatabase(*db_), DumpFile(copy));
    // The runs of the restored keys, not of those replaced, nor twice.
    EXPECT_EQ(db_->Rows(KeptRunsSelect), FileRows(copy, KeptRunsSelect));
    EXPECT_EQ(db_->Rows(KeptRunsSelect), RunsOfKeys(DumpFile(copy)[0]));
}

// A restore keeps the target's indexes and the triggers that keep the runs of keys, into a
// database that was there and into a file it makes: after it the runs of keys follow a new
// respondent and a deleted one, and a file has the very indexes and triggers of the copy.
TEST_P(BackupTest, AfterARestoreTheKeysAreStillKeptAsRowsComeAndGo) {
    const QString copy = Backup();
    const char* const objects = "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE type IN "
                                "('index', 'trigger') ORDER BY name";
    ASSERT_GE(FileRows(copy, objects).size(), 8u);
    const bool file = GetParam() == TEngine::Sqlite;
    ToolResult run = RunTool({"restore", copy, "--force"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    if (file) {
        EXPECT_EQ(FileRows(db_->DatabasePath(), objects), FileRows(copy, objects));
        // The respondents came without their triggers: the log of the keys' changes starts
        // afresh, so that a workstation open meanwhile reads the keys again.
        const Table fresh = {{QVariant(), QVariant()}};
        EXPECT_EQ(db_->Rows("SELECT ID, Added FROM EmployerKeyLog ORDER BY Seq DESC LIMIT 1"),
                  fresh);
    }
    const qlonglong kept =
        db_->Rows(QStringLiteral("SELECT min(ID) FROM Employer WHERE ID > 10"))[0][0].toLongLong();
    db_->Exec(QStringLiteral("DELETE FROM Employer WHERE ID = ?"), {kept});
    db_->Exec(QStringLiteral("INSERT INTO Employer (FIO) VALUES ('Новый')"));
    EXPECT_EQ(db_->Rows(KeptRunsSelect), RunsOfKeys(DumpDatabase(*db_)[0]));
    EXPECT_EQ(RunTool({"check"}).Code, 0);
    // The names' index (on SQLite its triggers were put aside too) holds every respondent
    // restored; the server's keeps a name never given as an empty one.
    Table folded;
    for (const QVariantList& row : db_->Rows("SELECT ID, FIO FROM Employer ORDER BY ID"))
        folded.push_back({row[0], row[1].isValid() ? QVariant(FoldedName(row[1].toString()))
                                  : file           ? QVariant()
                                                   : QVariant(QString())});
    EXPECT_EQ(db_->Rows(file ? "SELECT rowid, Folded FROM EmployerNames ORDER BY rowid"
                             : "SELECT ID, Folded FROM EmployerNames ORDER BY ID"),
              folded);
    if (!file)
        return;

    AddAlias("Made", "driver=sqlite\npath=" + Path("made.db"));
    run = RunTool({"--alias", "Made", "restore", copy});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(FileRows(Path("made.db"), objects), FileRows(copy, objects));
    EXPECT_EQ(FileRows(Path("made.db"), "PRAGMA journal_mode"), Table{{QStringLiteral("wal")}});
    EXPECT_EQ(DumpFile(Path("made.db")), DumpFile(copy));
    ExecFile(Path("made.db"),
             {"DELETE FROM Employer WHERE ID = 2", "INSERT INTO Employer (FIO) VALUES ('Новый')"});
    EXPECT_EQ(FileRows(Path("made.db"), KeptRunsSelect), RunsOfKeys(DumpFile(Path("made.db"))[0]));
}

// More respondents than a server takes by one COPY (100,000), with keys missing here and there:
// after the restore the runs of keys, the log of their changes and the names' index agree
// with the keys restored, whichever statement brought them.
TEST_P(BackupTest, ARestoreOfManyRespondentsKeepsTheirKeysRunsAndNames) {
    AddManyRespondents(*db_, 100000);
    db_->Exec(QStringLiteral("DELETE FROM Employer WHERE ID % 997 = 5"));
    const QString copy = Backup();
    db_->Exec(QStringLiteral("DELETE FROM Employer WHERE ID > 50000"));
    const ToolResult run = RunTool({"restore", copy, "--force"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    const Table keys = db_->Rows(QStringLiteral("SELECT ID FROM Employer ORDER BY ID"));
    ASSERT_GT(keys.size(), 100000u);
    EXPECT_EQ(keys, FileRows(copy, "SELECT ID FROM Employer ORDER BY ID"));
    EXPECT_EQ(db_->Rows(KeptRunsSelect), RunsOfKeys(keys));
    const bool server = GetParam() == TEngine::Postgres;
    EXPECT_EQ(db_->Rows(server ? "SELECT ID FROM EmployerNames ORDER BY ID"
                               : "SELECT rowid FROM EmployerNames ORDER BY rowid"),
              keys);
    if (server) {
        const Table added = db_->Rows(QStringLiteral("SELECT ID, Added::int FROM EmployerKeyLog "
                                                     "ORDER BY Seq"));
        Table newest;
        for (size_t i = keys.size() - 1000; i < keys.size(); ++i)
            newest.push_back({keys[i][0], qlonglong(1)});
        EXPECT_EQ(added, newest);
    }
}

// A database made before the record of runs gets its tables with the copy's runs.
TEST_P(BackupTest, RestoreIntoAnOlderDatabaseAddsTheRecordOfRuns) {
    const QString copy = Backup();
    db_->Exec(QStringLiteral("DROP TABLE Answers"));
    db_->Exec(QStringLiteral("DROP TABLE Runs"));
    const ToolResult run = RunTool({"restore", copy, "--force"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(DumpDatabase(*db_), DumpFile(copy));
    EXPECT_EQ(RunTool({"check"}).Code, 0);
}

// A database with half of the record of runs is not completed by a restore, which would lose
// the copy's answers: it is refused, naming what is missing, and nothing changes.
TEST_P(BackupTest, RestoreIntoADatabaseWithRunsButNoAnswersChangesNothing) {
    const QString copy = Backup();
    db_->Exec(QStringLiteral("DROP TABLE Answers"));
    const auto rows = [&] {
        std::vector<std::vector<QVariantList>> tables;
        for (const char* table : {"Employer", "Runs", "Table1", "Balls", "Refs", "Table2"})
            tables.push_back(db_->Rows(
                QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, db_->StoredOrder())));
        return tables;
    };
    const auto before = rows();
    ASSERT_FALSE(before[1].empty()) << "the target has runs of its own";
    const ToolResult run = RunTool({"restore", copy, "--force"});
    EXPECT_NE(run.Code, 0);
    EXPECT_TRUE(run.Err.contains("нет таблицы Answers")) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("Восстановите копию в новую базу данных"))
        << run.Err.toStdString();
    EXPECT_EQ(rows(), before);
}

// A copy made before the seconds of each answer were kept restores with none.
TEST_P(BackupTest, ACopyWithoutAnswerSecondsRestoresWithoutThem) {
    const QString copy = Backup();
    {
        SqliteFile file = OpenFile(copy);
        ASSERT_EQ(sqlite3_exec(file.get(), "ALTER TABLE Answers DROP COLUMN Seconds", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(file.get());
    }
    const ToolResult run = RunTool({"restore", copy, "--force"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(db_->Value(QStringLiteral("SELECT count(*) FROM Answers")).toInt(), 105 + 7);
    EXPECT_EQ(db_->Value(QStringLiteral("SELECT count(Seconds) FROM Answers")).toInt(), 0);
    EXPECT_EQ(RunTool({"check"}).Code, 0);
}

// A database whose Answers was made before the seconds gets the column with the copy's.
TEST_P(BackupTest, RestoreIntoAnOlderAnswersAddsTheSeconds) {
    const QString copy = Backup();
    db_->DropAnswerSeconds();
    const ToolResult run = RunTool({"restore", copy, "--force"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(DumpDatabase(*db_), DumpFile(copy));
    EXPECT_EQ(RunTool({"check"}).Code, 0);
}

TEST_P(BackupTest, BadBackupsAreRefusedBeforeAnythingChanges) {
    const QString good = Backup();
    // Damaged: pages in the middle of the file overwritten.
    QFile::copy(good, Path("damaged.db"));
    {
        QFile file(Path("damaged.db"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(3 * 4096);
        file.write(QByteArray(8 * 4096, '\x5A'));
    }
    // Damaged where SQLite reads first: the list of tables, just past the file's header.
    QFile::copy(good, Path("first page.db"));
    {
        QFile file(Path("first page.db"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(100);
        file.write(QByteArray(4096 - 100, '\x5A'));
    }
    {
        QFile file(Path("text.db"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("FIO,Gender\nИванов,0\n");
    }
    {
        sqlite3* raw = nullptr;
        sqlite3_open(QFile::encodeName(Path("other.db")).constData(), &raw);
        SqliteFile made(raw);
        sqlite3_exec(made.get(),
                     "CREATE TABLE Employer (FIO VARCHAR(30)); INSERT INTO Employer "
                     "VALUES ('Чужой')",
                     nullptr, nullptr, nullptr);
    }
    const Tables before = DumpDatabase(*db_);
    const struct {
        const char* File;
        QByteArray Said;
    } cases[] = {
        {"missing.db", "Нет файла"},
        {"text.db", "не файл SQLite"},
        {"damaged.db", "повреждена"},
        {"first page.db", "Копия " + Path("first page.db").toUtf8() + " повреждена"},
        {"other.db", "другого строения"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const ToolResult run = RunTool({"restore", Path(c.File), "--force"});
        EXPECT_EQ(run.Code, 1);
        EXPECT_TRUE(run.Err.contains(Path(c.File)) && run.Err.contains(QString::fromUtf8(c.Said)))
            << run.Err.toStdString();
        // Advice about the copy, never about making the alias's database anew.
        EXPECT_FALSE(run.Err.contains("testing-db init")) << run.Err.toStdString();
        EXPECT_EQ(DumpDatabase(*db_), before);
    }
}

// A copy that SQLite reads but whose values the program could not (or a server would refuse
// half-way) is refused before anything changes, with the very lines check prints for it.
TEST_P(BackupTest, RestoreRefusesACopyThatCheckRejects) {
    const QString copy = Backup();
    const qlonglong key = FileRows(copy, "SELECT min(ID) FROM Employer")[0][0].toLongLong();
    ExecFile(copy, {QStringLiteral("UPDATE Employer SET S1 = 'много', S2 = 70000, Gender = 'x', "
                                   "Birthday = 'не дата', FIO = replace(hex(zeroblob(200)), '00', "
                                   "'ж') WHERE ID = %1")
                        .arg(key),
                    "UPDATE Table1 SET Question = 'x' WHERE Question = 5"});
    AddAlias("Copy", "driver=sqlite\npath=" + copy);
    const ToolResult check = RunTool({"--alias", "Copy", "check"});
    ASSERT_EQ(check.Code, 1);
    QStringList lines = check.Err.split('\n', Qt::SkipEmptyParts);
    lines.removeLast(); // the verdict
    // One line for each fault.
    ASSERT_EQ(lines.size(), 6) << check.Err.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("в таблице Employer записей, где FIO длиннее 60 "
                                              "знаков: 1 (первая — с ключом %1)")
                                   .arg(key)))
        << check.Err.toStdString();

    const Tables before = DumpDatabase(*db_);
    const ToolResult run = RunTool({"restore", copy, "--force"});
    EXPECT_EQ(run.Code, 1);
    QStringList said = run.Err.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(said.isEmpty());
    EXPECT_EQ(said.takeLast(), QStringLiteral("Копия %1 не восстановлена: программа не прочтёт "
                                              "того, что названо выше. База данных не изменена.")
                                   .arg(copy));
    EXPECT_EQ(said, lines);
    EXPECT_EQ(DumpDatabase(*db_), before);
}

// A copy with a row the database refuses, which the check of the copy does not look at (the
// copy's own constraints were not kept when it was changed): the restore fails half-way, keeps
// nothing of it, and says which table and row, and why. A server takes the rows by COPY.
TEST_P(BackupTest, ACopyWithRowsTheDatabaseRefusesChangesNothing) {
    const QString copy = Backup();
    const qlonglong run = FileRows(copy, "SELECT min(Run) FROM Answers")[0][0].toLongLong();
    const bool server = GetParam() == TEngine::Postgres;
    const struct {
        const char* What;
        const char* Change; // of the copy's 50th answer
        QStringList Said;   // on a server: the row by its place in the copy's order
        bool ServerOnly;    // SQLite's loose types take the value
    } cases[] = {
        {"a choice out of range",
         "Choice = 7",
         {"answers_choice_check", "50-я по порядку строка таблицы Answers"},
         false},
        {"negative seconds", "Seconds = -1", {"answers_seconds_check", "50-я"}, false},
        {"a question that is no number",
         "Question = 'пятьдесят'",
         {"smallint", "\"пятьдесят\"", "105-я", "question"},
         true}, // a text sorts last
    };
    const Tables before = DumpDatabase(*db_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.ServerOnly && !server)
            continue;
        const QString changed = Path("changed.db");
        QFile::remove(changed);
        ASSERT_TRUE(QFile::copy(copy, changed));
        ExecFile(changed, {"PRAGMA ignore_check_constraints = ON",
                           QStringLiteral("UPDATE Answers SET %1 WHERE Run = %2 AND Question = 50")
                               .arg(QString::fromUtf8(c.Change))
                               .arg(run)});
        const ToolResult restore = RunTool({"restore", changed, "--force"});
        EXPECT_EQ(restore.Code, 1) << restore.Out.toStdString();
        EXPECT_TRUE(restore.Err.contains(QStringLiteral("не изменена")))
            << restore.Err.toStdString();
        if (server) {
            for (const QString& part : c.Said)
                EXPECT_TRUE(restore.Err.contains(part)) << restore.Err.toStdString();
        }
        EXPECT_EQ(DumpDatabase(*db_), before);
    }
}

// A target that holds one respondent is a target with respondents; an empty one is not.
TEST_P(BackupTest, RestoreWithoutForceKeepsEvenOneRespondent) {
    const QString copy = Backup();
    db_->Exec("DELETE FROM Answers");
    db_->Exec("DELETE FROM Runs");
    db_->Exec("DELETE FROM Employer WHERE ID <> (SELECT min(ID) FROM Employer)");
    const Tables one = DumpDatabase(*db_);
    ASSERT_EQ(one[0].size(), 1u);
    ToolResult run = RunTool({"restore", copy});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains("--force") && run.Err.contains(QStringLiteral("испытуемых 1,")))
        << run.Err.toStdString();
    EXPECT_EQ(DumpDatabase(*db_), one);

    db_->Exec("DELETE FROM Employer");
    run = RunTool({"restore", copy});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(DumpDatabase(*db_), DumpFile(copy));
}

// Damage that only the full integrity check finds: such a copy is not restored.
TEST_P(BackupTest, RestoreRefusesACopyWithAnIndexOutOfStep) {
    const QString copy = Backup();
    PutIndexOutOfStep(copy);
    const Tables before = DumpDatabase(*db_);
    const ToolResult run = RunTool({"restore", copy, "--force"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains(copy) && run.Err.contains(QStringLiteral("повреждена")) &&
                run.Err.contains("RunsEmployer"))
        << run.Err.toStdString();
    EXPECT_EQ(DumpDatabase(*db_), before);
}

// Every kind of damage is refused, named where it is an index, and nothing changes.
TEST_P(BackupTest, RestoreRefusesEveryKindOfDamagedCopy) {
    const QString good = Backup();
    const Tables before = DumpDatabase(*db_);
    for (const Damage& damage : Damages) {
        SCOPED_TRACE(damage.Name);
        const QString copy = Path("damaged.db");
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(good, copy));
        damage.Make(copy);
        ASSERT_NE(FileRows(copy, "PRAGMA integrity_check(1)"), Table{{QStringLiteral("ok")}});
        const ToolResult run = RunTool({"restore", copy, "--force"});
        EXPECT_EQ(run.Code, 1);
        EXPECT_TRUE(run.Err.contains(copy) && run.Err.contains(QStringLiteral("повреждена")) &&
                    run.Err.contains(QLatin1String(damage.Said)))
            << run.Err.toStdString();
        EXPECT_EQ(DumpDatabase(*db_), before);
    }
}

TEST_P(BackupTest, BackupReplacesAFileOnlyWithForce) {
    {
        QFile file(Path("copy.db"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    ToolResult run = RunTool({"backup", Path("copy.db")});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains(Path("copy.db")) && run.Err.contains("--force"))
        << run.Err.toStdString();
    EXPECT_EQ(QFileInfo(Path("copy.db")).size(), 7);

    run = RunTool({"backup", Path("copy.db"), "--force"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(DumpFile(Path("copy.db")), DumpDatabase(*db_));
    EXPECT_EQ(FilesIn(db_->Folder()), QStringList{"copy.db"});
}

INSTANTIATE_FOR_ENGINES(BackupTest);

// A file held by a running test: restore waits a bounded time, then says so and changes
// nothing.
TEST(BackupLockTest, RestoreIntoALockedFileWaitsThenSays) {
    DatabaseFixture db;
    Fill(db);
    const ToolResult backup = RunTool({"backup", db.Folder() + "/copy.db"});
    ASSERT_EQ(backup.Code, 0) << backup.Err.toStdString();
    const Tables before = DumpDatabase(db);
    SqliteFile holder = OpenFile(db.DatabasePath());
    ASSERT_EQ(sqlite3_exec(holder.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QElapsedTimer clock;
    clock.start();
    const ToolResult run = RunTool({"restore", db.Folder() + "/copy.db", "--force"});
    EXPECT_LT(clock.elapsed(), 60000);
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("занята")) && run.Err.contains(db.DatabasePath()))
        << run.Err.toStdString();
    sqlite3_exec(holder.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    holder.reset();
    EXPECT_EQ(DumpDatabase(db), before);
}

// A backup of a damaged database: the copy fails its check and leaves nothing behind. Returns
// what the tool said.
QString ExpectNoCopySaved(const DatabaseFixture& db) {
    const QStringList before = FilesIn(db.Folder());
    const QString copy = db.Folder() + "/copy.db";
    const ToolResult run = RunTool({"backup", copy});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("не прошла проверку")) && run.Err.contains(copy))
        << run.Err.toStdString();
    EXPECT_EQ(FilesIn(db.Folder()), before);
    return run.Err;
}

// The copy is checked before it takes its name: a database damaged where making the copy
// does not look, copied page for page, leaves no copy behind.
TEST(BackupLockTest, TheCopyOfADamagedDatabaseIsNotSaved) {
    DatabaseFixture db;
    Fill(db);
    const QString path = db.DatabasePath();
    {
        SqliteFile file = OpenFile(path);
        ASSERT_EQ(
            sqlite3_exec(file.get(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
            SQLITE_OK);
    }
    const qint64 root =
        FileRows(path, "SELECT rootpage FROM sqlite_master WHERE name = 'Employer'")[0][0]
            .toLongLong();
    const qint64 pageSize = FileRows(path, "PRAGMA page_size")[0][0].toLongLong();
    // The respondents' table's first page, past its header, overwritten; the rows are
    // counted through their key's index, which stays whole.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek((root - 1) * pageSize + 12);
        file.write(QByteArray(int(pageSize) - 12, '\x5A'));
    }
    ExpectNoCopySaved(db);
}

// The copy is checked in full: an index out of step with its table, which only the full
// integrity check finds, leaves no copy behind.
TEST(BackupLockTest, TheCopyOfADatabaseWithAnIndexOutOfStepIsNotSaved) {
    DatabaseFixture db;
    Fill(db);
    PutIndexOutOfStep(db.DatabasePath());
    ExpectNoCopySaved(db);
}

// Every kind of damage of the database, copied page for page, leaves no copy behind.
// The pages are checked beside the copying where the backup can take the write lock for a
// moment, and in the copy once written where a workstation holds it: the same refusals.
TEST(BackupLockTest, NoCopyOfADatabaseDamagedInAnyWayIsSaved) {
    for (const bool writerHoldsTheLock : {false, true}) {
        for (const Damage& damage : Damages) {
            SCOPED_TRACE(std::string(damage.Name) + (writerHoldsTheLock ? ", lock held" : ""));
            DatabaseFixture db;
            Fill(db);
            damage.Make(db.DatabasePath());
            SqliteFile writer = OpenFile(db.DatabasePath());
            if (writerHoldsTheLock) {
                ASSERT_EQ(sqlite3_exec(writer.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
                          SQLITE_OK);
            }
            EXPECT_TRUE(ExpectNoCopySaved(db).contains(QLatin1String(damage.Said)));
        }
    }
}

// A workstation writing all the while does not keep a backup from being made and checked.
TEST(BackupLockTest, ABackupWhileAWorkstationHoldsTheWriteLockIsMade) {
    DatabaseFixture db;
    Fill(db);
    SqliteFile writer = OpenFile(db.DatabasePath());
    ASSERT_EQ(sqlite3_exec(writer.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const ToolResult run = RunTool({"backup", db.Folder() + "/copy.db"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    sqlite3_exec(writer.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    writer.reset();
    EXPECT_EQ(DumpFile(db.Folder() + "/copy.db"), DumpDatabase(db));
}

// A SQLite database can never be its own backup.
TEST(BackupLockTest, ACopyNeverReplacesItsOwnDatabase) {
    DatabaseFixture db;
    const Tables before = DumpDatabase(db, false);
    for (const QStringList& args : {QStringList{"backup", db.DatabasePath(), "--force"},
                                    QStringList{"restore", db.DatabasePath(), "--force"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ToolResult run = RunTool(args);
        EXPECT_EQ(run.Code, 1);
        EXPECT_TRUE(run.Err.contains(db.DatabasePath())) << run.Err.toStdString();
    }
    EXPECT_EQ(DumpDatabase(db, false), before);
}

} // namespace
