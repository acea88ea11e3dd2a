/*
 * Builds SQLite files and PostgreSQL databases filled with invented respondents, and returns the
 * path or connection string of each. A build works under a partial name: it creates the schema,
 * writes the sample content, bulk-loads the Employer rows, and takes the final name only at the
 * end, so a database found under the final name was built completely. Later calls find it by that
 * name and reuse it, upgrading its schema where needed. The variants with gaps start from a copy
 * of the full database. Both engines draw from a generator with the same fixed seed in the same
 * order, so they hold matching respondents.
 */
#include "bench/Generator.h"

#include "database/Content.h"
#include "database/Schema.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"
#include "platform/data/SqliteDriver.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <libpq-fe.h>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// Each surname ends in "в" or "н", which lets Draw form the feminine by adding "а". A surname of
// another pattern would need its own rule there.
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
const char16_t Letters[] = u"АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ";

struct TRespondent {
    QString Fio;
    bool Woman;
    QDate Birthday;
    QString Status;
};

// Takes all its randomness from the caller's generator, so the same seed yields the same sequence
// of people. Adding, removing or moving a draw changes everyone generated after it.
TRespondent Draw(std::mt19937& random) {
    // The distribution includes both ends, hence count - 1: pick(2) gives 0 or 1, and an array
    // index stays inside its array.
    const auto pick = [&](int count) {
        return static_cast<int>(std::uniform_int_distribution<int>(0, count - 1)(random));
    };
    TRespondent r;
    r.Woman = pick(2) == 1;
    // The literal's terminating zero counts as an element, so it is taken off; otherwise an
    // initial could come out as a null character.
    const int letters = static_cast<int>(sizeof(Letters) / sizeof(Letters[0])) - 1;
    r.Fio = QString::fromUtf8(Surnames[pick(std::size(Surnames))]) + (r.Woman ? "а" : "") + ' ' +
            QChar(Letters[pick(letters)]) + '.' + QChar(Letters[pick(letters)]) + '.';
    // The offset runs from 0 to 23724 days, so birthdays fall between 1940-01-01 and 2004-12-14.
    r.Birthday = QDate(1940, 1, 1).addDays(pick(65 * 365));
    r.Status = QString::fromUtf8(Statuses[pick(std::size(Statuses))]);
    return r;
}

// Accepts DONE and ROW besides OK, so it serves sqlite3_step as well as the calls that open,
// prepare and execute. The message is read from the handle, so call it before anything else uses
// that handle.
void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void BindText(sqlite3_stmt* statement, int index, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy; the byte array is gone when this function
    // returns, before the statement is stepped.
    sqlite3_bind_text(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// Expects a file that already has the schema. The bind positions follow the column order of
// InsertEmployerRowSql: 1 to 4 for the personal fields, 5 to 21 for the scores, 22 for the total.
void FillEmployer(const QString& path, int respondents) {
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
          db, "open");
    Check(sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db,
          "begin");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db, InsertEmployerRowSql().toUtf8().constData(), -1, &insert,
                             nullptr),
          db, "prepare");
    // PgFillEmployer uses the same seed, the same score range and the same order of draws: a
    // person first, then 17 scores. Change both together or the two engines stop holding the same
    // data.
    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> score(0, 12);
    for (int i = 0; i < respondents; ++i) {
        const TRespondent r = Draw(random);
        BindText(insert, 1, r.Fio);
        sqlite3_bind_int(insert, 2, r.Woman ? 1 : 0);
        BindText(insert, 3, r.Birthday.toString(Qt::ISODate));
        BindText(insert, 4, r.Status);
        int total = 0;
        for (int k = 1; k <= 17; ++k) {
            const int s = score(random);
            total += s;
            sqlite3_bind_int(insert, 4 + k, s);
        }
        // Balls is the sum of the 17 scores, so it lies between 0 and 17 * 12 = 204.
        sqlite3_bind_int(insert, 22, total);
        Check(sqlite3_step(insert), db, "insert");
        // A stepped statement must be reset before it can be bound again. Reset keeps the old
        // bindings, which does no harm because each pass binds all 22.
        sqlite3_reset(insert);
    }
    // Finalizing comes before closing, since sqlite3_close refuses a connection that still has a
    // prepared statement.
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

