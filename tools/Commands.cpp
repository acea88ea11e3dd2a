#include "tools/Commands.h"

#include "database/Content.h"
#include "database/Schema.h"
#include "database/TestDatabase.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"
#include "platform/data/PostgresDriver.h"
#include "platform/data/SqliteDriver.h"
#include "tools/Progress.h"
#include "tools/Reading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>

void PrintOut(const QString& text) {
    std::fputs((text + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void PrintError(const QString& text) {
    std::fputs((text + '\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

QString Where(const TAliasTarget& target) {
    return target.Driver == QLatin1String("sqlite") ? QDir::toNativeSeparators(target.Path)
                                                    : DescribeConnection(target.ConnectionString);
}

namespace {

void PrintProblems(const TContentProblems& problems) {
    for (const TContentProblem& problem : problems)
        PrintError(problem.ToString());
}

// A database whose tables are not the ones the program needs is left as it is.
int RefuseStructure(const TAliasTarget& target, const TContentProblems& structure) {
    PrintProblems(structure);
    PrintError(QStringLiteral("Строение базы %1 не то, что нужно программе; база данных не "
                              "изменена.")
                   .arg(Where(target)));
    return ExitProblems;
}

// The problems of files read: a screenful of them, then how many more there are, so that a
// file of a million faulty rows makes a message one can read.
void PrintLoadProblems(const TContentLoad& load) {
    constexpr size_t screenful = 20;
    const size_t shown = std::min(load.Problems.size(), screenful);
    for (size_t i = 0; i < shown; ++i)
        PrintError(load.Problems[i].ToString());
    const qint64 more = qint64(load.Problems.size() - shown) + load.MoreProblems;
    if (more > 0)
        PrintError(QStringLiteral("… и ещё %1").arg(more));
}

int CountRespondents(TDriverConnection& connection) {
    const QString employer = QStringLiteral("Employer");
    return connection.HasTable(employer) ? int(CountRows(connection, employer)) : 0;
}

} // namespace

namespace {

// The tables of the schema, any of which makes a server's database one init leaves alone.
const char* const SchemaTables[] = {"Employer", "Table1", "Balls", "Refs", "Table2", "Runs",
                                    "Answers"};

// The sample content that init loads; a damaged one is a fault of the build itself.
bool LoadSample(TContentLoad& sample) {
    sample = LoadContent(SampleContentFolder());
    if (sample.Ok())
        return true;
    PrintLoadProblems(sample);
    PrintError(QStringLiteral("Встроенный образец содержания повреждён; база не создана."));
    return false;
}

int Created(const TAliasTarget& target, const TContentLoad& sample) {
    PrintOut(QStringLiteral("Создана база данных %1 с образцом содержания: %2 вопросов, %3 "
                            "шкал.")
                 .arg(Where(target))
                 .arg(sample.Content.Table1.size())
                 .arg(sample.Content.Refs.size()));
    return ExitOk;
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
int InitServer(const ToolOptions& options, const TAliasTarget& target) {
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnection(target);
    QStringList present;
    for (const char* table : SchemaTables) {
        if (connection->HasTable(QString::fromLatin1(table)))
            present << QString::fromLatin1(table);
    }
    if (!present.isEmpty()) {
        if (options.IfMissing) {
            PrintOut(QStringLiteral("База данных уже есть: %1").arg(Where(target)));
            return ExitOk;
        }
        PrintError(QStringLiteral("В базе данных %1 уже есть таблицы программы: %2.\n"
                                  "init не изменяет существующую базу. Проверить её: "
                                  "testing-db check; заменить вопросы своими: testing-db "
                                  "import ПАПКА.")
                       .arg(Where(target), present.join(QStringLiteral(", "))));
        return ExitProblems;
    }
    TContentLoad sample;
    if (!LoadSample(sample))
        return ExitProblems;
    // Fails, touching nothing, when another init has made the tables meanwhile.
    FillNewDatabase(*connection, sample.Content);
    return Created(target, sample);
}

} // namespace

namespace {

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

int InitCommand(const ToolOptions& options) {
    const TAliasTarget target = ResolveAlias(options.Alias);
    if (target.Driver != QLatin1String("sqlite"))
        return InitServer(options, target);
    const bool empty = QFileInfo(target.Path).isFile() && HoldsNoTable(target.Path);
    if (QFileInfo::exists(target.Path) && !empty) {
        if (options.IfMissing) {
            PrintOut(QStringLiteral("База данных уже есть: %1").arg(Where(target)));
            return ExitOk;
        }
        PrintError(QStringLiteral("База данных уже существует: %1\n"
                                  "init не изменяет существующую базу. Проверить её: "
                                  "testing-db check; заменить вопросы своими: testing-db "
                                  "import ПАПКА.")
                       .arg(Where(target)));
        return ExitProblems;
    }

    TContentLoad sample;
    if (!LoadSample(sample))
        return ExitProblems;
    if (empty)
        RemoveEmptyDatabase(target.Path);
    // The file takes its name only when complete; fails, touching nothing, when a file of
    // that name has appeared meanwhile.
    BuildSqliteDatabase(target.Path, [&sample](TDriverConnection& connection) {
        FillNewDatabase(connection, sample.Content);
    });
    KillPoint("renamed");
    if (empty)
        PrintOut(QStringLiteral("В файле %1 не было ни одной таблицы; он заменён новой базой "
                                "данных.")
                     .arg(Where(target)));
    return Created(target, sample);
}

int ImportCommand(const ToolOptions& options) {
    if (!QFileInfo(options.Folder).isDir()) {
        PrintError(QStringLiteral("Нет папки %1. Укажите папку с файлами Table1.csv, Balls.csv, "
                                  "Refs.csv и Table2.csv.")
                       .arg(QDir::toNativeSeparators(options.Folder)));
        return ExitProblems;
    }
    const TContentLoad load = LoadContent(options.Folder);
    PrintLoadProblems(load);
    if (!load.Ok()) {
        PrintError(QStringLiteral("Файлы не загружены, база данных не изменена. Исправьте "
                                  "названные строки и повторите."));
        return ExitProblems;
    }

    const TAliasTarget target = ResolveAlias(options.Alias);
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnection(target);
    const TContentProblems structure = CheckStructure(*connection);
    if (!structure.empty())
        return RefuseStructure(target, structure);
    const int respondents = CountRespondents(*connection);
    if (respondents > 0 && !options.Force) {
        PrintError(QStringLiteral("В базе %1 уже есть записи испытуемых: %2. Их баллы подсчитаны "
                                  "по прежним вопросам, и новые вопросы изменят смысл этих "
                                  "баллов. Чтобы всё же заменить вопросы, повторите с --force "
                                  "(записи испытуемых останутся как есть). База данных не "
                                  "изменена.")
                       .arg(Where(target))
                       .arg(respondents));
        return ExitProblems;
    }
    WriteContent(*connection, load.Content);
    PrintOut(QStringLiteral("Содержание базы %1 заменено: %2 вопросов, %3 заключений, %4 "
                            "описаний шкал. Записи испытуемых не тронуты: %5.")
                 .arg(Where(target))
                 .arg(load.Content.Table1.size())
                 .arg(load.Content.Refs.size())
                 .arg(load.Content.Table2.size())
                 .arg(respondents));
    return ExitOk;
}

int CheckCommand(const ToolOptions& options) {
    const TAliasTarget target = ResolveAlias(options.Alias);
    // A check looks and changes nothing, not even the file's journal mode.
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnectionToRead(target);
    TContentProblems problems;
    {
        std::optional<TProgress> progress;
        problems = CheckDatabase(*connection, [&progress](int, int total) {
            if (!progress)
                progress.emplace(QStringLiteral("Проверка записей испытуемых"), total);
            progress->Step();
        });
    }
    if (target.Driver == QLatin1String("sqlite")) {
        const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther;
        if (QFile::permissions(target.Path) & others)
            problems.push_back({QString(), 0,
                                QStringLiteral("файл базы доступен не только владельцу, а в нём "
                                               "личные данные; закройте доступ: chmod 600 %1")
                                    .arg(Where(target)),
                                true});
    }
    PrintProblems(problems);
    if (HasErrors(problems)) {
        PrintError(QStringLiteral("База данных %1 не готова к работе: программа не найдёт того, "
                                  "что названо выше.")
                       .arg(Where(target)));
        return ExitProblems;
    }
    PrintOut(QStringLiteral("База данных %1 готова к работе.").arg(Where(target)));
    return ExitOk;
}

int UpgradeCommand(const ToolOptions& options) {
    const TAliasTarget target = ResolveAlias(options.Alias);
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnection(target);
    const TContentProblems structure = CheckStructure(*connection);
    if (HasErrors(structure))
        return RefuseStructure(target, structure);
    const TUpgrade done = UpgradeSchema(*connection);
    if (done.Added.isEmpty() && !done.KeyRunsRefilled)
        PrintOut(QStringLiteral("В базе данных %1 уже есть всё; ничего не изменено.")
                     .arg(Where(target)));
    if (done.Added.size() == 1)
        PrintOut(QStringLiteral("В базу данных %1 добавлена таблица %2.")
                     .arg(Where(target), done.Added.front()));
    if (done.Added.size() > 1) {
        QStringList names = done.Added;
        const QString last = names.takeLast();
        PrintOut(QStringLiteral("В базу данных %1 добавлены таблицы %2 и %3.")
                     .arg(Where(target), names.join(QStringLiteral(", ")), last));
    }
    if (done.KeyRunsRefilled)
        PrintOut(QStringLiteral("В базе данных %1 таблица EmployerKeyRuns заполнена заново по "
                                "ключам Employer.")
                     .arg(Where(target)));
    return ExitOk;
}
