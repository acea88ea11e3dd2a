#include "jobs/Backup.h"

#include "database/Runs.h"
#include "database/Schema.h"
#include "jobs/IntegrityCheck.h"
#include "jobs/PendingFile.h"
#include "jobs/Prepare.h"
#include "jobs/ReadAhead.h"
#include "jobs/Reading.h"
#include "jobs/Shown.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"
#include "platform/data/SqliteDriver.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// The tables a copy holds, in the order they are written: the respondents before the runs
// that point at them. Order: how their rows are read, so that a copy keeps it; null for
// the stored order of the questionnaire tables.
struct TCopiedTable {
    const char* Name;
    const char* Order;
    bool Required; // of the program's own five; the record of runs may be missing
};
const TCopiedTable CopiedTables[] = {
    {"Employer", "ID", true},  {"Runs", "ID", false},    {"Answers", "Run, Question", false},
    {"Table1", nullptr, true}, {"Balls", nullptr, true}, {"Refs", nullptr, true},
    {"Table2", nullptr, true}};

bool SameFile(const QString& a, const QString& b) {
    const QString first = QFileInfo(a).canonicalFilePath();
    return !first.isEmpty() && first == QFileInfo(b).canonicalFilePath();
}

qint64 Total(const TRowCounts& counts) {
    qint64 total = 0;
    for (const auto& [table, rows] : counts)
        total += rows;
    return total;
}

qint64 CountOf(const TRowCounts& counts, const char* table) {
    const auto it = counts.find(QString::fromLatin1(table));
    return it == counts.end() ? 0 : it->second;
}

TRowCounts CountTables(TDriverConnection& connection) {
    TRowCounts counts;
    for (const TCopiedTable& table : CopiedTables) {
        const QString name = QString::fromLatin1(table.Name);
        if (connection.HasTable(name))
            counts[name] = CountRows(connection, name);
    }
    return counts;
}

QString OrderOf(const TCopiedTable& table, const TDriverConnection& connection) {
    return table.Order != nullptr ? QString::fromLatin1(table.Order) : StoredOrder(connection);
}

// A column as it is read for a copy. A moment of PostgreSQL goes into SQLite as the ISO 8601
// text with offset that the program itself writes there.
QString Selected(const TDriverConnection& connection, const TColumnInfo& column) {
    const QString name = connection.QuoteIdentifier(column.Name);
    if (connection.Engine() == QLatin1String("postgresql") &&
        column.DeclaredType.contains(QLatin1String("TIME ZONE"), Qt::CaseInsensitive))
        return QStringLiteral("to_char(%1, 'YYYY-MM-DD\"T\"HH24:MI:SSTZH:TZM')").arg(name);
    return name;
}

// The columns of one table of the copy, each of which the target has. A column the target
// lacks would be lost: that fails, naming it.
std::vector<TColumnInfo> CopiedColumns(TDriverConnection& from, TDriverConnection& to,
                                       const QString& name) {
    if (!to.HasTable(name))
        throw Exception(QStringLiteral("В базе %1 нет таблицы %2, а в %3 она есть: её строки "
                                       "пропали бы. Восстановите копию в новую базу данных.")
                            .arg(to.Description(), name, from.Description()));
    std::vector<TColumnInfo> columns = from.TableColumns(name);
    for (const TColumnInfo& column : columns) {
        if (!to.HasColumn(name, column.Name))
            throw Exception(QStringLiteral("В таблице %1 базы %2 нет столбца %3, который есть в "
                                           "%4: его данные пропали бы.")
                                .arg(name, to.Description(), column.Name, from.Description()));
    }
    return columns;
}

// Copies the rows of one table, in its order, into the same table of another database,
// by the target's writer of rows (a server's COPY). Keys go as they are, so that runs still
// point at their respondents.
void CopyRows(TDriverConnection& from, TDriverConnection& to, const TCopiedTable& table,
              TJobPhase& progress) {
    const QString name = QString::fromLatin1(table.Name);
    QStringList selected, written;
    for (const TColumnInfo& column : CopiedColumns(from, to, name)) {
        selected << Selected(from, column);
        written << column.Name;
    }
    std::unique_ptr<TRowWriter> writer = to.OpenRowWriter(name, written);
    TRowStream rows(from, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                              .arg(selected.join(QStringLiteral(", ")), from.QuoteIdentifier(name),
                                   OrderOf(table, from)));
    QVariantList values;
    while (rows.Next()) {
        values.clear();
        for (int i = 0; i < selected.size(); ++i)
            values << rows.Value(i);
        writer->Add(values);
        progress.Step();
    }
    writer->Finish();
}

