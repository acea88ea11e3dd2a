// testing-db: prepares and checks the database behind an alias of the testing program.
#include "tools/Commands.h"
#include "tools/PasswordPrompt.h"

#include "platform/data/Exceptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// An option of the command line; it stores what it was given in the tool's options.
struct OptionSpec {
    // Also the key that ties a command's own option to this table, so it must be unique:
    // FindOption returns the first match.
    const char* Name;      // the long name, without the dashes
    const char* ValueName; // nullptr for an option without a value
    const char* Missing;   // said when the value is missing: "После --alias <Missing>."
    // Serves as a switch too: a non-null text makes Takes accept the option for every command and
    // puts it in the general help.
    const char* Help;      // for an option every command takes; nullptr for a command's own
    // Called only when the option was given, so the defaults of ToolOptions stay otherwise. For an
    // option without a value the second argument is an empty string.
    void (*Store)(ToolOptions& options, const QString& value);
};

// The one table from which Run registers the options with the parser, stores them and words their
// errors. A new option needs a field in ToolOptions, an entry here, and either a Help text or a
// CommandOption in each command that takes it. One entry can serve several commands: --force sets
// the same flag everywhere, and each command explains it in its own help.
const OptionSpec Options[] = {
    {"alias", "ИМЯ", "нужно имя псевдонима", "псевдоним базы данных (по умолчанию Test)",
     [](ToolOptions& options, const QString& value) { options.Alias = value; }},
    {"verbose", nullptr, nullptr,
     "при ошибке базы данных вывести и запрос SQL, на котором она случилась",
     [](ToolOptions& options, const QString&) { options.Verbose = true; }},
    {"if-missing", nullptr, nullptr, nullptr,
     [](ToolOptions& options, const QString&) { options.IfMissing = true; }},
    {"force", nullptr, nullptr, nullptr,
     [](ToolOptions& options, const QString&) { options.Force = true; }},
    {"answers", nullptr, nullptr, nullptr,
     [](ToolOptions& options, const QString&) { options.Answers = true; }},
    {"excel", nullptr, nullptr, nullptr,
     [](ToolOptions& options, const QString&) { options.Excel = true; }},
    {"since", "ДАТА", "нужна дата", nullptr,
     [](ToolOptions& options, const QString& value) { options.Since = value; }},
    {"until", "ДАТА", "нужна дата", nullptr,
     [](ToolOptions& options, const QString& value) { options.Until = value; }},
    {"respondent", "КЛЮЧ", "нужен ключ записи испытуемого", nullptr,
     [](ToolOptions& options, const QString& value) { options.Respondent = value; }},
    {"dry-run", nullptr, nullptr, nullptr,
     [](ToolOptions& options, const QString&) { options.DryRun = true; }},
};

// An option a command takes beyond the global ones, with what it means for that command.
struct CommandOption {
    // Must name an entry of the Options table above: Takes, Usage and CommandHelp look it up
    // there, and the last two dereference the result without testing for nullptr.
    const char* Name;
    const char* Help;
};

// A command of the tool. Adding one is adding an entry to Commands below.
struct Command {
    const char* Name;
    const char* Summary;        // its line in the general help
    const char* Arguments;      // its positional arguments as the usage line names them
    // Run refuses both fewer and more, so a command's function may index its arguments up to this
    // count.
    int ArgumentCount;          // exactly this many are required
    // May be nullptr when ArgumentCount is 0, because fewer than none cannot be given.
    const char* WrongArguments; // said when fewer are given
    const char* Description;    // the body of its help
    std::vector<CommandOption> Options;
    // Gets the arguments without the command's name. The options are not const because commands
    // with a file or folder put it there before calling their function.
    int (*Run)(ToolOptions& options, const QStringList& arguments);
};

