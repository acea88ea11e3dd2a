#include "jobs/Prepare.h"

#include "database/TestDatabase.h"
#include "jobs/Reading.h"
#include "jobs/Shown.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"
#include "platform/data/PostgresDriver.h"
#include "platform/data/SqliteDriver.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <optional>

QString Where(const TAliasTarget& target) {
    return target.Driver == QLatin1String("sqlite") ? Shown(target.Path)
                                                    : DescribeConnection(target.ConnectionString);
}

QStringList ProblemLines(const TContentLoad& load) {
    constexpr size_t screenful = 20;
    const size_t shown = std::min(load.Problems.size(), screenful);
    QStringList lines;
    for (size_t i = 0; i < shown; ++i)
        lines << load.Problems[i].ToString();
    const qint64 more = qint64(load.Problems.size() - shown) + load.MoreProblems;
    if (more > 0)
        lines << QStringLiteral("… и ещё %1").arg(more);
    return lines;
}

namespace {

// A message of several lines: what was found, one line each, then what it means.
QString Lines(const QStringList& found, const QString& verdict) {
    return found.isEmpty() ? verdict : found.join('\n') + '\n' + verdict;
}

QStringList ProblemLines(const TContentProblems& problems) {
    QStringList lines;
    for (const TContentProblem& problem : problems)
        lines << problem.ToString();
    return lines;
}

int CountRespondents(TDriverConnection& connection) {
    const QString employer = QStringLiteral("Employer");
    return connection.HasTable(employer) ? int(CountRows(connection, employer)) : 0;
}

// The tables of the schema, any of which makes a server's database one init leaves alone.
const char* const SchemaTables[] = {"Employer", "Table1", "Balls",  "Refs",
                                    "Table2",   "Runs",   "Answers"};

// The sample content that init loads; a damaged one is a fault of the build itself.
TContentLoad LoadSample() {
    TContentLoad sample = LoadContent(SampleContentFolder());
    if (!sample.Ok())
        throw Exception(Lines(ProblemLines(sample),
                              QStringLiteral("Встроенный образец содержания повреждён; база не "
                                             "создана.")));
    return sample;
}

TInitResult Created(const TAliasTarget& target, const TContentLoad& sample) {
    TInitResult result;
    result.Where = Where(target);
    result.Questions = int(sample.Content.Table1.size());
    result.Scales = int(sample.Content.Refs.size());
    return result;
}

TInitResult AlreadyThere(const TAliasTarget& target) {
    TInitResult result;
    result.Where = Where(target);
    result.AlreadyThere = true;
    return result;
}

// The tests of an init cut off half-way stop the tool at the step named by
// TESTING_DB_KILL_AT, as a kill -9 or a power cut would.
void KillPoint(const char* step) {
    static const QByteArray at = qgetenv("TESTING_DB_KILL_AT");
    if (at == step)
        ::raise(SIGKILL);
}

// The schema and the sample in one transaction, so that an init cut off anywhere leaves no
// table behind.
void FillNewDatabase(TDriverConnection& connection, const TContent& sample) {
    KillPoint("begin");
    TTransaction transaction(connection);
    connection.ExecuteScript(SchemaSql(connection.Engine()));
    KillPoint("schema");
    ReplaceContent(connection, sample);
    KillPoint("content");
    transaction.Commit();
    KillPoint("commit");
}

// A server's database is made by its administrator (createdb); init makes the tables in it
// and loads the sample, and touches nothing when any of the program's tables is there.
TInitResult InitServer(const TInitOptions& options, const TAliasTarget& target) {
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnection(target);
    QStringList present;
    for (const char* table : SchemaTables) {
        if (connection->HasTable(QString::fromLatin1(table)))
            present << QString::fromLatin1(table);
    }
    if (!present.isEmpty()) {
        if (options.IfMissing)
            return AlreadyThere(target);
        throw Exception(QStringLiteral("В базе данных %1 уже есть таблицы программы: %2.\n"
                                       "init не изменяет существующую базу. Проверить её: "
                                       "testing-db check; заменить вопросы своими: testing-db "
                                       "import ПАПКА.")
                            .arg(Where(target), present.join(QStringLiteral(", "))));
    }
    const TContentLoad sample = LoadSample();
    // Fails, touching nothing, when another init has made the tables meanwhile.
    FillNewDatabase(*connection, sample.Content);
    return Created(target, sample);
}

// A file without a single table holds nothing: an empty file made to be filled, or what an
// init cut off by an older tool left. init fills it rather than calling it a database.
bool HoldsNoTable(const QString& path) {
    try {
        return OpenSqliteConnection(path, false, true)->Tables().isEmpty();
    } catch (const EDatabaseError&) {
        return false; // not a database at all: it is left as it is, and named as existing
    }
}

void RemoveEmptyDatabase(const QString& path) {
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(path + suffix);
    QFile file(path);
    if (!file.remove())
        throw EDatabaseError(QStringLiteral("Не удалось заменить пустой файл %1: %2.")
                                 .arg(path, file.errorString()));
}

} // namespace

void RefuseStructure(const TAliasTarget& target, const TContentProblems& structure) {
    throw Exception(Lines(ProblemLines(structure),
                          QStringLiteral("Строение базы %1 не то, что нужно программе; база "
                                         "данных не изменена.")
                              .arg(Where(target))));
}