// The copy attached to a SQLite target's connection, so that the engine moves the rows from
// one file to the other itself; detached again once the restore's transaction has ended.
// Attached only to read: the target's transaction then takes no write lock on the copy,
// which the check's reading still holds, and commits as the one file it writes.
class TAttachedCopy {
public:
    static constexpr const char* Schema = "restored_copy";

    TAttachedCopy(TDriverConnection& target, const QString& path) : target_(target) {
        QByteArray where = QUrl::toPercentEncoding(path, "/");
        if (!where.startsWith('/'))
            where.prepend('/'); // a drive letter
        // The name is bound, never spliced into the statement.
        target_.Execute(QStringLiteral("ATTACH DATABASE ? AS %1").arg(QLatin1String(Schema)),
                        {QStringLiteral("file:%1?mode=ro").arg(QString::fromLatin1(where))});
    }
    ~TAttachedCopy() {
        try {
            target_.Execute(QStringLiteral("DETACH DATABASE %1").arg(QLatin1String(Schema)));
        } catch (...) {
            // The connection closes after the restore and lets go of the copy with it.
        }
    }
    TAttachedCopy(const TAttachedCopy&) = delete;
    TAttachedCopy& operator=(const TAttachedCopy&) = delete;

private:
    TDriverConnection& target_;
};

// The indexes and triggers of the copied tables of a SQLite target, dropped in the restore's
// transaction before its rows go and made again after: an index built once from all the rows
// is a sort, where one kept up row by row is a page written again and again, and the
// triggers that keep the runs of keys would run for every respondent. Made again by their
// own statements, as they were.
class TPutAside {
public:
    explicit TPutAside(TDriverConnection& target) : target_(target) {
        QStringList tables;
        for (const TCopiedTable& table : CopiedTables)
            tables << QStringLiteral("'%1'").arg(QLatin1String(table.Name));
        auto cursor = target_.OpenCursor(
            QStringLiteral("SELECT type, name, sql FROM main.sqlite_master WHERE type IN "
                           "('index', 'trigger') AND sql IS NOT NULL AND tbl_name IN (%1) "
                           "ORDER BY type, name")
                .arg(tables.join(QStringLiteral(", "))));
        std::vector<std::pair<QString, QString>> dropped; // the kind and the name
        while (cursor->Next()) {
            dropped.emplace_back(cursor->Value(0).toString().toUpper(), cursor->Value(1).toString());
            statements_ << cursor->Value(2).toString();
        }
        cursor.reset();
        for (const auto& [kind, name] : dropped)
            target_.Execute(
                QStringLiteral("DROP %1 main.%2").arg(kind, target_.QuoteIdentifier(name)));
    }
    TPutAside(const TPutAside&) = delete;
    TPutAside& operator=(const TPutAside&) = delete;

    // Within the same transaction: a restore that fails or is cancelled rolls the drops back.
    void Restore() {
        for (const QString& statement : statements_)
            target_.Execute(statement);
    }

private:
    TDriverConnection& target_;
    QStringList statements_;
};