// A file generated before the schema had the index on the keys, or the runs of the keys,
// gets them now, so that its figures are those of a database made today.
const QString& Current(const QString& path) {
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
          db, "open");
    Check(sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS EmployerKey ON Employer (ID)", nullptr,
                       nullptr, nullptr),
          db, "index");
    sqlite3_close(db);
    auto connection = OpenSqliteConnection(path, false);
    if (!connection->HasTable("EmployerKeyRuns"))
        UpgradeSchema(*connection);
    return path;
}

// ---- PostgreSQL ------------------------------------------------------------------------

struct TPgCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using TPgConnection = std::unique_ptr<PGconn, TPgCloser>;

// Relies on the keyword=value form of the connection string, in which a later dbname overrides an
// earlier one. A URI could not be extended this way.
QString WithDatabase(const QString& database) {
    return BenchPgServer() + " dbname=" + database;
}

TPgConnection PgConnect(const QString& conninfo) {
    // The handle gets its owner before the status check, because libpq returns an object even for
    // a failed connection and it must still go to PQfinish.
    TPgConnection connection(PQconnectdb(conninfo.toUtf8().constData()));
    if (PQstatus(connection.get()) != CONNECTION_OK)
        throw std::runtime_error("cannot connect to " + conninfo.toStdString() + ": " +
                                 PQerrorMessage(connection.get()));
    // The SQL and the COPY rows are sent as UTF-8 bytes, so the session must read them that way
    // whatever the environment's default.
    PQsetClientEncoding(connection.get(), "UTF8");
    // DROP ... IF EXISTS says what it skipped; nothing a benchmark run needs to show.
    PQsetNoticeProcessor(
        connection.get(), [](void*, const char*) {}, nullptr);
    return connection;
}

// Runs one statement; the names in it are ours, never outside input.
void PgRun(PGconn* connection, const QString& sql) {
    PGresult* result = PQexec(connection, sql.toUtf8().constData());
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(sql.toStdString() + ": " + PQerrorMessage(connection));
}

// The name is passed as a parameter and compared exactly with the catalog. A failed query also
// gives false.
bool PgDatabaseExists(PGconn* server, const QString& database) {
    const QByteArray name = database.toUtf8();
    const char* values[] = {name.constData()};
    PGresult* result = PQexecParams(server, "SELECT 1 FROM pg_database WHERE datname = $1", 1,
                                    nullptr, values, nullptr, nullptr, 0);
    const bool exists = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0;
    PQclear(result);
    return exists;
}

// The same respondents as FillEmployer, in one COPY.
void PgFillEmployer(PGconn* connection, int respondents) {
    QString sql = "COPY Employer (FIO, Gender, Birthday, Status";
    for (int k = 1; k <= 17; ++k)
        sql += QString(", S%1").arg(k);
    sql += ", Balls) FROM STDIN";
    PGresult* start = PQexec(connection, sql.toUtf8().constData());
    const bool copying = PQresultStatus(start) == PGRES_COPY_IN;
    PQclear(start);
    if (!copying)
        throw std::runtime_error(std::string("copy: ") + PQerrorMessage(connection));
    std::mt19937 random(20240501);
    std::uniform_int_distribution<int> score(0, 12);
    QByteArray chunk;
    // Sends what has gathered and empties the buffer. The loop calls it once the buffer passes 1
    // MiB, which bounds memory for large counts; the call after the loop sends the remainder.
    const auto flush = [&] {
        if (PQputCopyData(connection, chunk.constData(), int(chunk.size())) != 1)
            throw std::runtime_error(std::string("copy: ") + PQerrorMessage(connection));
        chunk.clear();
    };
    for (int i = 0; i < respondents; ++i) {
        const TRespondent r = Draw(random);
        // Our names, dates and professions hold no tab, newline or backslash.
        QString line = r.Fio + '\t' + (r.Woman ? "t" : "f") + '\t' +
                       r.Birthday.toString(Qt::ISODate) + '\t' + r.Status;
        int total = 0;
        for (int k = 1; k <= 17; ++k) {
            const int s = score(random);
            total += s;
            line += '\t' + QString::number(s);
        }
        line += '\t' + QString::number(total) + '\n';
        chunk += line.toUtf8();
        if (chunk.size() > (1 << 20))
            flush();
    }
    flush();
    // Ends the stream; whether the server accepted the rows is known only from the result fetched
    // next. A COPY that fails adds no rows.
    if (PQputCopyEnd(connection, nullptr) != 1)
        throw std::runtime_error(std::string("copy: ") + PQerrorMessage(connection));
    PGresult* end = PQgetResult(connection);
    const bool done = PQresultStatus(end) == PGRES_COMMAND_OK;
    PQclear(end);
    // Results must be read until null before the connection can take another command, such as the
    // VACUUM that follows in BenchPgDatabase.
    while (PGresult* rest = PQgetResult(connection))
        PQclear(rest);
    if (!done)
        throw std::runtime_error(std::string("copy: ") + PQerrorMessage(connection));
}