TInitResult InitDatabase(const TInitOptions& options) {
    const TAliasTarget target = ResolveAlias(options.Alias);
    if (target.Driver != QLatin1String("sqlite"))
        return InitServer(options, target);
    const bool empty = QFileInfo(target.Path).isFile() && HoldsNoTable(target.Path);
    if (QFileInfo::exists(target.Path) && !empty) {
        if (options.IfMissing)
            return AlreadyThere(target);
        throw Exception(QStringLiteral("База данных уже существует: %1\n"
                                       "init не изменяет существующую базу. Проверить её: "
                                       "testing-db check; заменить вопросы своими: testing-db "
                                       "import ПАПКА.")
                            .arg(Where(target)));
    }

    const TContentLoad sample = LoadSample();
    if (empty)
        RemoveEmptyDatabase(target.Path);
    // The file takes its name only when complete; fails, touching nothing, when a file of
    // that name has appeared meanwhile.
    BuildSqliteDatabase(target.Path, [&sample](TDriverConnection& connection) {
        FillNewDatabase(connection, sample.Content);
    });
    KillPoint("renamed");
    TInitResult result = Created(target, sample);
    result.ReplacedEmptyFile = empty;
    return result;
}

TContentLoad ReadImportFolder(const QString& folder) {
    if (!QFileInfo(folder).isDir())
        throw Exception(QStringLiteral("Нет папки %1. Укажите папку с файлами Table1.csv, "
                                       "Balls.csv, Refs.csv и Table2.csv.")
                            .arg(Shown(folder)));
    return LoadContent(folder);
}

TImportResult ImportContent(const TImportOptions& options, const TContent& content) {
    const TAliasTarget target = ResolveAlias(options.Alias);
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnection(target);
    const TContentProblems structure = CheckStructure(*connection);
    if (!structure.empty())
        RefuseStructure(target, structure);
    const int respondents = CountRespondents(*connection);
    if (respondents > 0 && !options.Force)
        throw Exception(QStringLiteral("В базе %1 уже есть записи испытуемых: %2. Их баллы "
                                       "подсчитаны по прежним вопросам, и новые вопросы изменят "
                                       "смысл этих баллов. Чтобы всё же заменить вопросы, "
                                       "повторите с --force (записи испытуемых останутся как "
                                       "есть). База данных не изменена.")
                            .arg(Where(target))
                            .arg(respondents));
    WriteContent(*connection, content);
    TImportResult result;
    result.Where = Where(target);
    result.Questions = int(content.Table1.size());
    result.Conclusions = int(content.Refs.size());
    result.Descriptions = int(content.Table2.size());
    result.Respondents = respondents;
    return result;
}

TCheckResult CheckTestDatabase(const TCheckOptions& options, TJobProgress& progress) {
    const TAliasTarget target = ResolveAlias(options.Alias);
    // A check looks and changes nothing, not even the file's journal mode.
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnectionToRead(target);
    TCheckResult result;
    result.Where = Where(target);
    {
        // Only a file's loosely typed records are read through, so the phase begins with the
        // first of them.
        std::optional<TJobPhase> phase;
        result.Problems = CheckDatabase(*connection, [&](int, int total) {
            if (!phase)
                phase.emplace(progress, QStringLiteral("Проверка записей испытуемых"), total);
            phase->Step();
        });
    }
    if (target.Driver == QLatin1String("sqlite")) {
        const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther;
        if (QFile::permissions(target.Path) & others)
            result.Problems.push_back(
                {QString(), 0,
                 QStringLiteral("файл базы доступен не только владельцу, а в нём личные данные; "
                                "закройте доступ: chmod 600 %1")
                     .arg(Where(target)),
                 true});
    }
    return result;
}

TUpgradeResult UpgradeDatabase(const TUpgradeOptions& options, TJobProgress& progress) {
    const TAliasTarget target = ResolveAlias(options.Alias);
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnection(target);
    const TContentProblems structure = CheckStructure(*connection);
    if (HasErrors(structure))
        RefuseStructure(target, structure);
    TUpgradeResult result;
    result.Where = Where(target);
    result.Done = UpgradeSchema(*connection, [&progress] { progress.CheckCancelled(); });
    return result;
}

QString CheckVerdict(const TCheckResult& found) {
    if (!found.Ready())
        return QStringLiteral("База данных %1 не готова к работе: программа не найдёт того, что "
                              "названо выше.")
            .arg(found.Where);
    return QStringLiteral("База данных %1 готова к работе.").arg(found.Where);
}

QStringList UpgradeLines(const TUpgradeResult& result) {
    const TUpgrade& done = result.Done;
    QStringList lines;
    if (done.Added.isEmpty() && done.AddedColumns.isEmpty() && !done.KeyRunsRefilled)
        lines << QStringLiteral("В базе данных %1 уже есть всё; ничего не изменено.")
                     .arg(result.Where);
    if (done.Added.size() == 1)
        lines << QStringLiteral("В базу данных %1 добавлена таблица %2.")
                     .arg(result.Where, done.Added.front());
    if (done.Added.size() > 1) {
        QStringList names = done.Added;
        const QString last = names.takeLast();
        lines << QStringLiteral("В базу данных %1 добавлены таблицы %2 и %3.")
                     .arg(result.Where, names.join(QStringLiteral(", ")), last);
    }
    // A column added alone is a change too: the answers' seconds of an older Answers.
    for (const QString& column : done.AddedColumns)
        lines << QStringLiteral("В базу данных %1 добавлен столбец %2.").arg(result.Where, column);
    if (done.KeyRunsRefilled)
        lines << QStringLiteral("В базе данных %1 таблица EmployerKeyRuns заполнена заново по "
                                "ключам Employer.")
                     .arg(result.Where);
    return lines;
}