// Copies the rows of one table of the attached copy into the same table of a SQLite target,
// by the engine, in the copy's stored order (for the respondents and runs that of their
// keys, which go as they are). A slice of keys at a time, so that a cancel is heard within
// a fraction of a second. The number of rows written must be the copy's.
void CopyAttachedRows(TDriverConnection& backup, TDriverConnection& to, const TCopiedTable& table,
                      qint64 rows, TJobPhase& progress) {
    const QString name = QString::fromLatin1(table.Name);
    QStringList columns;
    for (const TColumnInfo& column : CopiedColumns(backup, to, name))
        columns << to.QuoteIdentifier(column.Name);
    const QString list = columns.join(QStringLiteral(", "));
    const QString copied =
        QStringLiteral("%1.%2").arg(QLatin1String(TAttachedCopy::Schema), to.QuoteIdentifier(name));
    const QString insert = QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM %3 WHERE "
                                          "rowid BETWEEN ? AND ? ORDER BY rowid")
                               .arg(to.QuoteIdentifier(name), list, copied);
    // The next slice starts at the next row there is: keys far apart cost no empty slices.
    const QString next = QStringLiteral("SELECT min(rowid) FROM %1 WHERE rowid >= ?").arg(copied);
    const qint64 slice = 50000;
    qint64 written = 0;
    QVariant from = std::numeric_limits<qint64>::min();
    for (;;) {
        auto cursor = to.OpenCursor(next, {from});
        from = cursor->Next() ? cursor->Value(0) : QVariant();
        cursor.reset();
        if (!from.isValid())
            break;
        const qint64 largest = std::numeric_limits<qint64>::max();
        const qint64 start = from.toLongLong();
        const qint64 end = start > largest - (slice - 1) ? largest : start + slice - 1;
        const int done = to.Execute(insert, {start, end});
        written += done;
        progress.Step(done);
        if (end == largest)
            break;
        from = end + 1;
    }
    if (written != rows)
        throw Exception(QStringLiteral("Из таблицы %1 копии прочитано %2 строк, а при проверке "
                                       "их было %3: копия изменилась во время восстановления.")
                            .arg(name)
                            .arg(written)
                            .arg(rows));
}

void SetJournalMode(TDriverConnection& file, const char* mode) {
    auto cursor = file.OpenCursor(QStringLiteral("PRAGMA main.journal_mode=%1").arg(QLatin1String(mode)));
    cursor->Next();
}

// A backup is one file: its journal goes back into it.
void SingleFile(TDriverConnection& copy) {
    SetJournalMode(copy, "DELETE");
}

// The checks of a backup's copy: its pages where they were copied from, when they were,
// and what a restore checks of a copy.
struct TCopyCheck {
    std::optional<TPagesCheck> Pages;
    std::optional<TIntegrityCheck> Rows;
};

// The copy just written, read back: the integrity check a restore makes of it, and the rows
// of every table against the source's.
void Verify(TCopyCheck& check, const QString& temporary, const TRowCounts& source,
            const QString& shown, TJobProgress& progress) {
    const auto refuseDamaged = [&] {
        // A cancel is heard while the check goes on.
        const auto heard = [&progress] { progress.CheckCancelled(); };
        TIntegrityCheck::TVerdict verdict = check.Rows->Verdict(heard);
        if (check.Pages)
            verdict.Faults = check.Pages->Verdict(heard).Faults + verdict.Faults;
        if (!verdict.Readable || !verdict.Faults.isEmpty())
            throw Exception(
                QStringLiteral("Копия %1 не прошла проверку (%2); она не сохранена.")
                    .arg(shown, verdict.Readable
                                    ? verdict.Faults.join(QStringLiteral("; "))
                                    : QStringLiteral("она не читается как база данных")));
    };
    // The rows of every table counted while the copy is checked; a count that fails on a
    // damaged copy is said as the check finds the damage.
    TRowCounts copied;
    try {
        std::unique_ptr<TDriverConnection> copy = OpenSqliteConnection(temporary, false, true);
        for (const auto& [table, rows] : source)
            copied[table] = CountRows(*copy, table);
    } catch (const EDatabaseError&) {
        refuseDamaged();
        throw;
    }
    refuseDamaged();
    for (const auto& [table, rows] : source) {
        if (copied[table] != rows)
            throw Exception(QStringLiteral("В копии %1 таблица %2 содержит %3 строк, а в базе их "
                                           "%4; копия не сохранена.")
                                .arg(shown, table)
                                .arg(copied[table])
                                .arg(rows));
    }
}

struct TSqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using TSqliteFile = std::unique_ptr<sqlite3, TSqliteClose>;

struct TBackupFinish {
    void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
};

// What a failure to write the copy begins with, whichever engine it is read from.
QString WritingCopy(const QString& shown) {
    return QStringLiteral("Не удалось записать копию %1").arg(shown);
}