// A database generated on a kept server before the runs of the keys gets them now.
QString PgCurrent(const QString& database) {
    TAliasTarget target;
    target.Driver = "postgresql";
    target.ConnectionString = WithDatabase(database);
    auto connection = OpenDriverConnection(target);
    if (!connection->HasTable("EmployerKeyRuns"))
        UpgradeSchema(*connection);
    return target.ConnectionString;
}

// For 1000 respondents this gives testing_bench_1000 or testing_bench_1000_gaps. Keep it to lower
// case, digits and underscores: the statements use the name unquoted, and PostgreSQL folds that to
// lower case while PgDatabaseExists compares exactly.
QString PgName(int respondents, bool gaps) {
    return QString("testing_bench_%1%2").arg(respondents).arg(gaps ? "_gaps" : "");
}

} // namespace

QString BenchPgServer() {
    return qEnvironmentVariable("TESTING_BENCH_PG").trimmed();
}

QString BenchPgDatabase(int respondents) {
    const QString name = PgName(respondents, false), partial = name + "_partial";
    TPgConnection server = PgConnect(BenchPgServer());
    if (PgDatabaseExists(server.get(), name))
        return PgCurrent(name);
    // A partial database left by an interrupted run is dropped, so the build starts from nothing.
    PgRun(server.get(), "DROP DATABASE IF EXISTS " + partial);
    // template0 is the template that allows an encoding other than the one the server's default
    // template has.
    PgRun(server.get(), "CREATE DATABASE " + partial + " TEMPLATE template0 ENCODING 'UTF8'");
    {
        TAliasTarget target;
        target.Driver = "postgresql";
        target.ConnectionString = WithDatabase(partial);
        auto connection = OpenDriverConnection(target);
        CreateSchema(*connection);
        const TContentLoad content = LoadContent(SampleContentFolder());
        if (!content.Ok())
            throw std::runtime_error("the sample content does not load");
        WriteContent(*connection, content.Content);
    }
    {
        TPgConnection connection = PgConnect(WithDatabase(partial));
        PgFillEmployer(connection.get(), respondents);
        // The visibility map lets the server answer counts and key lists from the index.
        PgRun(connection.get(), "VACUUM ANALYZE");
    }
    // PostgreSQL will not rename a database with sessions open on it. The blocks above end the
    // connections to the partial one first, and the statement goes through the server connection.
    PgRun(server.get(), "ALTER DATABASE " + partial + " RENAME TO " + name);
    return WithDatabase(name);
}

// Makes sure the source exists and is current, then clones it on the server. A clone that already
// exists is returned as it stands. Cloning needs the source to have no other sessions.
QString BenchPgCopy(int respondents, bool gaps) {
    const QString source = PgName(respondents, gaps), name = source + "_ref";
    if (gaps)
        BenchPgDatabaseWithGaps(respondents);
    else
        BenchPgDatabase(respondents);
    TPgConnection server = PgConnect(BenchPgServer());
    if (!PgDatabaseExists(server.get(), name))
        PgRun(server.get(), "CREATE DATABASE " + name + " TEMPLATE " + source);
    return WithDatabase(name);
}

QString BenchPgDatabaseWithGaps(int respondents) {
    const QString source = PgName(respondents, false);
    const QString name = PgName(respondents, true), partial = name + "_partial";
    BenchPgDatabase(respondents);
    TPgConnection server = PgConnect(BenchPgServer());
    if (PgDatabaseExists(server.get(), name))
        return PgCurrent(name);
    PgRun(server.get(), "DROP DATABASE IF EXISTS " + partial);
    PgRun(server.get(), "CREATE DATABASE " + partial + " TEMPLATE " + source);
    {
        TPgConnection connection = PgConnect(WithDatabase(partial));
        // Leaves regular holes in the keys: with IDs 1 to 100000, the 100 rows 1000, 2000 and so
        // on up to 100000 go.
        PgRun(connection.get(), "DELETE FROM Employer WHERE ID % 1000 = 0");
        PgRun(connection.get(), "VACUUM ANALYZE");
    }
    PgRun(server.get(), "ALTER DATABASE " + partial + " RENAME TO " + name);
    return WithDatabase(name);
}