// The order here is the order of the general help and of the lists of names in error messages. The
// vector is const, so the pointers that FindCommand returns into it stay valid while the tool
// runs.
const std::vector<Command> Commands = {
    {"init",
     "создать базу данных с образцом вопросов",
     "",
     0,
     nullptr,
     "Создаёт базу данных, к которой ведёт псевдоним (без настройки — файл\n"
     "~/.local/share/testing/test.db), с таблицами и образцом вопросов. Файл доступен\n"
     "только владельцу. Существующую базу не трогает: сообщает о ней и завершается с кодом 1.\n"
     "Для сервера PostgreSQL (driver=postgresql) базу создаёт его администратор (createdb\n"
     "-E UTF8); init создаёт в ней таблицы и отказывается, если хоть одна из них уже есть.",
     {{"if-missing", "если база уже есть, сообщить об этом и завершиться с кодом 0"}},
     [](ToolOptions& options, const QStringList&) { return InitCommand(options); }},
    {"import",
     "заменить вопросы, очки и тексты шкал своими из файлов CSV",
     "ПАПКА",
     1,
     "Команде import нужна одна папка с файлами CSV.",
     "Заменяет вопросы, очки, заключения и описания шкал содержимым файлов\n"
     "Table1.csv (Question,Label,A,B,C), Balls.csv (Question,Factor,A1,B1,C1),\n"
     "Refs.csv (Factor,Lowest,Highest) и Table2.csv (Factor,Factors,Description) из ПАПКИ.\n"
     "Файлы в UTF-8, первая строка — заголовок с именами столбцов. Сначала проверяется всё;\n"
     "при любой ошибке база не меняется, а каждая ошибка выводится как файл:строка: что\n"
     "(первые 20, затем их число). Столбцы разделяются запятыми.\n"
     "Записи испытуемых (таблица Employer) не меняются никогда: их баллы остаются\n"
     "подсчитанными по прежним очкам, пересчитать их по новым — testing-db rescore.",
     {{"force", "заменить, даже если в базе уже есть записи испытуемых"}},
     [](ToolOptions& options, const QStringList& arguments) {
         // The argument exists: Run compares the number of arguments with ArgumentCount before it
         // calls this. The same holds for the other commands that read arguments[0].
         options.Folder = arguments[0];
         return ImportCommand(options);
     }},
    {"check",
     "проверить, есть ли в базе всё, что нужно программе",
     "",
     0,
     nullptr,
     "Проверяет, что в базе есть все таблицы и столбцы нужных типов и ширины, вопросы\n"
     "1–105 с очками и заключения шкал 0–16, и называет всё, чего не хватает. Завершается\n"
     "с кодом 1, если программа не сможет работать с этой базой.",
     {},
     [](ToolOptions& options, const QStringList&) { return CheckCommand(options); }},
    {"upgrade",
     "добавить в базу прежней версии таблицы записи тестирований",
     "",
     0,
     nullptr,
     "Добавляет в базу, сделанную до них, таблицы Runs и Answers, где записываются время\n"
     "каждого тестирования и ответы (и столбец Answers.Seconds со временем каждого ответа),\n"
     "и таблицу EmployerKeyRuns — ключи испытуемых отрезками подряд идущих ключей, по которым\n"
     "программа быстро открывает их список, — заполняя её по ключам Employer, с журналом её\n"
     "изменений EmployerKeyLog; заполняет её заново, если она не совпадает с ключами.\n"
     "Всё в одной транзакции; ничего другого в базе не меняет. Если всё уже есть, сообщает\n"
     "об этом. Несколько upgrade сразу выполняются по очереди.",
     {},
     [](ToolOptions& options, const QStringList&) { return UpgradeCommand(options); }},
    {"export",
     "выгрузить испытуемых в книгу Excel (.xlsx) или файл CSV",
     "ФАЙЛ",
     1,
     "Команде export нужно имя файла: ФАЙЛ.xlsx или ФАЙЛ.csv.",
     "Выгружает всех испытуемых в порядке таблицы результатов: ключ записи ID (тот, что\n"
     "принимает report --respondent), столбцы таблицы (Фамилия, Пол, Дата рождения,\n"
     "Должность, MD … Q4, Сумма), затем дату и время начала теста и отметку, завершён ли\n"
     "он; с --answers ещё 105 ответов (1, 2 или 3) в столбцах «1» … «105». Формат задаёт\n"
     "расширение файла: .xlsx — книга Excel с датами и числами в своих ячейках, .csv —\n"
     "текст UTF-8 через запятую (RFC 4180) для программ статистики, даты в нём по ISO 8601\n"
     "(1980-05-17; начало теста по местному времени со смещением от UTC,\n"
     "2026-12-01T10:15:00+03:00). Текст, который начинается с «=», «+», «-» или «@» (и после\n"
     "табуляций и возвратов каретки), в CSV получает впереди апостроф, чтобы таблица не\n"
     "приняла его за формулу. Знак NUL внутри текста, которого таблицы не хранят, в обоих\n"
     "форматах записывается как «\uFFFD». Файл доступен только владельцу и появляется под\n"
     "своим именем, лишь когда записан целиком; существующий файл заменяется только с\n"
     "--force.",
     {{"answers", "добавить ответы на 105 вопросов"},
      {"excel", "CSV для Excel в русской локали: метка UTF-8, «;» между полями, даты дд.мм.гггг"},
      {"since", "только тесты, начатые в этот день или позже (д.м.гггг или гггг-мм-дд)"},
      {"until", "только тесты, начатые в этот день или раньше"},
      {"force", "заменить существующий файл"}},
     [](ToolOptions& options, const QStringList& arguments) {
         options.File = arguments[0];
         return ExportCommand(options);
     }},
    {"backup",
     "сохранить копию всей базы в файл",
     "ФАЙЛ",
     1,
     "Команде backup нужно имя файла копии.",
     "Сохраняет согласованную копию всей базы — испытуемых, тесты с ответами и вопросы —\n"
     "в новый файл SQLite, пока программы работают и записывают результаты. Копия\n"
     "с сервера PostgreSQL — тоже файл SQLite со схемой программы. Копия доступна только\n"
     "владельцу, проверяется после записи (целостность и число строк каждой таблицы)\n"
     "и появляется под своим именем, лишь когда проверена.",
     {{"force", "заменить существующий файл"}},
     [](ToolOptions& options, const QStringList& arguments) {
         options.File = arguments[0];
         return BackupCommand(options);
     }},
    {"restore",
     "восстановить базу из копии, сделанной командой backup",
     "ФАЙЛ",
     1,
     "Команде restore нужен файл копии.",
     "Записывает испытуемых, тесты с ответами и вопросы из копии в базу, к которой ведёт\n"
     "псевдоним (файл SQLite или сервер PostgreSQL), одной транзакцией: целиком или никак.\n"
     "Сначала проверяет копию. Базу, в которой уже есть записи испытуемых, заменяет\n"
     "только с --force и сначала говорит, что заменит; записи не объединяются.\n"
     "Переход с файла на сервер: backup с псевдонимом файла, затем restore с псевдонимом\n"
     "сервера.",
     {{"force", "заменить содержимое базы, в которой уже есть испытуемые"}},
     [](ToolOptions& options, const QStringList& arguments) {
         options.File = arguments[0];
         return RestoreCommand(options);
     }},
    {"report",
     "записать отчёт о результатах испытуемых в файл PDF",
     "ФАЙЛ.pdf",
     1,
     "Команде report нужно имя файла PDF.",
     "Записывает в файл PDF отчёт о результатах тестирования, такой же, как печатает\n"
     "программа: данные испытуемого, дату теста, профиль по 17 шкалам (с прежними\n"
     "тестами того же человека и баллами по датам), баллы с порогами, толкование,\n"
     "протокол ответов с секундами каждого и строку для подписи; организацию и психолога\n"
     "в заголовке берёт из report.ini в папке настроек программы (~/.config/testing).\n"
     "С --respondent КЛЮЧ — одного испытуемого (КЛЮЧ — столбец ID таблицы\n"
     "Employer), без него — всех в порядке таблицы результатов, одного за другим, каждого\n"
     "с новой страницы. Экран не нужен. В файле личные данные: он доступен только\n"
     "владельцу и появляется под своим именем, лишь когда записан целиком; существующий\n"
     "файл заменяется только с --force. База данных не изменяется.",
     {{"respondent", "только испытуемый с этим ключом"}, {"force", "заменить существующий файл"}},
     [](ToolOptions& options, const QStringList& arguments) {
         options.File = arguments[0];
         return ReportCommand(options);
     }},
    {"rescore",
     "пересчитать баллы испытуемых по их ответам и нынешним очкам",
     "",
     0,
     nullptr,
     "Заново считает баллы шкал S1–S17 и сумму Balls каждого испытуемого, чей последний\n"
     "тест завершён и все 105 ответов которого записаны (таблица Answers), по этим ответам\n"
     "и очкам, которые сейчас в таблице Balls, так же, как их считает тест. Нужен, когда\n"
     "очки изменились (import --force). Все изменения записываются одной транзакцией:\n"
     "целиком или никак. Испытуемые без записанных ответов и с незавершённым тестом\n"
     "остаются как есть; сколько их, сказано в конце. Очки, которые отвергает check (нет\n"
     "очков вопроса, суммы не помещаются в 16-битные баллы), отвергаются и здесь, и база\n"
     "не меняется.",
     {{"dry-run", "только показать, у кого изменятся баллы (ключ, ФИО, сумма до и после); "
                  "база не меняется"}},
     [](ToolOptions& options, const QStringList&) { return RescoreCommand(options); }},
};