// What failed, with the reason in the system's words where the system gave one: a full
// disk is "No space left on device", as for every other file the tool writes. The backup's
// own calls leave SQLite's message of the handle unset ("not an error"): then the code's.
[[noreturn]] void SqliteFail(sqlite3* db, const QString& what, int rc = SQLITE_OK) {
    const int system = sqlite3_system_errno(db);
    const int primary = (rc != SQLITE_OK ? rc : sqlite3_errcode(db)) & 0xff;
    QString reason;
    if (primary == SQLITE_FULL)
        reason = QString::fromLocal8Bit(std::strerror(system != 0 ? system : ENOSPC));
    else if (primary == SQLITE_IOERR && system != 0)
        reason = QString::fromLocal8Bit(std::strerror(system));
    else if (rc != SQLITE_OK && sqlite3_errcode(db) == SQLITE_OK)
        reason = QString::fromUtf8(sqlite3_errstr(rc));
    else
        reason = QString::fromUtf8(sqlite3_errmsg(db));
    throw Exception(QStringLiteral("%1: %2.").arg(what, reason));
}

TSqliteFile OpenFile(const QString& path, int flags, const char* vfs = nullptr) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                   flags | SQLITE_OPEN_NOMUTEX, vfs);
    TSqliteFile db(raw);
    if (rc != SQLITE_OK)
        SqliteFail(db.get(), QStringLiteral("Не удалось открыть %1").arg(Shown(path)));
    // A workstation that is storing a result holds the file for milliseconds.
    sqlite3_busy_timeout(db.get(), 10000);
    return db;
}

void Run(sqlite3* db, const char* sql, const QString& what) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        SqliteFail(db, what, rc);
}

// A copy that SQLite cannot read at all. The data layer's words would be about the alias's
// own database and what to do with it.
Exception Unreadable(const QString& shown) {
    return Exception(QStringLiteral("Копия %1 повреждена: её не удаётся прочитать как базу "
                                    "данных. База данных не изменена; возьмите другую копию "
                                    "или сделайте новую командой testing-db backup.")
                         .arg(shown));
}

// Waits for the check of a copy being restored, hearing a cancel where progress is given,
// and refuses a damaged copy; nothing of the target has changed.
void RefuseDamaged(TIntegrityCheck& integrity, const QString& shown,
                   TJobProgress* progress = nullptr) {
    const TIntegrityCheck::TVerdict& verdict = integrity.Verdict(
        progress != nullptr ? std::function<void()>([progress] { progress->CheckCancelled(); })
                            : std::function<void()>());
    if (!verdict.Faults.isEmpty())
        throw Exception(QStringLiteral("Копия %1 повреждена (%2); база данных не изменена.")
                            .arg(shown, verdict.Faults.join(QStringLiteral("; "))));
    if (!verdict.Readable)
        throw Unreadable(shown);
}

// Whether a database and its copy together would fill more than half the memory: then the
// copy is kept out of the system's cache, where it would push out the database's pages that
// the check beside the copying reads. A smaller copy is kept there: its check reads it back.
bool CopyCrowdsTheCache(const QString& path) {
    const double pages = double(::sysconf(_SC_PHYS_PAGES));
    const double pageSize = double(::sysconf(_SC_PAGE_SIZE));
    return pages > 0 && pageSize > 0 && 2.0 * double(QFileInfo(path).size()) > pages * pageSize / 2;
}

