// testing-db: prepares and checks the database behind an alias of the testing program.
#include "tools/Commands.h"

#include "platform/data/Exceptions.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

const char* const GeneralHelp =
    "testing-db — подготовка и проверка базы данных программы тестирования.\n"
    "\n"
    "Использование: testing-db [--alias ИМЯ] КОМАНДА [ПАРАМЕТРЫ]\n"
    "\n"
    "Команды:\n"
    "  init     создать базу данных с образцом вопросов\n"
    "  import   заменить вопросы, очки и тексты шкал своими из файлов CSV\n"
    "  check    проверить, есть ли в базе всё, что нужно программе\n"
    "\n"
    "Параметры:\n"
    "  --alias ИМЯ   псевдоним базы данных (по умолчанию Test)\n"
    "  --help        эта справка; testing-db КОМАНДА --help — справка по команде\n"
    "\n"
    "Коды завершения: 0 — готово, 1 — найдены неполадки (ничего не изменено),\n"
    "2 — неверный вызов.";

const char* const InitHelp =
    "Использование: testing-db [--alias ИМЯ] init [--if-missing]\n"
    "\n"
    "Создаёт базу данных, к которой ведёт псевдоним (без настройки — файл\n"
    "~/.local/share/testing/test.db), с таблицами и образцом вопросов. Файл доступен\n"
    "только владельцу. Существующую базу не трогает: сообщает о ней и завершается с кодом 1.\n"
    "Для сервера PostgreSQL (driver=postgresql) базу создаёт его администратор (createdb\n"
    "-E UTF8); init создаёт в ней таблицы и отказывается, если хоть одна из них уже есть.\n"
    "\n"
    "  --if-missing   если база уже есть, сообщить об этом и завершиться с кодом 0";

const char* const ImportHelp =
    "Использование: testing-db [--alias ИМЯ] import ПАПКА [--force]\n"
    "\n"
    "Заменяет вопросы, очки, заключения и описания шкал содержимым файлов\n"
    "Table1.csv (Question,Label,A,B,C), Balls.csv (Question,Factor,A1,B1,C1),\n"
    "Refs.csv (Factor,Lowest,Highest) и Table2.csv (Factor,Factors,Description) из ПАПКИ.\n"
    "Файлы в UTF-8, первая строка — заголовок с именами столбцов. Сначала проверяется всё;\n"
    "при любой ошибке база не меняется, а каждая ошибка выводится как файл:строка: что.\n"
    "Записи испытуемых (таблица Employer) не меняются никогда.\n"
    "\n"
    "  --force   заменить, даже если в базе уже есть записи испытуемых";

const char* const CheckHelp =
    "Использование: testing-db [--alias ИМЯ] check\n"
    "\n"
    "Проверяет, что в базе есть все таблицы и столбцы нужных типов и ширины, вопросы\n"
    "1–105 с очками и заключения шкал 0–16, и называет всё, чего не хватает. Завершается\n"
    "с кодом 1, если программа не сможет работать с этой базой.";

int Usage(const QString& message) {
    PrintError(message);
    PrintError(QStringLiteral("Справка: testing-db --help"));
    return ExitUsage;
}

int Run(const QStringList& args) {
    ToolOptions options;
    QString command;
    QStringList positional;
    bool help = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            help = true;
        else if (arg == QLatin1String("--alias")) {
            if (i + 1 >= args.size() || args[i + 1].isEmpty())
                return Usage(QStringLiteral("После --alias нужно имя псевдонима."));
            options.Alias = args[++i];
        } else if (arg.startsWith(QLatin1String("--alias=")))
            options.Alias = arg.mid(8);
        else if (arg == QLatin1String("--if-missing"))
            options.IfMissing = true;
        else if (arg == QLatin1String("--force"))
            options.Force = true;
        else if (arg.startsWith('-') && arg.size() > 1)
            return Usage(QStringLiteral("Неизвестный параметр %1.").arg(arg));
        else if (command.isEmpty())
            command = arg;
        else
            positional << arg;
    }
    if (options.Alias.isEmpty())
        return Usage(QStringLiteral("Имя псевдонима не может быть пустым."));

    if (command.isEmpty()) {
        if (help) {
            PrintOut(QString::fromUtf8(GeneralHelp));
            return ExitOk;
        }
        return Usage(QStringLiteral("Не указана команда: init, import или check."));
    }
    const char* commandHelp = command == QLatin1String("init")     ? InitHelp
                              : command == QLatin1String("import") ? ImportHelp
                              : command == QLatin1String("check")  ? CheckHelp
                                                                   : nullptr;
    if (commandHelp == nullptr)
        return Usage(QStringLiteral("Неизвестная команда %1.").arg(command));
    if (help) {
        PrintOut(QString::fromUtf8(commandHelp));
        return ExitOk;
    }
    if (options.IfMissing && command != QLatin1String("init"))
        return Usage(QStringLiteral("Параметр --if-missing есть только у команды init."));
    if (options.Force && command != QLatin1String("import"))
        return Usage(QStringLiteral("Параметр --force есть только у команды import."));

    if (command == QLatin1String("import")) {
        if (positional.size() != 1)
            return Usage(QStringLiteral("Команде import нужна одна папка с файлами CSV."));
        options.Folder = positional[0];
        return ImportCommand(options);
    }
    if (!positional.isEmpty())
        return Usage(QStringLiteral("Лишний параметр %1.").arg(positional[0]));
    return command == QLatin1String("init") ? InitCommand(options) : CheckCommand(options);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    try {
        return Run(args);
    } catch (const Exception& error) {
        PrintError(error.Message());
        return ExitProblems;
    } catch (const std::exception& error) {
        PrintError(QString::fromLocal8Bit(error.what()));
        return ExitProblems;
    }
}
