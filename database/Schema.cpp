#include "database/Schema.h"

#include "database/Find.h"
#include "database/Runs.h"
#include "database/TestDatabase.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace {

// The engine is passed apart from the name so that the message names the driver even when the file
// is a part such as "sqlite-runs". An engine without a script ends here with an exception, so
// callers never run an empty script.
QString SchemaFile(const QString& name, const QString& engine) {
    QFile file(QStringLiteral(":/database/schema/%1.sql").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Нет схемы базы данных для драйвера «%1».").arg(engine));
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString SchemaSql(const QString& engine) {
    return SchemaFile(engine, engine) + QStringLiteral("\n") + RunTablesSql(engine) +
           QStringLiteral("\n") + KeyRunsSql(engine) + QStringLiteral("\n") + KeyLogSql(engine) +
           QStringLiteral("\n") + NameIndexSql(engine) + QStringLiteral("\n") + CountersSql(engine);
}

QString CountersSql(const QString& engine) {
    if (engine != QLatin1String("postgresql"))
        return QString();
    return SchemaFile(engine + QStringLiteral("-counters"), engine);
}

namespace {

// PostgreSQL: each name folded once, when it is written, by the expression the search used
// to fold every name at each search (ICU's when the server has it), into a table whose key's
// index carries the folded name: a search reads that index alone, in the keys' order.
QString PostgresNameIndexSql() {
    const QString function =
        QStringLiteral("        CREATE FUNCTION EmployerNameFolded(name TEXT) RETURNS TEXT\n"
                       "        LANGUAGE sql IMMUTABLE AS $f$SELECT %1$f$;\n");
    const QString name = QStringLiteral("coalesce(name, '')");
    return QStringLiteral(
               "-- The respondents' names folded (small letters, «ё» as «е»), for finding a\n"
               "-- respondent by any part of the name; kept by the triggers below. A database\n"
               "-- made before it finds name by name; testing-db upgrade adds and fills it. The\n"
               "-- workstations' role needs\n"
               "--   GRANT SELECT ON EmployerNames TO testing;\n"
               "-- and finds name by name without it.\n"
               "CREATE TABLE EmployerNames (\n"
               "    ID INTEGER,\n"
               "    Folded TEXT NOT NULL,\n"
               "    PRIMARY KEY (ID) INCLUDE (Folded)\n"
               ");\n"
               "DO $$\nBEGIN\n"
               "    IF EXISTS (SELECT FROM pg_collation WHERE collname = 'und-x-icu') THEN\n%1"
               "    ELSE\n%2"
               "    END IF;\nEND $$;\n"
               "CREATE FUNCTION EmployerNamesFollow() RETURNS trigger\n"
               "LANGUAGE plpgsql SECURITY DEFINER SET search_path FROM CURRENT AS $$\n"
               "BEGIN\n"
               "    IF TG_OP = 'TRUNCATE' THEN\n"
               "        DELETE FROM EmployerNames;\n"
               "        RETURN NULL;\n"
               "    END IF;\n"
               "    IF TG_OP <> 'INSERT' THEN\n"
               "        DELETE FROM EmployerNames WHERE ID = OLD.ID;\n"
               "    END IF;\n"
               "    IF TG_OP <> 'DELETE' THEN\n"
               "        INSERT INTO EmployerNames (ID, Folded)\n"
               "        VALUES (NEW.ID, EmployerNameFolded(NEW.FIO))\n"
               "        ON CONFLICT (ID) DO UPDATE SET Folded = EXCLUDED.Folded;\n"
               "    END IF;\n"
               "    RETURN NULL;\n"
               "END $$;\n"
               "CREATE TRIGGER EmployerNamesFollow AFTER INSERT OR DELETE OR UPDATE OF ID, FIO\n"
               "    ON Employer FOR EACH ROW EXECUTE FUNCTION EmployerNamesFollow();\n"
               "CREATE TRIGGER EmployerNamesEmptied AFTER TRUNCATE ON Employer\n"
               "    FOR EACH STATEMENT EXECUTE FUNCTION EmployerNamesFollow();\n")
        .arg(function.arg(PostgresFoldedSql(name, true)),
             function.arg(PostgresFoldedSql(name, false)));
}

} // namespace

QString NameIndexSql(const QString& engine) {
    if (engine == QLatin1String("postgresql"))
        return PostgresNameIndexSql();
    if (engine != QLatin1String("sqlite"))
        return QString();
    // A row of the key first goes, so that another trigger's change to the same new row, kept
    // before this one, leaves one row and no conflict.
    const QString add =
        QStringLiteral("    DELETE FROM EmployerNames WHERE rowid = NEW.ID;\n"
                       "    INSERT INTO EmployerNames (rowid, Folded) SELECT NEW.ID, "
                       "f FROM (%1);\n")
            .arg(SqliteFoldSelect(QStringLiteral("NEW.FIO")));
    return QStringLiteral(
               "-- The respondents' names folded (small letters, «ё» as «е») as trigrams, for "
               "finding\n-- a respondent by any part of the name; kept by the triggers below.\n"
               "CREATE VIRTUAL TABLE EmployerNames USING fts5(Folded, tokenize = 'trigram "
               "case_sensitive 1');\n"
               "CREATE TRIGGER EmployerNamesInsert AFTER INSERT ON Employer BEGIN\n%1END;\n"
               "CREATE TRIGGER EmployerNamesDelete AFTER DELETE ON Employer BEGIN\n"
               "    DELETE FROM EmployerNames WHERE rowid = OLD.ID;\nEND;\n"
               "CREATE TRIGGER EmployerNamesUpdate AFTER UPDATE OF ID, FIO ON Employer BEGIN\n"
               "    DELETE FROM EmployerNames WHERE rowid = OLD.ID;\n%1END;\n")
        .arg(add);
}

void FillNameIndex(TDriverConnection& connection) {
    if (!connection.HasTable(QStringLiteral("EmployerNames")))
        return;
    connection.Execute(QStringLiteral("DELETE FROM EmployerNames"));
    if (connection.Engine() == QLatin1String("postgresql")) {
        connection.Execute(QStringLiteral("INSERT INTO EmployerNames (ID, Folded) "
                                          "SELECT ID, EmployerNameFolded(FIO) FROM Employer"));
        return;
    }
    connection.Execute(
        QStringLiteral("INSERT INTO EmployerNames (rowid, Folded) SELECT ID, f FROM (%1)")
            .arg(SqliteFoldSelect(QStringLiteral("FIO"),
                                  QStringLiteral("SELECT ID, FIO FROM "
                                                 "Employer"),
                                  QStringLiteral("ID"))));
}

QString RunTablesSql(const QString& engine) {
    return SchemaFile(engine + QStringLiteral("-runs"), engine);
}

QString KeyRunsSql(const QString& engine) {
    return SchemaFile(engine + QStringLiteral("-keyruns"), engine);
}

QString KeyLogSql(const QString& engine) {
    return SchemaFile(engine + QStringLiteral("-keylog"), engine);
}

// The column as the schema files declare it.
QString AddAnswerSecondsSql(const QString& engine) {
    return QStringLiteral("ALTER TABLE Answers ADD COLUMN Seconds %1 CHECK (Seconds >= 0)")
        .arg(engine == QLatin1String("postgresql") ? QStringLiteral("DOUBLE PRECISION")
                                                   : QStringLiteral("REAL"));
}

namespace {

const QString KeyRunsTable = QStringLiteral("EmployerKeyRuns");
const QString KeyLogTable = QStringLiteral("EmployerKeyLog");

// The key of the server's advisory lock that upgrades take in turn ("TSTUPGRD" in ASCII).
const char* const UpgradeLock = "6076293047648735812";

using TKeyRuns = std::vector<std::pair<qint64, qint64>>; // first and last key of each run

// The order by FirstKey is a precondition of the comparison in KeyRunsDisagreeing, which walks two
// sorted lists; pairs compare by first key, then by last.
TKeyRuns KeptKeyRuns(TDriverConnection& connection) {
    TKeyRuns runs;
    auto cursor = connection.OpenCursor(
        QStringLiteral("SELECT FirstKey, LastKey FROM EmployerKeyRuns ORDER BY FirstKey"));
    while (cursor->Next())
        runs.emplace_back(cursor->Value(0).toLongLong(), cursor->Value(1).toLongLong());
    return runs;
}

// The keys are read in order (on SQLite from the index that holds only them) and put into
// runs here: 0.25 s at a million keys, where numbering and grouping them in SQL took 1.6 s.
TKeyRuns RunsOfTheKeys(TDriverConnection& connection) {
    TKeyRuns runs;
    auto cursor = connection.OpenCursor(QStringLiteral("SELECT ID FROM Employer ORDER BY ID"));
    while (cursor->Next()) {
        const qint64 key = cursor->Value(0).toLongLong();
        // A key one above the last run's end extends that run; another key opens a run of its own.
        // Keys 1, 2, 3, 7, 8 give (1, 3) and (7, 8). An empty table gives no runs, which matches
        // an empty EmployerKeyRuns.
        if (!runs.empty() && runs.back().second + 1 == key)
            runs.back().second = key;
        else
            runs.emplace_back(key, key);
    }
    return runs;
}

// The runs kept that are not runs of the keys, and the runs of the keys that are not kept.
qint64 KeyRunsDisagreeing(TDriverConnection& connection) {
    // Runs are compared whole, so one changed run counts on both sides: kept (1, 5) against keys
    // (1, 4) gives 2, and against (1, 3), (5, 5) gives 3. Zero means full agreement; a larger
    // number is not a count of keys.
    const TKeyRuns kept = KeptKeyRuns(connection), keys = RunsOfTheKeys(connection);
    TKeyRuns differing;
    std::set_symmetric_difference(kept.begin(), kept.end(), keys.begin(), keys.end(),
                                  std::back_inserter(differing));
    return static_cast<qint64>(differing.size());
}

} // namespace

// The runs of the keys there, a run being the keys whose distance from their place in key
// order is the same. On a server the runs' lock comes first: every transaction that wrote
// Employer before it has ended, and none writes it until this one ends. The log of the keys'
// changes, where there is one, starts afresh with a row without a key: it tells a workstation
// whose keys came from before to read the runs again.
void FillKeyRuns(TDriverConnection& connection) {
    if (connection.Engine() == QLatin1String("postgresql"))
        connection.Execute(
            QStringLiteral("LOCK TABLE EmployerKeyRuns IN SHARE ROW EXCLUSIVE MODE"));
    connection.Execute(QStringLiteral("DELETE FROM EmployerKeyRuns"));
    connection.Execute(QStringLiteral(
        "INSERT INTO EmployerKeyRuns (FirstKey, LastKey) SELECT min(ID), max(ID) FROM (SELECT ID, "
        "ID - row_number() OVER (ORDER BY ID) AS Run FROM Employer) keys GROUP BY Run"));
    if (connection.HasTable(KeyLogTable))
        connection.Execute(
            QStringLiteral("INSERT INTO EmployerKeyLog (ID, Added) VALUES (NULL, NULL)"));
}

// Meant for an empty database: nothing here looks for tables already there. Commit is reached only
// when the whole script has run, so a statement that throws leaves the transaction uncommitted.
void CreateSchema(TDriverConnection& connection) {
    TTransaction transaction(connection);
    connection.ExecuteScript(SchemaSql(connection.Engine()));
    transaction.Commit();
}

// How long an upgrade waits for the write lock of a SQLite file: another upgrade holds it while
// it fills the tables it adds, which takes minutes at millions of respondents, where the busy
// timeout is made for a workstation's few milliseconds.
constexpr auto UpgradeLockWait = std::chrono::minutes(10);

TUpgrade UpgradeSchema(TDriverConnection& connection, const std::function<void()>& waiting) {
    // Upgrades run one after another, and each looks at what is there only once it is its
    // turn: one started meanwhile finds what the first added and adds nothing. On SQLite the
    // transaction begins with the write lock (BEGIN IMMEDIATE), asked for again while another
    // connection holds it; on a server a lock of this transaction that only upgrades take
    // (every statement after it sees what committed before), so that workstations are not
    // held up.
    const auto giveUp = std::chrono::steady_clock::now() + UpgradeLockWait;
    std::optional<TTransaction> begun;
    while (!begun) {
        try {
            begun.emplace(connection);
        } catch (const EDatabaseBusy&) {
            if (std::chrono::steady_clock::now() >= giveUp)
                throw;
            if (waiting)
                waiting();
            // The engine has waited its busy timeout already; this only keeps a lock refused at
            // once from being asked for in a busy loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    TTransaction& transaction = *begun;
    if (connection.Engine() == QLatin1String("postgresql"))
        connection.OpenCursor(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(UpgradeLock))
            ->Next();
    const bool runs = connection.HasTable(QStringLiteral("Runs"));
    const bool answers = connection.HasTable(QStringLiteral("Answers"));
    if (runs != answers)
        throw Exception(QStringLiteral("В базе данных %1 есть таблица %2, но нет таблицы %3. "
                                       "Такую базу upgrade не дополняет: проверьте, откуда "
                                       "взялась эта таблица.")
                            .arg(connection.Description(),
                                 runs ? QStringLiteral("Runs") : QStringLiteral("Answers"),
                                 runs ? QStringLiteral("Answers") : QStringLiteral("Runs")));
    TUpgrade done;
    if (!runs) {
        connection.ExecuteScript(RunTablesSql(connection.Engine()));
        done.Added << QStringLiteral("Runs") << QStringLiteral("Answers");
    } else if (!HasAnswerSeconds(connection)) {
        connection.Execute(AddAnswerSecondsSql(connection.Engine()));
        done.AddedColumns << QStringLiteral("Answers.") + AnswerSecondsColumn;
    }
    if (!connection.HasTable(KeyRunsTable)) {
        connection.ExecuteScript(KeyRunsSql(connection.Engine()));
        FillKeyRuns(connection);
        done.Added << KeyRunsTable;
    } else if (KeyRunsDisagreeing(connection) > 0) {
        FillKeyRuns(connection);
        done.KeyRunsRefilled = true;
    }
    // The log starts with the runs as they are now: its first row, without a key, tells a
    // workstation whose keys came from before it to read the runs again (a log there already
    // got such a row from the refill).
    if (!connection.HasTable(KeyLogTable)) {
        connection.ExecuteScript(KeyLogSql(connection.Engine()));
        done.Added << KeyLogTable;
    }
    const QString names = NameIndexSql(connection.Engine());
    if (!names.isEmpty() && !connection.HasTable(QStringLiteral("EmployerNames"))) {
        connection.ExecuteScript(names);
        FillNameIndex(connection);
        done.Added << QStringLiteral("EmployerNames");
    }
    // Both or neither: one of them alone was made by hand, and is not guessed at.
    const QString counters = CountersSql(connection.Engine());
    if (!counters.isEmpty() && !connection.HasTable(QStringLiteral("BallsVersion")) &&
        !connection.HasTable(QStringLiteral("Table2Version"))) {
        connection.ExecuteScript(counters);
        done.Added << QStringLiteral("BallsVersion") << QStringLiteral("Table2Version");
    }
    transaction.Commit();
    return done;
}

namespace {

// What the program needs of one column. A width of -1 takes text of any width, and a whole
// number of either width is taken when anyInteger is set (Refs, which declares no fields).
struct Need {
    QString Column;
    TFieldType Type;
    // Read for ftString only; for the other types the default 0 has no meaning.
    int Width = 0;
    bool AnyInteger = false;
};

// The table name also serves as the key under which Checker remembers whether the table fits.
struct TableNeed {
    const char* Table;
    std::vector<Need> Columns;
};

std::vector<TableNeed> Needs() {
    std::vector<Need> employer = {{"FIO", TFieldType::ftString, 60},
                                  {"Gender", TFieldType::ftBoolean},
                                  {"Birthday", TFieldType::ftDateTime},
                                  {"Status", TFieldType::ftString, 60}};
    for (int n = 1; n <= ScoreColumnCount; ++n)
        employer.push_back({ScoreColumn(n), TFieldType::ftSmallint});
    return {
        {"Employer", employer},
        {"Table1",
         {{"Question", TFieldType::ftInteger},
          {"Label", TFieldType::ftString, 150},
          {"A", TFieldType::ftString, 60},
          {"B", TFieldType::ftString, 60},
          {"C", TFieldType::ftString, 60}}},
        {"Balls",
         {{"Question", TFieldType::ftSmallint},
          {"Factor", TFieldType::ftInteger},
          {"A1", TFieldType::ftSmallint},
          {"B1", TFieldType::ftSmallint},
          {"C1", TFieldType::ftSmallint}}},
        {"Refs",
         {{"Factor", TFieldType::ftInteger, 0, true},
          {"Lowest", TFieldType::ftString, -1},
          {"Highest", TFieldType::ftString, -1}}},
        {"Table2",
         {{"Factor", TFieldType::ftInteger},
          {"Factors", TFieldType::ftString, 5},
          {"Description", TFieldType::ftString, 200}}},
    };
}

// Names the type as it would be written in SQL, for the messages of CheckTable. It must describe
// what Fits accepts: a need for ftDateTime is shown as DATE, and Refs.Factor as either integer
// type.
QString TypeName(const Need& need) {
    switch (need.Type) {
    case TFieldType::ftString:
        return need.Width < 0 ? QStringLiteral("текст (VARCHAR)")
                              : QStringLiteral("VARCHAR(%1)").arg(need.Width);
    case TFieldType::ftSmallint:
        return QStringLiteral("SMALLINT");
    case TFieldType::ftInteger:
        return need.AnyInteger ? QStringLiteral("целое число (INTEGER или SMALLINT)")
                               : QStringLiteral("INTEGER");
    case TFieldType::ftBoolean:
        return QStringLiteral("BOOLEAN");
    case TFieldType::ftDateTime:
        return QStringLiteral("DATE");
    default:
        return QStringLiteral("?");
    }
}

bool Fits(const Need& need, const TColumnInfo& column) {
    // This test comes before the exact one: Refs.Factor asks for ftInteger, so a SMALLINT column
    // would otherwise be refused by the next condition.
    if (need.AnyInteger)
        return column.Type == TFieldType::ftInteger || column.Type == TFieldType::ftSmallint;
    if (column.Type != need.Type)
        return false;
    // The width must be equal, not just large enough: for a need of 60 both VARCHAR(50) and
    // VARCHAR(80) fail. A negative width skips the comparison.
    return need.Type != TFieldType::ftString || need.Width < 0 || column.Width == need.Width;
}

// Both bounds are included. The value must already be held as a 64-bit integer: a text "5" or a
// floating 5.0 is refused, because nothing is converted before the test.
bool IsWholeNumber(const QVariant& value, qlonglong lowest, qlonglong highest) {
    if (value.typeId() != QMetaType::LongLong)
        return false;
    const qlonglong number = value.toLongLong();
    return number >= lowest && number <= highest;
}

// Puts a bad value into a message; a blob is only named, since its bytes need not be readable
// text.
QString Shown(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("двоичные данные");
    return QStringLiteral("«%1»").arg(value.toString());
}

// The rows the program reads: the first one, in the table's order, per number first..last.
std::map<int, std::vector<QVariant>> FirstRows(TDriverConnection& connection, const QString& sql,
                                               int first, int last) {
    std::map<int, std::vector<QVariant>> rows;
    TDriverResult result = connection.Select(sql);
    for (std::vector<QVariant>& row : result.Rows) {
        // Rows whose number is null, not an integer or out of range are passed over without a
        // problem of their own; if a needed number is then absent, Missing reports it.
        if (!IsWholeNumber(row[0], first, last))
            continue;
        // emplace keeps the entry already there, so of two rows for question 7 the first one read
        // stays. The cast to int loses nothing after the range test, and the number is taken
        // before the row is moved into the map.
        rows.emplace(static_cast<int>(row[0].toLongLong()), std::move(row));
    }
    return rows;
}

class Checker {
public:
    explicit Checker(TDriverConnection& connection, const std::function<void(int, int)>& step = {})
        : connection_(connection), step_(step) {}

    TContentProblems Points() {
        CheckPoints();
        return problems_;
    }

    // One call per Checker: the problems are added to a member that is not cleared. With rows
    // false it stops after the structure and runs no query on the contents.
    TContentProblems Run(bool rows) {
        for (const TableNeed& table : Needs())
            tableOk_[table.Table] = CheckTable(table);
        if (!rows)
            return problems_;
        if (tableOk_["Table1"])
            CheckQuestions();
        if (tableOk_["Balls"])
            CheckPoints();
        if (tableOk_["Refs"])
            CheckConclusions();
        if (tableOk_["Table2"])
            CheckDescriptions();
        // SQLite can store a value of another type than the column declares, and the queries use
        // its typeof and rowid. PostgreSQL enforces the declared types itself.
        if (tableOk_["Employer"] && connection_.Engine() == QLatin1String("sqlite"))
            CheckRespondents();
        // Not tied to Employer's result, since the two tables can be looked for without it; the
        // part that joins them to Employer makes that test itself.
        CheckRunTables();
        if (tableOk_["Employer"])
            CheckKeyRuns();
        return problems_;
    }

private:
    // Problems count as errors unless the caller passes true, which is done where the program can
    // still work or the rows concerned are not reached.
    void Problem(const QString& text, bool warning = false) {
        problems_.push_back({QString(), 0, text, warning});
    }

    // Returns true only if the table and all its needed columns fit. A bad column does not end the
    // loop, so one check names them all; a missing table gives one problem rather than one per
    // column.
    bool CheckTable(const TableNeed& table) {
        if (!connection_.HasTable(table.Table)) {
            Problem(QStringLiteral("нет таблицы %1").arg(table.Table));
            return false;
        }
        const std::vector<TColumnInfo> columns = connection_.TableColumns(table.Table);
        bool ok = true;
        for (const Need& need : table.Columns) {
            const TColumnInfo* found = nullptr;
            // PostgreSQL folds unquoted names to lower case, so FIO may come back as fio; the
            // names are therefore compared without case.
            for (const TColumnInfo& column : columns)
                if (column.Name.compare(need.Column, Qt::CaseInsensitive) == 0)
                    found = &column;
            if (found == nullptr) {
                Problem(QStringLiteral("в таблице %1 нет столбца %2 (%3)")
                            .arg(table.Table, need.Column, TypeName(need)));
                ok = false;
            } else if (!Fits(need, *found)) {
                // SQLite allows a column declared without a type, so an empty declaration is put
                // into words instead of leaving a gap in the message.
                Problem(QStringLiteral("столбец %1.%2 объявлен как %3, а нужен %4")
                            .arg(table.Table, need.Column,
                                 found->DeclaredType.isEmpty() ? QStringLiteral("без типа")
                                                               : found->DeclaredType,
                                 TypeName(need)));
                ok = false;
            }
        }
        return ok;
    }

    // The result is in ascending order, ready for NumberRanges; an empty result means that every
    // number from first to last has a row.
    std::vector<int> Missing(const std::map<int, std::vector<QVariant>>& rows, int first,
                             int last) {
        std::vector<int> missing;
        for (int number = first; number <= last; ++number)
            if (rows.count(number) == 0)
                missing.push_back(number);
        return missing;
    }

    // names and widths run in parallel and follow the order of the select list after its first
    // column. A width of 0 sets no limit, as for the conclusions in Refs.
    void CheckTexts(const QString& table, const QString& what, int number,
                    const std::vector<QVariant>& row, const QStringList& names,
                    const std::vector<int>& widths) {
        for (int i = 0; i < names.size(); ++i) {
            // Column 0 holds the question or scale number, so names[0] belongs to row[1].
            const QVariant& value = row[i + 1];
            const QString text = value.toString();
            // Null, empty and blank texts are only warnings and are tested first; binary data and
            // overlong text are errors. Length is tested even though the declared width fits,
            // because SQLite does not enforce it. toUcs4 counts code points, so a character that
            // takes two UTF-16 units counts once.
            if (value.isNull() || text.trimmed().isEmpty())
                Problem(QStringLiteral("в таблице %1 у %2 %3 пуст столбец %4")
                            .arg(table, what)
                            .arg(number)
                            .arg(names[i]),
                        true);
            else if (value.typeId() == QMetaType::QByteArray)
                Problem(QStringLiteral("в таблице %1 у %2 %3 в столбце %4 двоичные данные "
                                       "вместо текста")
                            .arg(table, what)
                            .arg(number)
                            .arg(names[i]));
            else if (widths[i] > 0 && text.toUcs4().size() > widths[i])
                Problem(QStringLiteral("в таблице %1 у %2 %3 текст %4 длиннее %5 знаков (%6)")
                            .arg(table, what)
                            .arg(number)
                            .arg(names[i])
                            .arg(widths[i])
                            .arg(text.toUcs4().size()));
        }
    }

    void CheckQuestions() {
        auto rows =
            FirstRows(connection_, "select Question, Label, A, B, C from Table1", 1, QuestionCount);
        const std::vector<int> missing = Missing(rows, 1, QuestionCount);
        // Missing questions are reported together as ranges, while the texts of those present are
        // checked one by one below.
        if (!missing.empty())
            Problem(QStringLiteral("в таблице Table1 нет вопросов %1").arg(NumberRanges(missing)));
        for (const auto& [number, row] : rows)
            CheckTexts("Table1", QStringLiteral("вопроса"), number, row, {"Label", "A", "B", "C"},
                       {150, 60, 60, 60});
    }

    void CheckPoints() {
        auto rows =
            FirstRows(connection_, "select Question, A1, B1, C1 from Balls", 1, QuestionCount);
        const std::vector<int> missing = Missing(rows, 1, QuestionCount);
        if (!missing.empty())
            Problem(
                QStringLiteral("в таблице Balls нет очков вопросов %1").arg(NumberRanges(missing)));
        const QStringList names = {"A1", "B1", "C1"};
        std::vector<TQuestionPoints> points;
        for (const auto& [number, row] : rows) {
            // Null points count as 0 in a test; what is not a number is named below.
            auto point = [&row](int i) {
                return IsWholeNumber(row[i], -32768, 32767) ? int(row[i].toLongLong()) : 0;
            };
            points.push_back({number, point(1), point(2), point(3)});
            for (int i = 0; i < names.size(); ++i) {
                const QVariant& value = row[i + 1];
                if (value.isNull())
                    Problem(QStringLiteral("в таблице Balls у вопроса %1 нет очков %2; "
                                           "они будут считаться равными 0")
                                .arg(number)
                                .arg(names[i]),
                            true);
                else if (!IsWholeNumber(value, -32768, 32767))
                    Problem(QStringLiteral("в таблице Balls у вопроса %1 очки %2 не целое "
                                           "число в пределах -32768..32767: %3")
                                .arg(number)
                                .arg(names[i], Shown(value)));
            }
        }
        for (const QString& overflow : ScoreOverflows(points))
            Problem(QStringLiteral("в таблице Balls %1").arg(overflow));
    }

    void CheckConclusions() {
        auto rows =
            FirstRows(connection_, "select Factor, Lowest, Highest from Refs", 0, ScaleCount - 1);
        const std::vector<int> missing = Missing(rows, 0, ScaleCount - 1);
        if (!missing.empty())
            Problem(
                QStringLiteral("в таблице Refs нет заключений шкал %1").arg(NumberRanges(missing)));
        for (const auto& [number, row] : rows)
            CheckTexts("Refs", QStringLiteral("шкалы"), number, row, {"Lowest", "Highest"}, {0, 0});
    }

    void CheckDescriptions() {
        auto rows = FirstRows(connection_, "select Factor, Description, Factors from Table2", 0,
                              ScaleCount - 1);
        const std::vector<int> missing = Missing(rows, 0, ScaleCount - 1);
        if (!missing.empty())
            Problem(QStringLiteral("в таблице Table2 нет описаний шкал %1; их описание будет "
                                   "пустым")
                        .arg(NumberRanges(missing)),
                    true);
        const std::pair<const char*, int> widths[] = {{"Description", 200}, {"Factors", 5}};
        for (const auto& [number, row] : rows) {
            for (int i = 0; i < 2; ++i) {
                const qsizetype length = row[i + 1].toString().toUcs4().size();
                if (length > widths[i].second)
                    Problem(QStringLiteral("в таблице Table2 у шкалы %1 текст %2 длиннее %3 знаков "
                                           "(%4)")
                                .arg(number)
                                .arg(QLatin1String(widths[i].first))
                                .arg(widths[i].second)
                                .arg(length));
            }
        }
    }

    // The declared width of Employer's texts.
    static constexpr int TextWidth = 60;

    // Values in SQLite's loosely typed columns that the program could not read as declared,
    // counted by the engine in one pass over the table, a range of row keys at a time, each
    // range a step of the progress.
    void CheckRespondents() {
        struct Condition {
            QString failing; // true for a row whose value the program could not read
            QString problem; // with %1 for the number of such rows
        };
        std::vector<Condition> conditions;
        for (int i = 1; i <= ScoreColumnCount; ++i) {
            const QString column = ScoreColumn(i);
            conditions.push_back(
                {QStringLiteral("typeof(%1) not in ('integer', 'null') or %1 not between -32768 "
                                "and 32767")
                     .arg(column),
                 QStringLiteral("в таблице Employer записей, где %1 не целое число в пределах "
                                "-32768..32767: %2")
                     .arg(column, QStringLiteral("%1"))});
        }
        conditions.push_back({QStringLiteral("Gender is not null and Gender not in (0, 1)"),
                              QStringLiteral("в таблице Employer записей, где Gender не 0 и не 1: "
                                             "%1")});
        conditions.push_back({QStringLiteral("Birthday is not null and (typeof(Birthday) <> "
                                             "'text' or date(Birthday) is null)"),
                              QStringLiteral("в таблице Employer записей, где Birthday не дата "
                                             "вида ГГГГ-ММ-ДД: %1")});
        // Widths count characters, as SQLite's length() does for text; a server would refuse
        // the longer text, and the program cuts it.
        for (const char* column : {"FIO", "Status"})
            conditions.push_back(
                {QStringLiteral("length(%1) > %2").arg(QLatin1String(column)).arg(TextWidth),
                 QStringLiteral("в таблице Employer записей, где %1 длиннее %2 знаков: %3")
                     .arg(QLatin1String(column))
                     .arg(TextWidth)
                     .arg(QStringLiteral("%1"))});
        // Each condition's count of rows, then the first key of one.
        QStringList counts;
        for (const Condition& condition : conditions)
            counts << QStringLiteral("count(case when %1 then 1 end), min(case when %1 then k end)")
                          .arg(condition.failing);
        // The next rows after a key, in key order: the last key read and the counts.
        const int span = 1 << 16;
        const QString select =
            QStringLiteral("select max(k), %1 from (select rowid as k, * from Employer where "
                           "rowid > ? order by rowid limit %2)")
                .arg(counts.join(QStringLiteral(", ")))
                .arg(span);

        std::vector<qint64> bad(conditions.size(), 0);
        std::vector<qint64> firstBad(conditions.size(), 0);
        const qint64 rows = Count(QStringLiteral("select count(*) from Employer"));
        const int steps = int((rows + span - 1) / span);
        qlonglong after = std::numeric_limits<qlonglong>::min();
        for (int step = 1;; ++step) {
            TDriverResult result = connection_.Select(select, {after});
            if (result.Rows.empty() || result.Rows[0][0].isNull())
                break;
            after = result.Rows[0][0].toLongLong();
            for (size_t i = 0; i < bad.size(); ++i) {
                const std::vector<QVariant>& row = result.Rows[0];
                if (bad[i] == 0 && !row[2 * i + 2].isNull())
                    firstBad[i] = row[2 * i + 2].toLongLong(); // spans go in key order
                bad[i] += row[2 * i + 1].toLongLong();
            }
            if (step_)
                step_(std::min(step, steps), steps);
        }
        for (size_t i = 0; i < bad.size(); ++i)
            if (bad[i] > 0)
                Problem(QStringLiteral("%1 (первая — с ключом %2)")
                            .arg(conditions[i].problem.arg(bad[i]))
                            .arg(firstBad[i]));
    }

    // The record of each run is optional: without it tests still run, and nothing is recorded.
    void CheckRunTables() {
        QStringList missing;
        for (const TRunTable& table : RunTables())
            if (!connection_.HasTable(table.Name))
                missing << table.Name;
        if (!missing.isEmpty()) {
            Problem(
                QStringLiteral("нет %1 %2, где записываются время каждого тестирования и "
                               "ответы; тесты проводятся, но не записываются. Добавить: "
                               "testing-db upgrade")
                    .arg(missing.size() == 1 ? QStringLiteral("таблицы") : QStringLiteral("таблиц"),
                         missing.join(QStringLiteral(" и "))),
                true);
            return;
        }
        bool complete = true;
        for (const auto& [table, columns] : RunTables()) {
            const std::vector<TColumnInfo> present = connection_.TableColumns(table);
            for (const QString& column : columns) {
                bool found = false;
                for (const TColumnInfo& info : present)
                    found = found || info.Name.compare(column, Qt::CaseInsensitive) == 0;
                if (!found) {
                    Problem(QStringLiteral("в таблице %1 нет столбца %2").arg(table, column));
                    complete = false;
                }
            }
        }
        if (complete && !HasAnswerSeconds(connection_))
            Problem(QStringLiteral("в таблице Answers нет столбца Seconds, где записывается время "
                                   "каждого ответа; тесты проводятся, но время ответов не "
                                   "записывается. Добавить: testing-db upgrade"),
                    true);
        if (complete && tableOk_["Employer"])
            CheckRunLinks();
    }

    // Without the runs of keys the program works as well, reading every key at each opening;
    // runs that disagree with the keys would show other respondents than those stored.
    void CheckKeyRuns() {
        if (!connection_.HasTable(KeyRunsTable)) {
            Problem(QStringLiteral("нет таблицы EmployerKeyRuns, по которой программа быстро "
                                   "открывает список испытуемых; без неё она читает все ключи "
                                   "Employer при каждом открытии. Добавить: testing-db upgrade"),
                    true);
            return;
        }
        const qint64 disagreeing = KeyRunsDisagreeing(connection_);
        if (disagreeing > 0)
            Problem(QStringLiteral("таблица EmployerKeyRuns не совпадает с ключами записей "
                                   "Employer (несовпадающих отрезков ключей: %1), программа "
                                   "показала бы не те записи. Заполнить заново: testing-db "
                                   "upgrade")
                        .arg(disagreeing));
        // Without the log the program still shows the right rows, but reads every run of keys
        // again after each write of another workstation.
        if (!connection_.HasTable(KeyLogTable))
            Problem(QStringLiteral("нет таблицы EmployerKeyLog, по которой программа узнаёт, "
                                   "какие ключи добавили и удалили другие рабочие места; без "
                                   "неё она читает все отрезки ключей заново после каждой их "
                                   "записи. Добавить: testing-db upgrade"),
                    true);
    }

    // Runs of no respondent and answers of no run: neither the results nor a report reach
    // them, and they hold personal data. Left by hand edits or a damaged copy.
    void CheckRunLinks() {
        const qint64 runs =
            Count(QStringLiteral("select count(*) from Runs where Employer not in "
                                 "(select %1 from Employer)")
                      .arg(connection_.RowKeyExpression(QStringLiteral("Employer"))));
        if (runs > 0)
            Problem(QStringLiteral("в таблице Runs тестирований без записи испытуемого в "
                                   "Employer: %1")
                        .arg(runs),
                    true);
        const qint64 answers = Count(
            QStringLiteral("select count(*) from Answers where Run not in (select ID from Runs)"));
        if (answers > 0)
            Problem(QStringLiteral("в таблице Answers ответов без записи тестирования в Runs: %1")
                        .arg(answers),
                    true);
    }

    // The number a "select count(*) ..." answers.
    qint64 Count(const QString& sql) {
        TDriverResult result = connection_.Select(sql);
        return result.Rows.empty() ? 0 : result.Rows[0][0].toLongLong();
    }

    TDriverConnection& connection_;
    // Empty when the caller gave no callback, so it is tested before each call.
    std::function<void(int, int)> step_;
    TContentProblems problems_;
    // Filled for all needed tables before it is read; a misspelled name would read as false and
    // silently skip its check.
    std::map<QString, bool> tableOk_;
};

} // namespace

TContentProblems CheckDatabase(TDriverConnection& connection,
                               const std::function<void(int, int)>& step) {
    return Checker(connection, step).Run(true);
}

TContentProblems CheckPoints(TDriverConnection& connection) {
    return Checker(connection).Points();
}

TContentProblems CheckStructure(TDriverConnection& connection) {
    // No callback is passed, since the structure check ends before the one loop that reports
    // progress.
    return Checker(connection).Run(false);
}