// SQLite's online backup, page by page, inside one read transaction of the source: in WAL
// mode it blocks no workstation, and every page comes from the same moment.
TRowCounts BackupFile(const QString& path, const QString& temporary, const QString& shown,
                      TJobProgress& progress, TCopyCheck& check) {
    // Opened as a connection that only looks is (see OpenDriverConnectionToRead): able to
    // remove, as the last one to close, the WAL files that reading made.
    const QString reading = QStringLiteral("Не удалось прочитать базу данных %1").arg(Shown(path));
    const auto openToRead = [&](const char* vfs) {
        TSqliteFile db = OpenFile(path, SQLITE_OPEN_READWRITE, vfs);
        Run(db.get(), "PRAGMA query_only = ON", reading);
        return db;
    };
    TSqliteFile source = openToRead(nullptr);
    // The check reads the whole file tree by tree, the copy page after page.
    TSqliteFile pages = openToRead(ReadAheadVfs());
    {
        // The pages are checked, beside the copying, in a read transaction of their own that
        // sees the same moment as the copy's: begun while this connection holds the write
        // lock, so that no workstation commits between the two. Where the lock cannot be had,
        // the copy's own check reads its pages once it is written.
        TSqliteFile writer = OpenFile(path, SQLITE_OPEN_READWRITE);
        // Not long: a workstation storing a result holds the lock for milliseconds.
        sqlite3_busy_timeout(writer.get(), 1000);
        const bool locked =
            sqlite3_exec(writer.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        Run(source.get(), "BEGIN; SELECT count(*) FROM sqlite_master", reading);
        if (locked) {
            Run(pages.get(), "BEGIN; SELECT count(*) FROM sqlite_master", reading);
            check.Pages.emplace(pages.release());
        }
        sqlite3_exec(writer.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    pages.reset();
    TSqliteFile copy = OpenFile(temporary, SQLITE_OPEN_READWRITE);
    const QString writing = WritingCopy(shown);
    // The copy goes on disk once, whole, before it takes its name (TPendingFile): SQLite's
    // own syncs while it is written would only wait for the disk in between.
    Run(copy.get(), "PRAGMA synchronous=OFF", writing);
    {
        std::unique_ptr<sqlite3_backup, TBackupFinish> backup(
            sqlite3_backup_init(copy.get(), "main", source.get(), "main"));
        if (!backup)
            SqliteFail(copy.get(), writing);
        TJobPhase phase(progress, QStringLiteral("Копия (страниц)"), 0);
        for (;;) {
            const int rc = sqlite3_backup_step(backup.get(), 1024);
            phase.SetTotal(sqlite3_backup_pagecount(backup.get()));
            phase.Step(1024);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
                SqliteFail(copy.get(), writing, rc);
        }
        const int finished = sqlite3_backup_finish(backup.release());
        if (finished != SQLITE_OK)
            SqliteFail(copy.get(), writing, finished);
    }
    Run(copy.get(), "PRAGMA journal_mode=DELETE", writing);
    copy.reset();
    // The copy is checked while the source's rows are counted.
    check.Rows.emplace(temporary, TIntegrityCheck::SliceRows,
                       check.Pages ? TIntegrityCheck::TPages::CheckedAtTheSource
                                   : TIntegrityCheck::TPages::Checked);
    // Counted inside the read transaction, so that they are the copy's own.
    TRowCounts counts;
    for (const TCopiedTable& table : CopiedTables) {
        sqlite3_stmt* raw = nullptr;
        const QByteArray sql =
            QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QLatin1String(table.Name)).toUtf8();
        if (sqlite3_prepare_v2(source.get(), sql.constData(), -1, &raw, nullptr) != SQLITE_OK)
            continue; // no such table
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
        if (sqlite3_step(statement.get()) != SQLITE_ROW)
            SqliteFail(source.get(), reading);
        counts[QString::fromLatin1(table.Name)] = sqlite3_column_int64(statement.get(), 0);
    }
    Run(source.get(), "COMMIT", reading);
    return counts;
}

// A server's tables in one REPEATABLE READ snapshot, into a new SQLite file of the
// program's schema. The disk filling up is said of the user's file, as for a copy of a file,
// not of the hidden one it is written under.
TRowCounts BackupServer(TDriverConnection& source, const QString& temporary, const QString& shown,
                        TJobProgress& progress) {
    TReadSnapshot snapshot(source);
    const TRowCounts counts = CountTables(source);
    try {
        std::unique_ptr<TDriverConnection> copy = OpenSqliteConnection(temporary, false);
        CreateSchema(*copy);
        {
            TJobPhase phase(progress, QStringLiteral("Копия"), Total(counts));
            TTransaction transaction(*copy);
            for (const TCopiedTable& table : CopiedTables) {
                if (counts.count(QString::fromLatin1(table.Name)) != 0)
                    CopyRows(source, *copy, table, phase);
            }
            progress.CheckCancelled();
            transaction.Commit();
        }
        SingleFile(*copy);
    } catch (const EDiskFull& full) {
        throw Exception(QStringLiteral("%1: %2.").arg(
            WritingCopy(shown), QString::fromLocal8Bit(std::strerror(full.SystemError()))));
    }
    return counts;
}

// A file that is no SQLite database at all is said as such before SQLite reads it.
bool IsSqliteFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16);
}

