#include "tools/Commands.h"

#include "database/Content.h"
#include "database/Schema.h"
#include "database/TestDatabase.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

void PrintOut(const QString& text) {
    std::fputs((text + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void PrintError(const QString& text) {
    std::fputs((text + '\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

namespace {

QString Where(const TAliasTarget& target) {
    return target.Driver == QLatin1String("sqlite") ? QDir::toNativeSeparators(target.Path)
                                                    : target.ConnectionString;
}

// A database file and the two files SQLite keeps beside it in WAL mode.
void RemoveDatabaseFiles(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + suffix);
}

void PrintProblems(const TContentProblems& problems) {
    for (const TContentProblem& problem : problems)
        PrintError(problem.ToString());
}

int CountRespondents(TDriverConnection& connection) {
    if (!connection.HasTable(QStringLiteral("Employer")))
        return 0;
    TDriverResult result = connection.Select(QStringLiteral("select count(*) from Employer"));
    return result.Rows.empty() ? 0 : result.Rows[0][0].toInt();
}

} // namespace

int InitCommand(const ToolOptions& options) {
    const TAliasTarget target = ResolveAlias(options.Alias);
    if (target.Driver != QLatin1String("sqlite")) {
        PrintError(QStringLiteral("Псевдоним «%1» ведёт к серверу %2 (%3). Команда init создаёт "
                                  "пока только базы SQLite; базу на сервере создайте его "
                                  "средствами.")
                       .arg(options.Alias, target.Driver, Where(target)));
        return ExitProblems;
    }
    if (QFileInfo::exists(target.Path)) {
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

    const TContentLoad sample = LoadContent(SampleContentFolder());
    if (!sample.Ok()) { // a fault of the build itself, reported rather than written
        PrintProblems(sample.Problems);
        PrintError(QStringLiteral("Встроенный образец содержания повреждён; база не создана."));
        return ExitProblems;
    }
    // Fails, touching nothing, when the file has appeared meanwhile.
    std::unique_ptr<TDriverConnection> connection = CreateSqliteDatabase(target.Path);
    try {
        CreateSchema(*connection);
        WriteContent(*connection, sample.Content);
    } catch (...) {
        // A half-made database would make the next init refuse; this init made the file.
        connection.reset();
        RemoveDatabaseFiles(target.Path);
        throw;
    }
    PrintOut(QStringLiteral("Создана база данных %1 с образцом содержания: %2 вопросов, %3 "
                            "шкал.")
                 .arg(Where(target))
                 .arg(sample.Content.Table1.size())
                 .arg(sample.Content.Refs.size()));
    return ExitOk;
}

int ImportCommand(const ToolOptions& options) {
    if (!QFileInfo(options.Folder).isDir()) {
        PrintError(QStringLiteral("Нет папки %1. Укажите папку с файлами Table1.csv, Balls.csv, "
                                  "Refs.csv и Table2.csv.")
                       .arg(QDir::toNativeSeparators(options.Folder)));
        return ExitProblems;
    }
    const TContentLoad load = LoadContent(options.Folder);
    PrintProblems(load.Problems);
    if (!load.Ok()) {
        PrintError(QStringLiteral("Файлы не загружены, база данных не изменена. Исправьте "
                                  "названные строки и повторите."));
        return ExitProblems;
    }

    const TAliasTarget target = ResolveAlias(options.Alias);
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnection(target);
    const TContentProblems structure = CheckStructure(*connection);
    if (!structure.empty()) {
        PrintProblems(structure);
        PrintError(QStringLiteral("Строение базы %1 не то, что нужно программе; база данных не "
                                  "изменена.")
                       .arg(Where(target)));
        return ExitProblems;
    }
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
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnection(target);
    TContentProblems problems = CheckDatabase(*connection);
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
