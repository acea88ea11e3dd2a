/*
 * Carries out the commands of testing-db: each command copies the parsed options into its job's
 * own options, runs the job, and turns the result into Russian lines and an exit code. Results go
 * to stdout; problems, notices and refusals go to stderr. A wrong argument gives ExitUsage before
 * the job starts, while faults found in the data give ExitProblems. Nothing here catches
 * exceptions, so one thrown by a job passes on to the caller.
 */
#include "tools/Commands.h"

#include "jobs/Backup.h"
#include "jobs/Export.h"
#include "jobs/Prepare.h"
#include "jobs/Reports.h"
#include "jobs/Rescore.h"
#include "jobs/Shown.h"
#include "tools/Progress.h"

#include <QDate>
#include <cstdio>
#include <tuple>

// Writes UTF-8 whatever the locale. The flush after each line keeps stdout and stderr lines in
// order when both go to one place, and shows them at once through a pipe.
void PrintOut(const QString& text) {
    std::fputs((text + '\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void PrintError(const QString& text) {
    std::fputs((text + '\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

namespace {

void PrintErrors(const QStringList& lines) {
    for (const QString& line : lines)
        PrintError(line);
}

// A date as the command line gives it: dd.mm.yyyy (the day and the month also without their
// leading zero, 1.3.2026) or yyyy-mm-dd; null when it is neither.
QDate ParseCommandDate(const QString& text) {
    // The day comes first: 1.3.2026 is the first of March. A day the month lacks, such as
    // 31.2.2026, fails both patterns and comes back null.
    QDate date = QDate::fromString(text, QStringLiteral("d.M.yyyy"));
    if (!date.isValid())
        date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return date;
}

// The options every job on a file takes, as the command line gave them.
template <class TOptions> TOptions FileJob(const ToolOptions& options) {
    // TOptions must have Alias, File and Force; its other fields keep their defaults until the
    // caller sets them.
    TOptions job;
    job.Alias = options.Alias;
    job.File = options.File;
    job.Force = options.Force;
    return job;
}

// A long job with its bar on a terminal; Ctrl+C (or SIGTERM, SIGHUP) stops it, leaving
// nothing half-written.
template <class TOptions, class TResult>
TResult RunWatched(TResult (*job)(const TOptions&, TJobProgress&), const TOptions& options) {
    // Declared before the progress display and so destroyed after it: the watch covers the
    // display's whole life.
    TInterruptWatch interrupts;
    TTerminalProgress progress;
    return job(options, progress);
}

} // namespace

int InitCommand(const ToolOptions& options) {
    TInitOptions init;
    init.Alias = options.Alias;
    init.IfMissing = options.IfMissing;
    const TInitResult done = InitDatabase(init);
    // A database already there counts as success, and the counts of the result are not printed for
    // it.
    if (done.AlreadyThere) {
        PrintOut(QStringLiteral("База данных уже есть: %1").arg(done.Where));
        return ExitOk;
    }
    if (done.ReplacedEmptyFile)
        PrintOut(QStringLiteral("В файле %1 не было ни одной таблицы; он заменён новой базой "
                                "данных.")
                     .arg(done.Where));
    PrintOut(QStringLiteral("Создана база данных %1 с образцом содержания: %2 вопросов, %3 "
                            "шкал.")
                 .arg(done.Where)
                 .arg(done.Questions)
                 .arg(done.Scales));
    return ExitOk;
}

int ImportCommand(const ToolOptions& options) {
    const TContentLoad load = ReadImportFolder(options.Folder);
    // Printed before Ok() is asked, so lines that do not stop the import are shown too.
    PrintErrors(ProblemLines(load));
    // Returning here, ahead of ImportContent, is what keeps the promise that the database is
    // unchanged.
    if (!load.Ok()) {
        PrintError(QStringLiteral("Файлы не загружены, база данных не изменена. Исправьте "
                                  "названные строки и повторите."));
        return ExitProblems;
    }
    TImportOptions import;
    import.Alias = options.Alias;
    import.Force = options.Force;
    const TImportResult done = ImportContent(import, load.Content);
    QString said = QStringLiteral("Содержание базы %1 заменено: %2 вопросов, %3 заключений, %4 "
                                  "описаний шкал. Записи испытуемых не тронуты: %5.")
                       .arg(done.Where)
                       .arg(done.Questions)
                       .arg(done.Conclusions)
                       .arg(done.Descriptions)
                       .arg(done.Respondents);
    if (done.Respondents > 0)
        said += QStringLiteral(" Их баллы подсчитаны по прежним очкам; пересчитать их по новым "
                               "очкам и записанным ответам: testing-db rescore.");
    PrintOut(said);
    return ExitOk;
}

int CheckCommand(const ToolOptions& options) {
    TCheckOptions check;
    check.Alias = options.Alias;
    TTerminalProgress progress;
    const TCheckResult found = CheckTestDatabase(check, progress);
    for (const TContentProblem& problem : found.Problems)
        PrintError(problem.ToString());
    // Ready() decides the exit code, not whether Problems is empty. The verdict follows it: to
    // stderr with ExitProblems, to stdout with ExitOk.
    if (!found.Ready()) {
        PrintError(CheckVerdict(found));
        return ExitProblems;
    }
    PrintOut(CheckVerdict(found));
    return ExitOk;
}

int UpgradeCommand(const ToolOptions& options) {
    TUpgradeOptions upgrade;
    upgrade.Alias = options.Alias;
    // Ctrl+C ends the tool there and then: the upgrade is committed whole or not at all.
    TNoProgress none;
    for (const QString& line : UpgradeLines(UpgradeDatabase(upgrade, none)))
        PrintOut(line);
    return ExitOk;
}

int ExportCommand(const ToolOptions& options) {
    TExportOptions export_ = FileJob<TExportOptions>(options);
    export_.Answers = options.Answers;
    export_.Excel = options.Excel;
    // Each tuple carries a pointer to a field of export_, so the loop body parses both dates
    // straight into the job's options. The option's name is there for the message.
    for (const auto& [text, date, option] :
         {std::make_tuple(options.Since, &export_.Since, "--since"),
          std::make_tuple(options.Until, &export_.Until, "--until")}) {
        // An option left out keeps its date null, which the range check below relies on.
        if (text.isEmpty())
            continue;
        *date = ParseCommandDate(text);
        if (date->isNull()) {
            PrintError(QStringLiteral("После %1 нужна дата в виде дд.мм.гггг или гггг-мм-дд, а не "
                                      "«%2».")
                           .arg(QLatin1String(option), text));
            return ExitUsage;
        }
    }
    // Equal dates pass and select a single day. A null QDate sorts before every valid one, so
    // without the null tests --since given alone would be refused here.
    if (!export_.Since.isNull() && !export_.Until.isNull() && export_.Since > export_.Until) {
        PrintError(QStringLiteral("Дата --since позже даты --until: отбирать нечего."));
        return ExitUsage;
    }
    // The ending is compared without regard to case, so LIST.XLSX is accepted. The flag serves
    // only the checks here; the job gets the file name itself.
    const bool xlsx = options.File.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
    if (!xlsx && !options.File.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        PrintError(QStringLiteral("Формат файла %1 не известен: имя файла выгрузки должно "
                                  "кончаться на .xlsx (книга Excel) или .csv.")
                       .arg(Shown(options.File)));
        return ExitUsage;
    }
    if (xlsx && options.Excel) {
        PrintError(QStringLiteral("Параметр --excel относится только к файлам .csv."));
        return ExitUsage;
    }
    const TExportResult done = RunWatched(ExportRespondents, export_);
    PrintErrors(done.Notices);
    // The path goes in last: chained arg calls also search text already inserted, and a %2 within
    // a file name would be taken for a marker.
    PrintOut(
        QStringLiteral("Выгружено испытуемых: %1, в файл %2.").arg(done.Written).arg(done.Path));
    return ExitOk;
}

int BackupCommand(const ToolOptions& options) {
    const TBackupResult done = RunWatched(BackupDatabase, FileJob<TBackupOptions>(options));
    PrintErrors(done.Notices);
    // One arg call with three strings fills the markers in a single pass, so percent signs in the
    // paths stay as they are.
    PrintOut(QStringLiteral("Копия базы %1 сохранена в %2 и проверена: %3.")
                 .arg(done.Where, done.Path, DescribeContents(done.Copied)));
    return ExitOk;
}

int RestoreCommand(const ToolOptions& options) {
    TRestoreOptions restore = FileJob<TRestoreOptions>(options);
    // The job calls this with its plan, so the line about what is being replaced comes out during
    // the restore, not after it. A plan with NewSchema set prints nothing.
    restore.BeforeChanging = [](const TRestorePlan& plan) {
        if (!plan.NewSchema)
            PrintOut(QStringLiteral("Заменяется содержимое базы %1 (%2).")
                         .arg(plan.Where, DescribeContents(plan.Present)));
    };
    const TRestoreResult done = RunWatched(RestoreDatabase, restore);
    PrintOut(QStringLiteral("База %1 восстановлена из копии %2: %3.")
                 .arg(done.Where, done.Path, DescribeContents(done.Copied)));
    return ExitOk;
}

int ReportCommand(const ToolOptions& options) {
    TReportOptions report = FileJob<TReportOptions>(options);
    // Null means the option was not given. An empty value is not null: it goes on to the
    // conversion and is refused.
    if (!options.Respondent.isNull()) {
        // Any key the table can hold: a restored copy may hold 0 and negative ones.
        bool number = false;
        report.Respondent = options.Respondent.trimmed().toLongLong(&number);
        // The flag has to decide, not the value: toLongLong gives 0 on failure, and 0 is a
        // possible key. So " 12 " and "-3" pass, "12a" does not.
        if (!number) {
            PrintError(QStringLiteral("После --respondent нужен ключ записи испытуемого (целое "
                                      "число из столбца ID таблицы Employer), а не «%1».")
                           .arg(options.Respondent));
            return ExitUsage;
        }
    }
    const TReportResult done = RunWatched(WriteReports, report);
    PrintErrors(done.Notices);
    // Faults do not undo the report: the records that could be printed are counted in Written, and
    // the exit code becomes ExitProblems.
    for (const TReportFault& fault : done.Faults)
        PrintError(QStringLiteral("Испытуемый с ключом %1 не напечатан: %2")
                       .arg(fault.Key)
                       .arg(fault.Reason));
    PrintOut(QStringLiteral("Записан отчёт %1: испытуемых %2.").arg(done.Path).arg(done.Written));
    if (done.Faults.empty())
        return ExitOk;
    PrintError(QStringLiteral("Не напечатано записей: %1; на их страницах отчёта сказано почему. "
                              "Проверить базу: testing-db check.")
                   .arg(done.Faults.size()));
    return ExitProblems;
}

int RescoreCommand(const ToolOptions& options) {
    // Set up here and not through RunWatched, because the dry-run callback below needs the
    // progress display by reference. Both are declared before rescore, so they outlive the
    // callback it holds.
    TInterruptWatch interrupts;
    TTerminalProgress progress;
    TRescoreOptions rescore;
    rescore.Alias = options.Alias;
    rescore.DryRun = options.DryRun;
    if (options.DryRun) {
        // The flag first lives inside the closure, hence mutable: the heading is printed with the
        // first change, and not at all when nothing changes.
        rescore.OnChange = [&progress, first = true](const TRescoreChange& change) mutable {
            // Clears the bar so that the lines are not written over it.
            progress.Clear();
            if (first)
                PrintOut(QStringLiteral("Баллы изменятся у испытуемых (ключ ID, ФИО, сумма "
                                        "сейчас → после пересчёта):"));
            first = false;
            // A total going from 40 to 43 ends the line with "40 → 43"; an empty old total is
            // shown as a dash.
            PrintOut(QStringLiteral("%1  %2  %3 → %4")
                         .arg(change.Key)
                         .arg(change.Name, change.OldTotal.isEmpty() ? QStringLiteral("—")
                                                                     : change.OldTotal)
                         .arg(change.NewTotal));
        };
    }
    // Without DryRun no callback is set, and only these closing lines are printed.
    const TRescoreResult done = RescoreRespondents(rescore, progress);
    for (const QString& line : RescoreLines(done, options.DryRun))
        PrintOut(line);
    return ExitOk;
}