// Checks a backup before anything of the target is touched: a database, undamaged, of the
// program's schema, with values the program can read, as check finds them (a server would
// refuse them half-way, a file would take them). The target's tables are of the program's
// schema, so the widths the check knows are the target's. Returns its rows per table.
TRowCounts CheckBackup(TDriverConnection& backup, const QString& shown, TJobProgress& progress) {
    QStringList problems;
    for (const TContentProblem& problem : CheckStructure(backup))
        problems << problem.ToString();
    for (const auto& [table, columns] : RunTables()) {
        const bool present = backup.HasTable(table);
        for (const QString& column : columns) {
            if (present && !backup.HasColumn(table, column))
                problems << QStringLiteral("в таблице %1 нет столбца %2").arg(table, column);
        }
    }
    if (!problems.isEmpty())
        throw Exception(QStringLiteral("%1 — не копия базы данных программы тестирования или копия "
                                       "другого строения; база данных не изменена:\n%2")
                            .arg(shown, problems.join('\n')));
    const TContentProblems values =
        CheckDatabase(backup, [&progress](int, int) { progress.CheckCancelled(); });
    if (HasErrors(values)) {
        for (const TContentProblem& problem : values)
            problems << problem.ToString();
        throw Exception(QStringLiteral("%1\nКопия %2 не восстановлена: программа не прочтёт того, "
                                       "что названо выше. База данных не изменена.")
                            .arg(problems.join('\n'), shown));
    }
    return CountTables(backup);
}

// After rows are written with their keys, a server's counters continue past the largest.
void ResetCounters(TDriverConnection& target) {
    for (const char* table : {"Employer", "Runs"}) {
        const QString name = QString::fromLatin1(table);
        if (!target.HasTable(name))
            continue;
        const QString quoted = target.QuoteIdentifier(name);
        target
            .OpenCursor(QStringLiteral("SELECT setval(pg_get_serial_sequence(?, 'id'), "
                                       "coalesce(max(id), 0) + 1, false) FROM %1")
                            .arg(quoted),
                        {name.toLower()})
            ->Next();
    }
}

// Empties the tables of the copy in the target, in the transaction that refills them.
void ClearTables(TDriverConnection& target) {
    QStringList present;
    for (const TCopiedTable& table : CopiedTables) {
        if (target.HasTable(QString::fromLatin1(table.Name)))
            present << target.QuoteIdentifier(QString::fromLatin1(table.Name));
    }
    if (target.Engine() == QLatin1String("postgresql")) {
        // A truncated table takes new rows in the order they come: the questionnaire keeps
        // the order of the copy.
        target.Execute(QStringLiteral("TRUNCATE %1").arg(present.join(QStringLiteral(", "))));
        return;
    }
    // Runs and answers before the respondents they point at.
    for (const QString& table : present)
        target.Execute(QStringLiteral("DELETE FROM %1").arg(table));
}

// A database file that restore makes is removed again when the restore fails.
class TNewDatabaseFile {
public:
    explicit TNewDatabaseFile(QString path) : path_(std::move(path)) {}
    ~TNewDatabaseFile() {
        if (path_.isEmpty())
            return;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(path_ + QLatin1String(suffix));
    }
    TNewDatabaseFile(const TNewDatabaseFile&) = delete;
    TNewDatabaseFile& operator=(const TNewDatabaseFile&) = delete;
    void Keep() { path_.clear(); }

private:
    QString path_;
};

} // namespace

