/*
 * Builds deterministic test databases of respondents, runs and answers, in SQLite files or on a
 * PostgreSQL server, and hands back the path or connection string that reaches them. A seeded
 * generator produces the rows in key order; the SQLite side binds them to prepared statements and
 * the PostgreSQL side streams them as COPY text, so both hold the same data. Each database is
 * filled under a partial name and renamed only when finished, so one found under its final name is
 * reused after at most a schema upgrade. Since those names tell only size, deletions and answers,
 * a change to the generated values shows only once the kept databases are removed.
 */
#include "bench/Generator.h"

#include "database/Content.h"
#include "database/Runs.h"
#include "database/Schema.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"
#include "platform/data/SqliteDriver.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <array>
#include <cstdio>
#include <cmath>
#include <ctime>
#include <libpq-fe.h>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// Each ends in ов, ев, ёв or ин, so that adding «а» in Draw gives the woman's form. The search
// benchmark's texts «Осип» and «ипов» match just one entry, Осипов, and would find nobody without
// it.
const char* const Surnames[] = {
    "Иванов",   "Петров",      "Сидоров",   "Кузнецов",   "Смирнов",  "Попов",    "Васильев",
    "Соколов",  "Михайлов",    "Новиков",   "Фёдоров",    "Морозов",  "Волков",   "Алексеев",
    "Лебедев",  "Семёнов",     "Егоров",    "Павлов",     "Козлов",   "Степанов", "Николаев",
    "Орлов",    "Андреев",     "Макаров",   "Никитин",    "Захаров",  "Зайцев",   "Соловьёв",
    "Борисов",  "Яковлев",     "Григорьев", "Романов",    "Воробьёв", "Сергеев",  "Кузьмин",
    "Фролов",   "Александров", "Дмитриев",  "Королёв",    "Гусев",    "Киселёв",  "Ильин",
    "Максимов", "Поляков",     "Сорокин",   "Виноградов", "Ковалёв",  "Белов",    "Медведев",
    "Антонов",  "Тарасов",     "Жуков",     "Баранов",    "Филиппов", "Комаров",  "Давыдов",
    "Беляев",   "Герасимов",   "Богданов",  "Осипов"};
const char* const Statuses[] = {
    "инженер",  "врач",       "учитель", "бухгалтер",    "водитель",  "программист", "продавец",
    "менеджер", "студент",    "юрист",   "экономист",    "медсестра", "слесарь",     "электрик",
    "повар",    "архитектор", "агроном", "библиотекарь", "механик",   "лаборант"};
// UTF-16 units, one for each letter, so any index below the terminating zero picks a whole letter.
const char16_t Letters[] = u"АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ";

struct TRespondent {
    QString Fio;
    bool Woman;
    QDate Birthday;
    QString Status;
};

// Takes all its randomness from the caller's generator, so the same state gives the same person.
// An added, removed or reordered draw changes this respondent and those drawn after it from the
// same generator.
TRespondent Draw(std::mt19937& random) {
    const auto pick = [&](int count) {
        return static_cast<int>(std::uniform_int_distribution<int>(0, count - 1)(random));
    };
    TRespondent r;
    r.Woman = pick(2) == 1;
    // The array's size counts the terminating zero; without the minus one an initial could be a
    // null character.
    const int letters = static_cast<int>(sizeof(Letters) / sizeof(Letters[0])) - 1;
    r.Fio = QString::fromUtf8(Surnames[pick(std::size(Surnames))]) + (r.Woman ? "а" : "") + ' ' +
            QChar(Letters[pick(letters)]) + '.' + QChar(Letters[pick(letters)]) + '.';
    // 65 * 365 is 23725, so the offset runs from 0 to 23724 days and the birthdays from 1 January
    // 1940 to 14 December 2004, the 17 leap days taking the place of the last days.
    r.Birthday = QDate(1940, 1, 1).addDays(pick(65 * 365));
    r.Status = QString::fromUtf8(Statuses[pick(std::size(Statuses))]);
    return r;
}

