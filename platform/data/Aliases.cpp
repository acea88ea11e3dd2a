/*
 * Turns a database alias into the target that a driver connection is opened from, without opening
 * one. The folder functions give the places of the aliases file and of the default database, and
 * ResolveAlias reads that file afresh on each call, so an edit takes effect at the next call. A
 * section for the alias is checked and resolved by its driver; with no section, only the alias
 * Test has a default. Refusals come out as EDatabaseError.
 */
#include "platform/data/Aliases.h"

#include "platform/data/Exceptions.h"
#include "platform/data/IniFile.h"
#include "platform/data/PostgresDriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <map>

namespace {

// An unset variable and an empty one count alike. With XDG_DATA_HOME=/srv/data the result lies
// under /srv/data; with it unset or set to "data", under .local/share in the home folder. The
// folder is only named here, not created.
QString XdgFolder(const char* variable, const QString& fallback) {
    QString base = qEnvironmentVariable(variable);
    // The XDG rules ignore a relative value.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + '/' + fallback;
    return QDir::cleanPath(base + '/' + QString::fromLatin1(ProgramFolderName));
}

// A fault of the aliases is one of reaching the database.
std::vector<TIniSection> ReadIni(const QString& fileName) {
    try {
        return ReadIniFile(fileName, QStringLiteral("псевдонимов"));
    } catch (const Exception& error) {
        throw EDatabaseError(error.Message());
    }
}

// Does not return, and the checks in ResolveAlias rely on that: they have no return of their own
// after the call, so a refused entry would otherwise go on into the target.
[[noreturn]] void FailEntry(const QString& file, const TIniSection& section, const QString& what) {
    throw EDatabaseError(
        QStringLiteral("Файл псевдонимов %1, раздел [%2]: %3").arg(file, section.Name, what));
}

} // namespace

QString ConfigFolder() {
    return XdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}
QString DataFolder() {
    return XdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}
QString AliasesFile() {
    return ConfigFolder() + QStringLiteral("/aliases.ini");
}
QString DefaultDatabasePath() {
    return DataFolder() + QStringLiteral("/test.db");
}

// A section in the file wins over the default, even for Test. Only the section of the alias asked
// for is checked, so a bad entry for another alias does not get in the way.
TAliasTarget ResolveAlias(const QString& alias) {
    const QString file = AliasesFile();
    const TIniSection* entry = nullptr;
    // Declared outside the block because entry points into it until the end: it must neither go
    // out of scope nor be changed after the search.
    std::vector<TIniSection> sections;
    if (QFileInfo::exists(file)) {
        sections = ReadIni(file);
        // Goes on after a match in order to find a second one. Case is ignored, so [Test] and
        // [TEST] are duplicates.
        for (const TIniSection& section : sections) {
            if (section.Name.compare(alias, Qt::CaseInsensitive) == 0) {
                if (entry != nullptr)
                    FailEntry(file, section,
                              QStringLiteral("псевдоним описан дважды (строки %1 и %2); "
                                             "оставьте один раздел.")
                                  .arg(entry->Line)
                                  .arg(section.Line));
                entry = &section;
            }
        }
    }

    TAliasTarget target;
    target.Alias = alias;
    // Reached both when the file does not exist and when it has no such section.
    if (entry == nullptr) {
        if (alias.compare(QStringLiteral("Test"), Qt::CaseInsensitive) != 0)
            throw EDatabaseError(
                QStringLiteral("Псевдоним базы данных «%1» не найден. Опишите его разделом "
                               "[%1] в файле %2.")
                    .arg(alias, file));
        target.Driver = QStringLiteral("sqlite");
        target.Path = DefaultDatabasePath();
        target.EmbeddedDefault = true;
        return target;
    }

    target.Source = file;
    // Comes before the driver is looked at, so it holds for an sqlite entry too, and for a
    // password key with an empty value.
    if (entry->Keys.count(QStringLiteral("password")) != 0)
        FailEntry(file, *entry,
                  QStringLiteral("ключ password недопустим (строка %1): пароли никогда не "
                                 "хранятся в этом файле. Удалите его; для PostgreSQL пароль "
                                 "берётся из ~/.pgpass или файла служб libpq.")
                      .arg(entry->KeyLines.at(QStringLiteral("password"))));
    target.Driver = entry->Value("driver").toLower();
    if (target.Driver == QLatin1String("sqlite")) {
        QString path = entry->Value("path");
        if (path.isEmpty())
            FailEntry(file, *entry, QStringLiteral("для driver=sqlite нужен ключ path=."));
        // Names that SQLite or Qt read as something other than a file on disk: ":memory:" (a
        // database in memory, gone with the program, whose name init would write as a file),
        // any name beginning with ":" (Qt's built-in resources), a "file:" URI (Debian's
        // SQLite reads those); and a folder.
        const bool notAFile = path.startsWith(':') ||
                              path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ||
                              path.endsWith('/');
        // The raw value had to be tested before this: made absolute, ":memory:" no longer begins
        // with a colon, and cleanPath drops a closing slash. Only the user's own home is expanded;
        // "~/a.db" keeps its slash through mid(1), while "~bob/a.db" counts as relative.
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        // Relative to the folder of the aliases file, not the current directory, so an alias leads
        // to the same database wherever the program is started.
        if (QDir::isRelativePath(path))
            path = QFileInfo(file).absolutePath() + '/' + path;
        target.Path = QDir::cleanPath(path);
        // Whether it is a folder can be asked only of the resolved path. A path where nothing
        // exists yet passes.
        if (notAFile || QFileInfo(target.Path).isDir())
            FailEntry(file, *entry,
                      QStringLiteral("path=%1 (строка %2) не ведёт к файлу. Псевдоним должен "
                                     "вести к файлу базы данных на диске, например "
                                     "path=/srv/testing/test.db.")
                          .arg(entry->Value("path"))
                          .arg(entry->KeyLines.at(QStringLiteral("path"))));
    } else if (target.Driver == QLatin1String("postgresql")) {
        target.ConnectionString = entry->Value("connection");
        if (target.ConnectionString.isEmpty())
            FailEntry(file, *entry,
                      QStringLiteral("для driver=postgresql нужен ключ connection= со строкой "
                                     "подключения libpq."));
        // Read as libpq reads it, so that no spelling of a password gets past: a tab for a
        // space, a URI's user:password@ or a percent-encoded ?pass%77ord=.
        std::map<QString, QString> settings;
        try {
            // Parsed only for the password check; the target keeps the string as written.
            settings = ConnectionSettings(target.ConnectionString);
        } catch (const EDatabaseError& error) {
            FailEntry(file, *entry, error.Message());
        }
        if (HasPassword(settings))
            FailEntry(file, *entry,
                      QStringLiteral("строка подключения содержит пароль, а пароли никогда не "
                                     "хранятся в этом файле. Уберите его; libpq возьмёт пароль "
                                     "из ~/.pgpass или файла служб."));
    } else if (target.Driver.isEmpty()) {
        // Kept apart from the unknown driver below, whose message would quote an empty name.
        FailEntry(file, *entry, QStringLiteral("не указан ключ driver= (sqlite или postgresql)."));
    } else {
        FailEntry(file, *entry,
                  QStringLiteral("неизвестный драйвер «%1»; допустимы sqlite и postgresql.")
                      .arg(target.Driver));
    }
    return target;
}