QString DescribeContents(const TRowCounts& counts, TCountStyle style) {
    const QLocale russian(QLocale::Russian);
    const auto count = [&](const char* table) {
        const qint64 rows = CountOf(counts, table);
        return style == TCountStyle::Grouped ? russian.toString(rows) : QString::number(rows);
    };
    return QStringLiteral("испытуемых %1, тестирований %2, ответов %3, вопросов %4, строк очков "
                          "%5, заключений %6, описаний шкал %7")
        .arg(count("Employer"), count("Runs"), count("Answers"), count("Table1"), count("Balls"),
             count("Refs"), count("Table2"));
}

TBackupResult BackupDatabase(const TBackupOptions& options, TJobProgress& progress) {
    const TAliasTarget target = ResolveAlias(options.Alias);
    const bool file = target.Driver == QLatin1String("sqlite");
    if (file && SameFile(target.Path, options.File))
        throw Exception(QStringLiteral("Копия не может заменить саму базу данных %1: укажите "
                                       "другой файл.")
                            .arg(Shown(target.Path)));
    TPendingFile copy(options.File, options.Force);
    TBackupResult result;
    result.Where = Where(target);
    result.Path = Shown(copy.Path());
    if (!copy.LeftoversRemoved().isEmpty())
        result.Notices << copy.LeftoversRemoved();
    TCopyCheck check; // begun as the copy is made
    if (file) {
        // The missing file, or one that is no database, is said as the program says it.
        OpenDriverConnectionToRead(target).reset();
        // The pages of the database, read by the check beside the copying, stay in the cache.
        if (CopyCrowdsTheCache(target.Path))
            copy.KeepOutOfCache();
        result.Copied = BackupFile(target.Path, copy.TemporaryPath(), result.Path, progress, check);
    } else {
        std::unique_ptr<TDriverConnection> source = OpenDriverConnection(target);
        result.Copied = BackupServer(*source, copy.TemporaryPath(), result.Path, progress);
        check.Rows.emplace(copy.TemporaryPath());
    }
    progress.CheckCancelled();
    // The disk takes the copy while it is checked.
    copy.StartFlush();
    Verify(check, copy.TemporaryPath(), result.Copied, result.Path, progress);
    progress.CheckCancelled();
    copy.Commit();
    return result;
}