// Serves both calls that answer SQLITE_OK and sqlite3_step, whose good results are SQLITE_ROW and
// SQLITE_DONE. The message is read from the connection, so it must be fetched before another call
// on it replaces the error.
void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the array may change or go away
// before the statement is stepped. Parameter indexes start at 1.
void BindText(sqlite3_stmt* statement, int index, const QByteArray& bytes) {
    sqlite3_bind_text(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// One generated respondent with its run, drawn in key order. Every key is drawn whether
// it is kept or deleted, so that a respondent has the same values in every variant.
struct TGenerated {
    qint64 Id = 0;
    bool Deleted = false;
    QByteArray Fio, Birthday, Status;
    bool Woman = false;
    // Indexed by question less one, with values 1 to 3; Seconds is indexed the same way.
    std::array<int, AnswerCount> Choices{};
    std::array<double, AnswerCount> Seconds{}; // from a question shown to its answer
    std::array<int, 18> Scores{}; // the total, then the seventeen scales
    // MomentOf writes up to 64 characters here, so these sizes and the limit it gives snprintf
    // must change together.
    char Started[64] = {}, Finished[64] = {};
};

// A moment as the program stores it on SQLite (ISO 8601 with the offset, whole seconds),
// written without a time zone conversion per row: the runs took place at UTC+3.
void MomentOf(qint64 secondsSinceEpoch, char* text) {
    // Shifting the count by three hours and then reading it as UTC gives the clock time at UTC+3:
    // 1483228800, midnight UTC on 1 January 2017, becomes 2017-01-01T03:00:00+03:00.
    const time_t local = time_t(secondsSinceEpoch + 3 * 3600);
    tm parts{};
    gmtime_r(&local, &parts);
    std::snprintf(text, 64, "%04d-%02d-%02dT%02d:%02d:%02d+03:00", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

// The sample questionnaire the program's database starts with, as the generated files hold it.
TContent SampleContent() {
    TContentLoad content = LoadContent(SampleContentFolder());
    if (!content.Ok())
        throw std::runtime_error("the sample content does not load");
    // A member of a local is not moved by itself on return; without std::move the whole
    // questionnaire would be copied.
    return std::move(content.Content);
}

// A new database's tables with the sample questionnaire, before the respondents go in.
void FillSampleDatabase(TDriverConnection& connection) {
    CreateSchema(connection);
    WriteContent(connection, SampleContent());
}

// Gives the respondents of a database one at a time, the same ones each time it is constructed
// with the same arguments. People and answers come from separate random streams, and deletions
// from a third, so a draw added to one does not shift the others. A key's name and answers do not
// depend on the number of respondents either; only its start and finish do.
class TRespondentGenerator {
public:
    TRespondentGenerator(int respondents, TDeletions deletions)
        : respondents_(respondents), people_(20240501), answers_(20270102) {
        const TContent content = SampleContent();
        // The first row of a question's points is the one the program takes.
        for (auto it = content.Balls.rbegin(); it != content.Balls.rend(); ++it)
            if (it->Question >= 1 && it->Question <= AnswerCount)
                points_[size_t(it->Question - 1)] = {it->A1, it->B1, it->C1};
        // One element more than there are respondents, so that a key, which starts at 1, is its
        // own index; element 0 stays unused.
        deleted_.assign(size_t(respondents) + 1, false);
        if (deletions == TDeletions::EveryThousandth) {
            for (int id = 1000; id <= respondents; id += 1000)
                deleted_[size_t(id)] = true;
        } else if (deletions == TDeletions::AtRandom && respondents > 0) {
            std::mt19937 random(20270103);
            std::uniform_int_distribution<int> key(1, respondents);
            // Counts down only when a key is newly marked, so exactly a tenth, rounded down, are
            // distinct deletions: 100 of 1005, none of 9. With at most a tenth marked, a repeated
            // draw is rare and the loop soon ends.
            for (int left = respondents / 10; left > 0;) {
                const size_t id = size_t(key(random));
                if (!deleted_[id]) {
                    deleted_[id] = true;
                    --left;
                }
            }
        }
    }

    // False after the last key.
    bool Next(TGenerated& g) {
        // At the end g is left as it was, still holding the last respondent.
        if (next_ > respondents_)
            return false;
        g.Id = next_++;
        g.Deleted = deleted_[size_t(g.Id)];
        const TRespondent r = Draw(people_);
        g.Fio = r.Fio.toUtf8();
        g.Woman = r.Woman;
        g.Birthday = r.Birthday.toString(Qt::ISODate).toUtf8();
        g.Status = r.Status.toUtf8();
        // Callers pass the same object for every respondent, and the scores are summed in place
        // below; without this they would carry over from the one before.
        g.Scores.fill(0);
        double seconds = 0;
        for (int q = 1; q <= AnswerCount; ++q) {
            const int choice = int(answers_() % 3) + 1;
            g.Choices[size_t(q - 1)] = choice;
            // 2 to 30 seconds, to the millisecond, as a reader takes.
            g.Seconds[size_t(q - 1)] = 2 + double(answers_() % 28000) / 1000;
            seconds += g.Seconds[size_t(q - 1)];
            // The scale of a question as a run scores it: 1..17 in turn.
            const int scale = (q - 1) % 17 + 1;
            // Question 17 counts for scale 17 and question 18 for scale 1 again. Slot 0 holds the
            // total, so the scale number is used as the index unchanged, and the total is always
            // the sum of the scales.
            const int points = points_[size_t(q - 1)][size_t(choice - 1)];
            g.Scores[size_t(scale)] += points;
            g.Scores[0] += points;
        }
        // The runs one after another over ten years from 2017, each as long as its answers.
        const qint64 first = 1483228800, span = 10LL * 365 * 24 * 3600;
        // The starts are spread evenly by key, plus up to 3599 seconds: among 1,000 respondents
        // they lie 315,360 seconds apart, among 5,000,000 about 63, where the added part can put a
        // later key before an earlier one. The product is taken in 64 bits, which holds it for any
        // int count.
        const qint64 started =
            first + span * g.Id / std::max(respondents_, 1) + qint64(answers_() % 3600);
        MomentOf(started, g.Started);
        // Rounded up to whole seconds, so that a run is never shorter than the sum of its answers.
        MomentOf(started + qint64(std::ceil(seconds)), g.Finished);
        return true;
    }

private:
    int respondents_;
    qint64 next_ = 1;
    std::mt19937 people_, answers_;
    // By question less one, then choice less one; a question without a row in the content keeps
    // zeros and scores nothing.
    std::array<std::array<int, 3>, AnswerCount> points_{};
    std::vector<bool> deleted_;
};

// Every column of Employer that a respondent's row gives, the key first when withKey.
QStringList EmployerColumns(bool withKey) {
    // The order is a contract with the code that gives the values by position. With the key, ID is
    // 1, FIO to Status are 2 to 5, S1 to S17 are 6 to 22 and Balls is 23; without it everything
    // moves down by one, to 22 columns.
    QStringList columns{"FIO", "Gender", "Birthday", "Status"};
    if (withKey)
        columns.prepend("ID");
    for (int k = 1; k <= 17; ++k)
        columns << QString("S%1").arg(k);
    return columns << "Balls";
}

QString InsertEmployerSql(bool withKey) {
    const QStringList columns = EmployerColumns(withKey);
    return "INSERT INTO Employer (" + columns.join(", ") + ") VALUES (" +
           QStringList(columns.size(), "?").join(", ") + ")";
}

// One statement for the 105 answers of a run: ?1 the run, then each answer's choice and
// seconds.
QString InsertAnswersSql() {
    // Question q takes parameters 2q and 2q + 1, so question 1 has ?2 and ?3 and question 105 has
    // ?210 and ?211. The question numbers are written into the text, and ?1 is shared by all the
    // rows, so it is bound once.
    QString insert = "INSERT INTO Answers (Run, Question, Choice, Seconds) VALUES ";
    for (int q = 1; q <= AnswerCount; ++q)
        insert += QString("%1(?1, %2, ?%3, ?%4)")
                      .arg(q > 1 ? ", " : "")
                      .arg(q)
                      .arg(2 * q)
                      .arg(2 * q + 1);
    return insert;
}

// Owns a prepared statement and finalizes it at the end of its scope, also when an insert throws.
// It cannot be copied, since two owners would finalize the same handle.
struct TStatement {
    sqlite3_stmt* Handle = nullptr;
    TStatement(sqlite3* db, const QString& sql) {
        // When preparing fails SQLite sets the handle to null, so the constructor can throw
        // without leaving anything to finalize.
        Check(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &Handle, nullptr), db,
              "prepare");
    }
    ~TStatement() { sqlite3_finalize(Handle); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
};

// Every respondent, run and answer in one transaction of prepared statements, without a
// journal or waiting for the disk: a file cut off half-made is never put in place.
void FillEmployer(const QString& path, int respondents, TDeletions deletions, bool answers) {
    sqlite3* db = nullptr;
    // Opened without the create flag: the file must already exist with its schema and
    // questionnaire, as GeneratedFile leaves it.
    Check(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
          db, "open");
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
    // The journal and synchronous settings must come before BEGIN, as they cannot be changed
    // inside a transaction. A negative cache size is in KiB, so this one is 256 MiB.
    Check(sqlite3_exec(db,
                       "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                       "PRAGMA cache_size=-262144; BEGIN",
                       nullptr, nullptr, nullptr),
          db, "begin");
    {
        // These live in a block of their own so that they are finalized before the commit and
        // before the connection closes; sqlite3_close refuses a connection that still has
        // statements.
        TStatement employer(db, InsertEmployerSql(true)),
            run(db, "INSERT INTO Runs (ID, Employer, Started, Finished) VALUES (?1, ?1, ?2, ?3)"),
            answer(db, InsertAnswersSql());
        TRespondentGenerator generator(respondents, deletions);
        TGenerated g;
        while (generator.Next(g)) {
            if (g.Deleted)
                continue;
            sqlite3_stmt* e = employer.Handle;
            sqlite3_bind_int64(e, 1, g.Id);
            BindText(e, 2, g.Fio);
            sqlite3_bind_int(e, 3, g.Woman ? 1 : 0);
            BindText(e, 4, g.Birthday);
            BindText(e, 5, g.Status);
            // Scale 1 goes to parameter 6 and scale 17 to 22; the total, kept in slot 0, follows
            // as 23 because Balls is the last column.
            for (int k = 1; k <= 17; ++k)
                sqlite3_bind_int(e, 5 + k, g.Scores[size_t(k)]);
            sqlite3_bind_int(e, 23, g.Scores[0]);
            Check(sqlite3_step(e), db, "insert");
            // A stepped statement must be reset before it is bound and run again. Reset keeps the
            // old bindings, so every parameter has to be bound anew for each row.
            sqlite3_reset(e);
            // ?1 stands for both ID and Employer, so a run has the key of its respondent, and the
            // answers below use that same key as their run.
            sqlite3_bind_int64(run.Handle, 1, g.Id);
            // SQLITE_STATIC keeps only the pointer, which is enough here: the text stays unchanged
            // in g until after the step, and the next row binds it again.
            sqlite3_bind_text(run.Handle, 2, g.Started, -1, SQLITE_STATIC);
            sqlite3_bind_text(run.Handle, 3, g.Finished, -1, SQLITE_STATIC);
            Check(sqlite3_step(run.Handle), db, "insert");
            sqlite3_reset(run.Handle);
            if (!answers)
                continue;
            sqlite3_bind_int64(answer.Handle, 1, g.Id);
            for (int q = 0; q < AnswerCount; ++q) {
                // q counts from 0 here, so the first answer fills parameters 2 and 3 and the last
                // 210 and 211, matching InsertAnswersSql.
                sqlite3_bind_int(answer.Handle, 2 * q + 2, g.Choices[size_t(q)]);
                sqlite3_bind_double(answer.Handle, 2 * q + 3, g.Seconds[size_t(q)]);
            }
            Check(sqlite3_step(answer.Handle), db, "insert");
            sqlite3_reset(answer.Handle);
        }
    }
    // The next keys follow on from the last one generated, deleted or not.
    const std::string sequences =
        "UPDATE sqlite_sequence SET seq = " + std::to_string(respondents) +
        " WHERE name IN ('Employer', 'Runs')";
    Check(sqlite3_exec(db, sequences.c_str(), nullptr, nullptr, nullptr), db, "sequence");
    // ANALYZE gathers the planner's statistics once the rows are committed; the limit makes it
    // sample about 1000 rows of an index instead of reading millions.
    Check(sqlite3_exec(db, "COMMIT; PRAGMA analysis_limit=1000; ANALYZE", nullptr, nullptr,
                       nullptr),
          db, "commit");
}

// A file generated before the schema had the log of the keys' changes gets it now, so that
// its figures are those of a database made today.
const QString& Current(const QString& path) {
    // Returns the reference it was given, so the result lives only as long as the caller's string;
    // GeneratedFile copies it on return.
    auto connection = OpenSqliteConnection(path, false);
    if (!connection->HasTable("EmployerKeyLog") || !connection->HasTable("EmployerNames") ||
        !HasAnswerSeconds(*connection))
        UpgradeSchema(*connection);
    return path;
}

// The part of a name that tells the deletions, empty for none. PgName uses it too, with
// underscores for the hyphens.
const char* DeletionsName(TDeletions deletions) {
    switch (deletions) {
    case TDeletions::EveryThousandth:
        return "-thousandth";
    case TDeletions::AtRandom:
        return "-random";
    case TDeletions::None:
        break;
    }
    return "";
}

// Made under a name of its own, then moved into place; another benchmark program wanting
// the same file meanwhile waits for it instead of making it again.
QString GeneratedFile(int respondents, TDeletions deletions, bool answers) {
    // For example respondents-1000-random-noanswers.db. Whatever changes the contents must be part
    // of this name, or one variant would be taken for another.
    const QString path = QString("%1/respondents-%2%3%4.db")
                             .arg(BenchDataFolder())
                             .arg(respondents)
                             .arg(DeletionsName(deletions))
                             .arg(answers ? "" : "-noanswers");
    QLockFile lock(path + ".lock");
    // Zero keeps a lock from being thought stale by its age. With the default of 30 seconds, a
    // waiting program could take over the lock while a large file is still being filled.
    lock.setStaleLockTime(0);
    if (!lock.lock())
        throw std::runtime_error("cannot lock " + path.toStdString());
    // Asked only while holding the lock, so a program that has waited finds the file the other one
    // made.
    if (QFileInfo::exists(path))
        return Current(path);
    const QString partial = path + ".partial";
    // An interrupted run may have left this behind, and the new database must not start from it.
    QFile::remove(partial);
    {
        // The block closes this connection before FillEmployer opens the same file directly and
        // switches its journal off.
        auto connection = CreateSqliteDatabase(partial);
        FillSampleDatabase(*connection);
    }
    QFile::remove(partial + "-wal");
    QFile::remove(partial + "-shm");
    FillEmployer(partial, respondents, deletions, answers);
    // Back to the journal the program's connections use.
    OpenSqliteConnection(partial, false).reset();
    // The rename moves only the database itself, so side files under the partial name would be
    // left behind. Removing a file that is not there only returns false.
    QFile::remove(partial + "-wal");
    QFile::remove(partial + "-shm");
    // QFile::rename does not overwrite; the target was found missing above, and the lock is still
    // held.
    if (!QFile::rename(partial, path))
        throw std::runtime_error("cannot move the generated database into place");
    return path;
}

// ---- PostgreSQL ------------------------------------------------------------------------

struct TPgCloser {
    // PQconnectdb gives an object even when connecting fails, and that one needs PQfinish as well;
    // owning it before its status is checked covers both cases.
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using TPgConnection = std::unique_ptr<PGconn, TPgCloser>;

// The name is appended as one more key=value pair, so the server's string must be in that form and
// not a URI.
QString WithDatabase(const QString& database) {
    return BenchPgServer() + " dbname=" + database;
}

TPgConnection PgConnect(const QString& conninfo) {
    TPgConnection connection(PQconnectdb(conninfo.toUtf8().constData()));
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error("cannot connect to " + conninfo.toStdString() + ": " +
                                 PQerrorMessage(connection.get()));
    // The statements and COPY data are sent as UTF-8 bytes, whatever encoding the environment
    // would have chosen.
    PQsetClientEncoding(connection.get(), "UTF8");
    // DROP ... IF EXISTS says what it skipped; nothing a benchmark run needs to show.
    PQsetNoticeProcessor(
        connection.get(), [](void*, const char*) {}, nullptr);
    return connection;
}

// Runs one statement; the names in it are ours, never outside input.
void PgRun(PGconn* connection, const QString& sql) {
    // The result is cleared before a throw can skip it; the error text belongs to the connection
    // and outlives it. Rows count as success too, because setval is called through a SELECT.
    PGresult* result = PQexec(connection, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(sql.toStdString() + ": " + PQerrorMessage(connection));
}

bool PgDatabaseExists(PGconn* server, const QString& database) {
    const QByteArray name = database.toUtf8();
    const char* values[] = {name.constData()};
    PGresult* result = PQexecParams(server, "SELECT 1 FROM pg_database WHERE datname = $1", 1,
                                    nullptr, values, nullptr, nullptr, 0);
    // A query that fails also gives false, the same as a name that is not there.
    const bool exists = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0;
    PQclear(result);
    return exists;
}

// One COPY of a table's rows, each line written by line() for a kept respondent.
template <class F>
void PgCopy(PGconn* connection, const QString& sql, int respondents, TDeletions deletions,
            F line) {
    // The server answers a COPY FROM STDIN with PGRES_COPY_IN and then waits for data; any other
    // status means the copy has not begun.
    PGresult* start = PQexec(connection, sql.toUtf8().constData());
    const bool copying = PQresultStatus(start) == PGRES_COPY_IN;
    PQclear(start);
    if (!copying)
        throw std::runtime_error(std::string("copy: ") + PQerrorMessage(connection));
    QByteArray chunk;
    const auto flush = [&] {
        if (PQputCopyData(connection, chunk.constData(), int(chunk.size())) != 1)
            throw std::runtime_error(std::string("copy: ") + PQerrorMessage(connection));
        chunk.clear();
    };
    // Each copy starts a generator afresh, and equal arguments repeat the same sequence, so the
    // separate passes for Employer, Runs and Answers agree on keys, deletions and values.
    TRespondentGenerator generator(respondents, deletions);
    TGenerated g;
    while (generator.Next(g)) {
        if (g.Deleted)
            continue;
        line(g, chunk);
        // Lines are gathered until they pass 1 MiB, which saves a call for each respondent and
        // keeps memory small at any size.
        if (chunk.size() > (1 << 20))
            flush();
    }
    // Sends what stayed below the limit; without it the last rows would be lost.
    flush();
    if (PQputCopyEnd(connection, nullptr) != 1)
        throw std::runtime_error(std::string("copy: ") + PQerrorMessage(connection));
    // Ending the data only hands it over. Whether the server accepted the rows is known from this
    // result.
    PGresult* end = PQgetResult(connection);
    const bool done = PQresultStatus(end) == PGRES_COMMAND_OK;
    PQclear(end);
    // libpq takes no new command on the connection until PQgetResult has returned null.
    while (PGresult* rest = PQgetResult(connection))
        PQclear(rest);
    if (!done)
        throw std::runtime_error(std::string("copy: ") + PQerrorMessage(connection));
}

// The same respondents, runs and answers as FillEmployer, a COPY for each table.
void PgFillEmployer(PGconn* connection, int respondents, TDeletions deletions) {
    const QString sql = "COPY Employer (" + EmployerColumns(true).join(", ") + ") FROM STDIN";
    // Our names, dates and professions hold no tab, newline or backslash.
    PgCopy(connection, sql, respondents, deletions, [](const TGenerated& g, QByteArray& chunk) {
        // The fields must follow EmployerColumns(true) in order, separated by tabs, the default of
        // COPY's text format; Gender is written as the boolean text t or f.
        chunk += QByteArray::number(g.Id) + '\t' + g.Fio + '\t' + (g.Woman ? "t" : "f") + '\t' +
                 g.Birthday + '\t' + g.Status;
        for (int k = 1; k <= 17; ++k)
            chunk += '\t' + QByteArray::number(g.Scores[size_t(k)]);
        chunk += '\t' + QByteArray::number(g.Scores[0]) + '\n';
    });
    PgCopy(connection, "COPY Runs (ID, Employer, Started, Finished) FROM STDIN", respondents,
           deletions, [](const TGenerated& g, QByteArray& chunk) {
               const QByteArray id = QByteArray::number(g.Id);
               chunk += id + '\t' + id + '\t' + g.Started + '\t' + g.Finished + '\n';
           });
    PgCopy(connection, "COPY Answers (Run, Question, Choice, Seconds) FROM STDIN", respondents,
           deletions, [](const TGenerated& g, QByteArray& chunk) {
               const QByteArray id = QByteArray::number(g.Id);
               // One line for each answer, with the question counted from 1. The choice fits one
               // digit because it is 1 to 3, and three decimals keep the milliseconds the
               // generator draws.
               for (int q = 0; q < AnswerCount; ++q)
                   chunk += id + '\t' + QByteArray::number(q + 1) + '\t' +
                            char('0' + g.Choices[size_t(q)]) + '\t' +
                            QByteArray::number(g.Seconds[size_t(q)], 'f', 3) + '\n';
           });
    // COPY with explicit keys does not advance the sequences, so they are set by hand: after 1000
    // respondents the next key is 1001, even if key 1000 was deleted. setval rejects 0, hence at
    // least 1.
    const QString last = QString::number(std::max(respondents, 1));
    PgRun(connection, "SELECT setval(pg_get_serial_sequence('employer', 'id'), " + last + ")");
    PgRun(connection, "SELECT setval(pg_get_serial_sequence('runs', 'id'), " + last + ")");
}

// A database generated on a kept server before the log of the keys' changes gets it now.
QString PgCurrent(const QString& database) {
    TAliasTarget target;
    target.Driver = "postgresql";
    target.ConnectionString = WithDatabase(database);
    auto connection = OpenDriverConnection(target);
    if (!connection->HasTable("EmployerKeyLog"))
        UpgradeSchema(*connection);
    return target.ConnectionString;
}

// For example testing_bench_1000_random. Hyphens become underscores because the names go into the
// SQL unquoted.
QString PgName(int respondents, TDeletions deletions) {
    return QString("testing_bench_%1%2")
        .arg(respondents)
        .arg(QString(DeletionsName(deletions)).replace('-', '_'));
}

} // namespace

QString BenchPgServer() {
    return qEnvironmentVariable("TESTING_BENCH_PG").trimmed();
}

QString BenchPgDatabase(int respondents, TDeletions deletions) {
    const QString name = PgName(respondents, deletions), partial = name + "_partial";
    TPgConnection server = PgConnect(BenchPgServer());
    if (PgDatabaseExists(server.get(), name))
        return PgCurrent(name);
    // A partial database left by an interrupted run would make the CREATE below fail.
    PgRun(server.get(), "DROP DATABASE IF EXISTS " + partial);
    // template0 can be copied with an encoding other than its own, while template1 demands the
    // server's, which need not be UTF-8.
    PgRun(server.get(), "CREATE DATABASE " + partial + " TEMPLATE template0 ENCODING 'UTF8'");
    {
        TAliasTarget target;
        target.Driver = "postgresql";
        target.ConnectionString = WithDatabase(partial);
        auto connection = OpenDriverConnection(target);
        FillSampleDatabase(*connection);
    }
    {
        TPgConnection connection = PgConnect(WithDatabase(partial));
        PgFillEmployer(connection.get(), respondents, deletions);
        // The visibility map lets the server answer counts and key lists from the index.
        PgRun(connection.get(), "VACUUM ANALYZE");
    }
    // A database cannot be renamed while anyone is connected to it, so both connections above end
    // with their blocks and this runs from the server's own connection.
    PgRun(server.get(), "ALTER DATABASE " + partial + " RENAME TO " + name);
    return WithDatabase(name);
}

QString BenchPgDatabaseWithGaps(int respondents) {
    return BenchPgDatabase(respondents, TDeletions::EveryThousandth);
}

QString BenchPgCopy(int respondents, TDeletions deletions) {
    const QString source = PgName(respondents, deletions), name = source + "_ref";
    // Called for its effect: the source must exist and be up to date before it can serve as a
    // template.
    BenchPgDatabase(respondents, deletions);
    TPgConnection server = PgConnect(BenchPgServer());
    // An existing copy is kept as it is, so what a reference wrote in an earlier run is still
    // there; BenchPgScratch gives a fresh one.
    if (!PgDatabaseExists(server.get(), name))
        PgRun(server.get(), "CREATE DATABASE " + name + " TEMPLATE " + source);
    return WithDatabase(name);
}

QString BenchPgScratch(int respondents, TDeletions deletions, const QString& name) {
    // The name goes unquoted into the SQL, where the server folds it to lower case, but unchanged
    // into the connection string, so it should be a plain lower-case identifier.
    const QString source = PgName(respondents, deletions), scratch = "testing_bench_" + name;
    BenchPgDatabase(respondents, deletions);
    TPgConnection server = PgConnect(BenchPgServer());
    PgRun(server.get(), "DROP DATABASE IF EXISTS " + scratch);
    // The server refuses a template that has other sessions, so nothing may be connected to the
    // source at this moment.
    PgRun(server.get(), "CREATE DATABASE " + scratch + " TEMPLATE " + source);
    return WithDatabase(scratch);
}

QString BenchDataFolder() {
    QString folder = qEnvironmentVariable("TESTING_BENCH_DATA");
    // A variable that is set but empty counts as not set.
    if (folder.isEmpty())
        folder = QDir::tempPath() + "/testing-bench";
    QDir().mkpath(folder);
    return folder;
}

QString BenchDatabase(int respondents, TDeletions deletions) {
    return GeneratedFile(respondents, deletions, true);
}

QString BenchDatabaseWithoutAnswers(int respondents, TDeletions deletions) {
    return GeneratedFile(respondents, deletions, false);
}

QString BenchDatabaseWithGaps(int respondents) {
    return BenchDatabase(respondents, TDeletions::EveryThousandth);
}

QVariantList RandomRespondent(unsigned seed) {
    std::mt19937 random(seed);
    const TRespondent r = Draw(random);
    // The birthday becomes a date and time at midnight, unlike the plain date text of the
    // generated rows.
    QVariantList values{r.Fio, r.Woman, QDateTime(r.Birthday, QTime(0, 0)), r.Status};
    // Eighteen zeros, for the seventeen scales and the total, bring the four values above to the
    // 22 parameters of InsertEmployerRowSql.
    for (int k = 0; k <= 17; ++k)
        values << 0;
    return values;
}

QString InsertEmployerRowSql() {
    return InsertEmployerSql(false);
}

void WriteTestAlias(bool pg, const QString& location) {
    QDir().mkpath(ConfigFolder());
    QFile aliases(AliasesFile());
    // Truncating drops the alias of the previous call, so a benchmark has to write its own before
    // it resolves "Test", as BM_FindRespondent does.
    aliases.open(QIODevice::WriteOnly | QIODevice::Truncate);
    aliases.write((pg ? QString("[Test]\ndriver=postgresql\nconnection=%1\n")
                      : QString("[Test]\ndriver=sqlite\npath=%1\n"))
                      .arg(location)
                      .toUtf8());
}