// The parser reports names without dashes. A name of one letter gets one dash, as in -x, a longer
// one gets two, as in --colour.
QString Dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Returns nullptr for a name outside the table, such as help or version, which Run adds to the
// parser by itself.
const OptionSpec* FindOption(const QString& name) {
    for (const OptionSpec& option : Options) {
        if (name == QLatin1String(option.Name))
            return &option;
    }
    return nullptr;
}

// The match is exact, with case: Import is not import.
const Command* FindCommand(const QString& name) {
    for (const Command& command : Commands) {
        if (name == QLatin1String(command.Name))
            return &command;
    }
    return nullptr;
}

// The option must come from the Options table, since the result of FindOption is used unchecked.
// Run and TakenOnlyBy pass only such names.
bool Takes(const Command& command, const QString& option) {
    // Options with a general help text, alias and verbose, suit every command, so they are not
    // repeated in the commands' own lists.
    if (FindOption(option)->Help != nullptr)
        return true;
    for (const CommandOption& own : command.Options) {
        if (option == QLatin1String(own.Name))
            return true;
    }
    return false;
}

// "--alias ИМЯ", as usage lines and helps name an option.
QString OptionUsage(const OptionSpec& option) {
    QString usage = QStringLiteral("--") + QString::fromUtf8(option.Name);
    if (option.ValueName != nullptr)
        usage += ' ' + QString::fromUtf8(option.ValueName);
    return usage;
}