TRestoreResult RestoreDatabase(const TRestoreOptions& options, TJobProgress& progress) {
    const QString path = QFileInfo(options.File).absoluteFilePath();
    const QString shown = Shown(path);
    if (!QFileInfo(path).isFile())
        throw Exception(QStringLiteral("Нет файла копии %1.").arg(shown));
    if (!IsSqliteFile(path))
        throw Exception(QStringLiteral("Файл %1 не является копией базы данных (это не файл "
                                       "SQLite); база данных не изменена.")
                            .arg(shown));
    TIntegrityCheck integrity(path);
    std::unique_ptr<TDriverConnection> backup;
    std::optional<TReadSnapshot> backupSnapshot;
    TRestorePlan plan;
    try {
        backup = OpenSqliteConnection(path, false, true);
        backupSnapshot.emplace(*backup);
        plan.Copied = CheckBackup(*backup, shown, progress);
    } catch (const ECancelled&) {
        throw;
    } catch (const EDatabaseError&) {
        RefuseDamaged(integrity, shown); // damage, said as the integrity check finds it
        throw Unreadable(shown);
    } catch (const Exception&) {
        RefuseDamaged(integrity, shown); // a damaged copy can look like another one
        throw;
    }

    const TAliasTarget target = ResolveAlias(options.Alias);
    plan.Where = Where(target);
    const bool file = target.Driver == QLatin1String("sqlite");
    if (file && SameFile(target.Path, path))
        throw Exception(QStringLiteral("Копия %1 и есть база данных псевдонима «%2»: "
                                       "восстанавливать нечего.")
                            .arg(shown, target.Alias));
    // Before the connection, so that a file made here is removed after it is closed.
    std::optional<TNewDatabaseFile> made;
    std::unique_ptr<TDriverConnection> connection;
    if (file && !QFileInfo::exists(target.Path)) {
        connection = CreateSqliteDatabase(target.Path);
        made.emplace(target.Path);
    } else {
        connection = OpenDriverConnection(target);
    }

    bool schema = false; // none of the program's tables there yet: restore makes them
    for (const TCopiedTable& table : CopiedTables)
        schema =
            schema || (table.Required && connection->HasTable(QString::fromLatin1(table.Name)));
    plan.NewSchema = !schema;
    if (schema) {
        const TContentProblems problems = CheckStructure(*connection);
        if (!problems.empty())
            RefuseStructure(target, problems);
    }
    if (!plan.NewSchema)
        plan.Present = CountTables(*connection);
    const qint64 respondents = CountOf(plan.Present, "Employer");
    if (respondents > 0 && !options.Force)
        throw Exception(
            QStringLiteral("В базе %1 уже есть записи испытуемых (%2). restore "
                           "заменил бы всё её содержимое содержимым копии (%3), "
                           "записи не объединяются. Чтобы заменить, повторите с "
                           "--force. База данных не изменена.")
                .arg(plan.Where, DescribeContents(plan.Present), DescribeContents(plan.Copied)));
    if (options.BeforeChanging)
        options.BeforeChanging(plan);

    // A file gets the rows from the copy by the engine. A file restore makes has no
    // workstation on it yet: its rows go in under a rollback journal, which holds only the
    // few pages there were, where the write-ahead log would take every page and then give
    // it to the file a second time.
    std::optional<TAttachedCopy> attached;
    if (file) {
        attached.emplace(*connection, path);
        if (made)
            SetJournalMode(*connection, "DELETE");
    }
    {
        TJobPhase phase(progress, QStringLiteral("Восстановление"), Total(plan.Copied));
        TTransaction transaction(*connection);
        try {
            if (plan.NewSchema)
                connection->ExecuteScript(SchemaSql(connection->Engine()));
            std::optional<TPutAside> aside;
            if (file)
                aside.emplace(*connection);
            if (!plan.NewSchema) {
                // The copy's runs need the tables that upgrade adds to an older database.
                if (plan.Copied.count(QStringLiteral("Runs")) != 0 &&
                    !connection->HasTable(QStringLiteral("Runs")) &&
                    !connection->HasTable(QStringLiteral("Answers")))
                    connection->ExecuteScript(RunTablesSql(connection->Engine()));
                // And the copy's seconds of each answer the column upgrade adds to an older
                // Answers.
                if (connection->HasTable(QStringLiteral("Answers")) && HasAnswerSeconds(*backup) &&
                    !HasAnswerSeconds(*connection))
                    connection->Execute(AddAnswerSecondsSql(connection->Engine()));
                ClearTables(*connection);
            }
            for (const TCopiedTable& table : CopiedTables) {
                const auto copied = plan.Copied.find(QString::fromLatin1(table.Name));
                if (copied == plan.Copied.end())
                    continue;
                if (file)
                    CopyAttachedRows(*backup, *connection, table, copied->second, phase);
                else
                    CopyRows(*backup, *connection, table, phase);
            }
            if (aside) {
                aside->Restore();
                if (connection->HasTable(QStringLiteral("EmployerKeyRuns")))
                    FillKeyRuns(*connection);
                FillNameIndex(*connection);
            }
            if (connection->Engine() == QLatin1String("postgresql"))
                ResetCounters(*connection);
            // Nothing is committed before the copy is known to be whole.
            RefuseDamaged(integrity, shown, &progress);
        } catch (const ECancelled&) {
            throw;
        } catch (const EDatabaseError& error) {
            // A damaged copy can fail to be read while its rows are copied.
            RefuseDamaged(integrity, shown);
            // Before the commit nothing of the restore is kept: a lost server drops the open
            // transaction, a file rolls it back. A failed commit itself is said as it is.
            throw EDatabaseError(QStringLiteral("Восстановление базы %1 из копии %2 не выполнено, "
                                                "база данных не изменена: %3")
                                     .arg(connection->Description(), shown, error.Message()),
                                 error.Sql());
        } catch (const Exception&) {
            // Rows of a damaged copy that differ from its counts are said as the damage.
            RefuseDamaged(integrity, shown);
            throw;
        }
        progress.CheckCancelled();
        transaction.Commit();
    }
    if (made) {
        SetJournalMode(*connection, "WAL");
        made->Keep();
    }
    TRestoreResult result;
    result.Where = plan.Where;
    result.Path = shown;
    result.Copied = plan.Copied;
    return result;
}