QString BenchDataFolder() {
    QString folder = qEnvironmentVariable("TESTING_BENCH_DATA");
    if (folder.isEmpty())
        folder = QDir::tempPath() + "/testing-bench";
    QDir().mkpath(folder);
    return folder;
}

// The respondent count alone identifies the file, so a change to the generator shows only in files
// built afterwards.
QString BenchDatabase(int respondents) {
    const QString path = QString("%1/employer-%2.db").arg(BenchDataFolder()).arg(respondents);
    if (QFileInfo::exists(path))
        return Current(path);
    const QString partial = path + ".partial";
    QFile::remove(partial);
    {
        auto connection = CreateSqliteDatabase(partial);
        CreateSchema(*connection);
        const TContentLoad content = LoadContent(SampleContentFolder());
        if (!content.Ok())
            throw std::runtime_error("the sample content does not load");
        WriteContent(*connection, content.Content);
    }
    FillEmployer(partial, respondents);
    QFile::remove(partial + "-wal");
    QFile::remove(partial + "-shm");
    // QFile::rename does not overwrite, so it fails if the final file has appeared in the
    // meantime.
    if (!QFile::rename(partial, path))
        throw std::runtime_error("cannot move the generated database into place");
    return path;
}

// Gives 22 values in the placeholder order of InsertEmployerRowSql: four personal fields, then 18
// zeros for the 17 scores and their total, which is thus consistent. The same seed gives the same
// person.
QVariantList RandomRespondent(unsigned seed) {
    std::mt19937 random(seed);
    const TRespondent r = Draw(random);
    QVariantList values{r.Fio, r.Woman, QDateTime(r.Birthday, QTime(0, 0)), r.Status};
    for (int k = 0; k <= 17; ++k)
        values << 0;
    return values;
}

// Has 4 + 17 + 1 = 22 columns and as many placeholders. ID is left out, so the database assigns
// it. FillEmployer and RandomRespondent depend on this order.
QString InsertEmployerRowSql() {
    QString insert = "INSERT INTO Employer (FIO, Gender, Birthday, Status";
    for (int k = 1; k <= 17; ++k)
        insert += QString(", S%1").arg(k);
    insert += ", Balls) VALUES (?, ?, ?, ?";
    for (int k = 1; k <= 18; ++k)
        insert += ", ?";
    return insert + ")";
}

// Replaces the whole aliases file with a single Test entry; location is a connection string when
// pg is set and a file path otherwise.
void WriteTestAlias(bool pg, const QString& location) {
    QDir().mkpath(ConfigFolder());
    QFile aliases(AliasesFile());
    aliases.open(QIODevice::WriteOnly | QIODevice::Truncate);
    aliases.write((pg ? QString("[Test]\ndriver=postgresql\nconnection=%1\n")
                      : QString("[Test]\ndriver=sqlite\npath=%1\n"))
                      .arg(location)
                      .toUtf8());
}

// Copies the finished file rather than generating again, so the remaining rows match those of
// BenchDatabase, ID for ID.
QString BenchDatabaseWithGaps(int respondents) {
    const QString source = BenchDatabase(respondents);
    QString path = source;
    path.replace(".db", "-gaps.db");
    if (QFileInfo::exists(path))
        return Current(path);
    const QString partial = path + ".partial";
    QFile::remove(partial);
    if (!QFile::copy(source, partial))
        throw std::runtime_error("cannot copy the generated database");
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(QFile::encodeName(partial).constData(), &db, SQLITE_OPEN_READWRITE,
                          nullptr),
          db, "open");
    Check(sqlite3_exec(db, "DELETE FROM Employer WHERE ID % 1000 = 0", nullptr, nullptr, nullptr),
          db, "delete");
    sqlite3_close(db);
    QFile::remove(partial + "-wal");
    QFile::remove(partial + "-shm");
    if (!QFile::rename(partial, path))
        throw std::runtime_error("cannot move the generated database into place");
    return path;
}