// "  name   help" lines with the helps in one column.
QString Columns(const std::vector<std::pair<QString, QString>>& rows) {
    // Widths are counted in QString characters, not in UTF-8 bytes, so Russian words line up:
    // "--alias ИМЯ" counts as 11.
    int width = 0;
    for (const auto& row : rows)
        width = std::max(width, int(row.first.size()));
    QStringList lines;
    // A negative field width pads on the right. With 11 as the longest name, every help starts
    // after 2 + 11 + 3 = 16 characters.
    for (const auto& row : rows)
        lines << QStringLiteral("  %1   %2").arg(row.first, -width).arg(row.second);
    return lines.join('\n');
}

QString GeneralHelp() {
    std::vector<std::pair<QString, QString>> commands;
    QStringList names;
    for (const Command& command : Commands) {
        commands.emplace_back(QString::fromUtf8(command.Name), QString::fromUtf8(command.Summary));
        names << QString::fromUtf8(command.Name);
    }
    std::vector<std::pair<QString, QString>> options;
    for (const OptionSpec& option : Options) {
        // Only the options every command takes belong here; the others are listed by the help of
        // the commands that take them.
        if (option.Help != nullptr)
            options.emplace_back(OptionUsage(option), QString::fromUtf8(option.Help));
    }
    // These two are added by hand because they are not in the Options table: Run answers them
    // itself and nothing is stored for them.
    options.emplace_back(QStringLiteral("--help"),
                         QStringLiteral("эта справка; testing-db КОМАНДА --help — справка по "
                                        "команде"));
    options.emplace_back(QStringLiteral("--version"), QStringLiteral("версия программы"));
    return QStringLiteral("testing-db — подготовка и проверка базы данных программы тестирования.\n"
                          "\n"
                          "Использование: testing-db [--alias ИМЯ] КОМАНДА [ПАРАМЕТРЫ]\n"
                          "\n"
                          "Команды:\n%1\n"
                          "\n"
                          "Параметры:\n%2\n"
                          "\n"
                          "Коды завершения: 0 — готово, 1 — найдены неполадки (ничего не "
                          "изменено),\n"
                          "2 — неверный вызов.")
        .arg(Columns(commands), Columns(options));
}

// Builds the line from the same tables that Run checks against, so the two agree. For import it
// gives "testing-db [--alias ИМЯ] import ПАПКА [--force]"; for check, which has neither arguments
// nor options of its own, it ends at the name.
QString Usage(const Command& command) {
    QString usage = QStringLiteral("testing-db [--alias ИМЯ] ") + QString::fromUtf8(command.Name);
    if (command.ArgumentCount > 0)
        usage += ' ' + QString::fromUtf8(command.Arguments);
    for (const CommandOption& own : command.Options) {
        usage += QStringLiteral(" [%1]").arg(OptionUsage(*FindOption(QString::fromUtf8(own.Name))));
    }
    return usage;
}

QString CommandHelp(const Command& command) {
    QString help = QStringLiteral("Использование: ") + Usage(command) + QStringLiteral("\n\n") +
                   QString::fromUtf8(command.Description);
    std::vector<std::pair<QString, QString>> options;
    for (const CommandOption& own : command.Options) {
        // The form of the option, with the name of its value, comes from the common table, while
        // the explanation is the command's: --force replaces a file for export but the contents of
        // the database for restore.
        options.emplace_back(OptionUsage(*FindOption(QString::fromUtf8(own.Name))),
                             QString::fromUtf8(own.Help));
    }
    if (!options.empty())
        help += QStringLiteral("\n\n") + Columns(options);
    return help;
}

// Returns the exit code so that a caller can print and leave in one statement. Both lines go to
// standard error, which keeps standard output free for results.
int UsageError(const QString& message) {
    PrintError(message);
    PrintError(QStringLiteral("Справка: testing-db --help"));
    return ExitUsage;
}

// What the parser refused, in the tool's words.
QString ParseError(const QCommandLineParser& parser, const QStringList& args) {
    // Only the first unknown name is reported, even when the parser collected several.
    if (!parser.unknownOptionNames().isEmpty())
        return QStringLiteral("Неизвестный параметр %1.")
            .arg(Dashed(parser.unknownOptionNames().first()));
    // Starts at 1 to skip the program's name and stops at "--", after which the parser takes
    // everything as a positional argument.
    for (int i = 1; i < args.size() && args[i] != QLatin1String("--"); ++i) {
        for (const OptionSpec& option : Options) {
            const QString dashed = QStringLiteral("--") + QString::fromUtf8(option.Name);
            // The parser takes whatever follows as the value, so a value can be missing only at
            // the very end: "export a.csv --since" gives "После --since нужна дата."
            if (option.ValueName != nullptr && args[i] == dashed && i + 1 == args.size())
                return QStringLiteral("После %1 %2.")
                    .arg(dashed, QString::fromUtf8(option.Missing));
            // The equals sign is part of the comparison, so a plain --force passes and --force=1
            // is reported.
            if (option.ValueName == nullptr && args[i].startsWith(dashed + '='))
                return QStringLiteral("Параметр %1 не принимает значения.").arg(dashed);
        }
    }
    // For a refusal that matches none of the cases above, the parser's own text is better than no
    // reason.
    return parser.errorText();
}

// Run calls this only for an option without a general help, so the list stays short: --since names
// export alone, --force names import, export, backup, restore and report.
QString TakenOnlyBy(const QString& option) {
    QStringList names;
    for (const Command& command : Commands) {
        if (Takes(command, option))
            names << QString::fromUtf8(command.Name);
    }
    // The noun follows the number of names: singular for one command, plural for several.
    return QStringLiteral("Параметр --%1 есть только у %2 %3.")
        .arg(option, names.size() == 1 ? QStringLiteral("команды") : QStringLiteral("команд"),
             names.join(QStringLiteral(", ")));
}

// Checks the whole command line before any command starts, in a fixed order: what the parser
// refuses, the version, the values, the command's name, its help, its options and the number of
// its arguments. An earlier step decides the answer, so a wrong option is reported even next to
// --help. A usage error returns before the command's function is called.
int Run(const QStringList& args) {
    QCommandLineParser parser;
    // Plain options rather than the parser's built-in help, because the texts are made here from
    // the tables and depend on the command.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOption(help);
    parser.addOption(version);
    for (const OptionSpec& option : Options) {
        // The description stays empty: the parser's help is not printed. A value name is what
        // makes the parser expect a value.
        parser.addOption(option.ValueName != nullptr
                             ? QCommandLineOption(QString::fromUtf8(option.Name), QString(),
                                                  QString::fromUtf8(option.ValueName))
                             : QCommandLineOption(QString::fromUtf8(option.Name)));
    }
    // parse only reports failure, where process would print its own message and end the program;
    // this way the wording and the exit code stay with the tool.
    if (!parser.parse(args))
        return UsageError(ParseError(parser, args));
    if (parser.isSet(version)) {
        PrintOut(QStringLiteral("testing-db (testing) %1").arg(QStringLiteral(TESTING_VERSION)));
        return ExitOk;
    }

    ToolOptions options;
    for (const OptionSpec& option : Options) {
        const QString name = QString::fromUtf8(option.Name);
        // When an option is repeated, value gives the last one: "--alias A --alias B" works with
        // B.
        if (parser.isSet(name))
            option.Store(options, option.ValueName != nullptr ? parser.value(name) : QString());
    }
    // The default is not empty, so this means that an empty name was typed. A name of spaces alone
    // gets past here and is refused by the loop below.
    if (options.Alias.isEmpty())
        return UsageError(QStringLiteral("Имя псевдонима не может быть пустым."));
    // An empty value is no value: never taken as the option left out.
    for (const OptionSpec& option : Options) {
        const QString name = QString::fromUtf8(option.Name);
        // Without this, --respondent="" would reach the report as an empty string, the same as no
        // option at all, which by the command's help means every respondent.
        if (option.ValueName != nullptr && parser.isSet(name) &&
            parser.value(name).trimmed().isEmpty())
            return UsageError(QStringLiteral("После --%1 %2, а не пустое значение.")
                                  .arg(name, QString::fromUtf8(option.Missing)));
    }

    QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty()) {
        // Help without a command is a result: it goes to standard output with code 0. The same
        // line without --help is a usage error.
        if (parser.isSet(help)) {
            PrintOut(GeneralHelp());
            return ExitOk;
        }
        QStringList names;
        for (const Command& command : Commands)
            names << QString::fromUtf8(command.Name);
        // Joins all names but the last with commas and puts the last after "или": "init, import, …
        // report или rescore".
        return UsageError(
            QStringLiteral("Не указана команда: %1 или %2.")
                .arg(names.mid(0, names.size() - 1).join(QStringLiteral(", ")), names.last()));
    }
    // Takes the name off the list, so from here on arguments holds only what belongs to the
    // command and can be compared with ArgumentCount.
    const Command* command = FindCommand(arguments.takeFirst());
    if (command == nullptr)
        return UsageError(
            QStringLiteral("Неизвестная команда %1.").arg(parser.positionalArguments().first()));
    // Stands before the checks of options and arguments, so that "import --help" works without a
    // folder.
    if (parser.isSet(help)) {
        PrintOut(CommandHelp(*command));
        return ExitOk;
    }
    // An option foreign to the command is refused rather than ignored: "check --force" ends with
    // code 2, and the user does not go on believing that it had an effect.
    for (const OptionSpec& option : Options) {
        const QString name = QString::fromUtf8(option.Name);
        if (parser.isSet(name) && !Takes(*command, name))
            return UsageError(TakenOnlyBy(name));
    }
    if (arguments.size() < command->ArgumentCount)
        return UsageError(QString::fromUtf8(command->WrongArguments));
    // Names the first argument beyond the count: for "backup a.db b.db c.db" that is b.db.
    if (arguments.size() > command->ArgumentCount)
        return UsageError(
            QStringLiteral("Лишний параметр %1.").arg(arguments[command->ArgumentCount]));
    try {
        // The command's own exit code becomes the tool's, unchanged.
        return command->Run(options, arguments);
    } catch (const EDatabaseError& error) {
        PrintError(error.Message());
        // The statement is printed only on request and only when the error carries one.
        if (options.Verbose && !error.Sql().isEmpty())
            PrintError(QStringLiteral("Запрос: %1").arg(error.Sql()));
        return ExitProblems;
    }
}

// The report draws text and pictures, which needs Qt Gui; without a display, on the offscreen
// platform. The other commands do without it.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char* argv[]) {
    // The application must exist before the parser gets its arguments, so the raw ones are
    // searched. Every position is looked at, because options may stand before the command, as in
    // "--alias Test report a.pdf".
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "report") {
            // Must be set before the application is constructed, which is when Qt Gui chooses its
            // platform. It replaces a value set outside, so the report is made the same way with a
            // display or without.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            // A tool run from a service or cron has no runtime folder, and needs none.
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                      const QString& message) {
                // Only this one message is dropped; every other message of Qt still reaches
                // standard error in Qt's usual format. The handler is installed before the
                // application is made, so that messages from its start pass through it too.
                if (!message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
                    std::fputs((qFormatLogMessage(type, context, message) + '\n').toLocal8Bit(),
                               stderr);
            });
            return std::make_unique<QGuiApplication>(argc, argv);
        }
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

} // namespace

int main(int argc, char* argv[]) {
    // Held outside the try block, so the application still exists while the handlers below print,
    // and is destroyed only when main returns.
    const std::unique_ptr<QCoreApplication> application = MakeApplication(argc, argv);
    // Comes before Run because a command may need the password as soon as it opens its database.
    AskPasswordsOnTerminal();
    try {
        // This list starts with the program's name, which the parser expects and skips.
        return Run(QCoreApplication::arguments());
    } catch (const Exception& error) {
        // The last stop for a job's failure: its message goes to standard error and the exit code
        // is 1, so a script sees a failed job as it sees problems found.
        PrintError(error.Message());
        return ExitProblems;
    } catch (const std::exception& error) {
        // The text of a standard exception is plain bytes, read here in the encoding of the
        // locale.
        PrintError(QString::fromLocal8Bit(error.what()));
        return ExitProblems;
    }
}
