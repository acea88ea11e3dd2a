// testing-db report: the printed report of respondents as one PDF file, without a display.
#include "tools/Commands.h"

#include "database/TestDatabase.h"
#include "platform/data/Exceptions.h"
#include "report/Report.h"
#include "tools/PendingFile.h"
#include "tools/Progress.h"

#include <QDir>
#include <QFile>
#include <QObject>

// Reports one respondent when a key is given, otherwise all of them. A bad key returns ExitUsage,
// and a missing respondent or an empty database ExitProblems; failures to write are thrown. On
// each of these ways out the pending file is removed by its destructor.
int ReportCommand(const ToolOptions& options) {
    qlonglong key = 0;
    if (!options.Respondent.isEmpty()) {
        bool number = false;
        key = options.Respondent.toLongLong(&number);
        // Zero is refused because key 0 means every respondent below: --respondent 0 would
        // otherwise print the whole database.
        if (!number || key <= 0) {
            PrintError(QStringLiteral("После --respondent нужен ключ записи респондента (число из "
                                      "столбца ID таблицы Employer), а не «%1».")
                           .arg(options.Respondent));
            return ExitUsage;
        }
    }
    // Declared before the pending file and so destroyed after it: a first signal during the
    // cleanup is still only noted.
    TInterruptWatch interrupts;
    // Before the database, so that a file in the way costs no connection.
    TPendingFile file(options.File, options.Force);

    // The components the main window reads a respondent through, so that the report is the
    // one the program prints. Nothing is written.
    QObject owner;
    TTestDatabase database;
    CreateTestDatabase(&owner, database);
    database.Database1->SetAliasName(options.Alias);
    database.Database1->Open();
    for (TQuery* query :
         {database.Query1, database.Query2, database.Query3, database.Query4, database.Query5})
        query->Open();
    TQuery& respondents = *database.Query1;
    // LocateKey also selects the row: the callback below reports the current one and doesn't move
    // when a key is given.
    if (key != 0 && !respondents.LocateKey(key)) {
        PrintError(QStringLiteral("В базе нет респондента с ключом %1; отчёт не записан.").arg(key));
        return ExitProblems;
    }
    if (key == 0 && respondents.IsEmpty()) {
        PrintError(QStringLiteral("В базе нет ни одного респондента; отчёт не записан."));
        return ExitProblems;
    }

    QFile out(file.TemporaryPath());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("Не удалось записать файл %1: %2.")
                            .arg(QDir::toNativeSeparators(file.TemporaryPath()), out.errorString()));
    TProgress progress(QStringLiteral("Отчёт"), key != 0 ? 1 : respondents.RecordCount());
    int written = 0;
    if (key == 0)
        respondents.First();
    // The writer pulls reports one at a time: each call fills the next one and returns true, or
    // returns false when there are no more. With a key the second call ends it, as written is then
    // 1; without one, the end of the query does.
    WriteReportPdf(out, [&](TRespondentReport& report) {
        if (key != 0 ? written == 1 : respondents.Eof())
            return false;
        // May throw EInterrupted out through WriteReportPdf, which leaves the final name untouched
        // because Commit is not reached.
        progress.Step();
        report = CurrentRespondentReport(database);
        ++written;
        // Moves on only after the report is built, since it is read from the current row.
        if (key == 0)
            respondents.Next();
        return true;
    });
    // Flushing hands Qt's buffer to the system, so that an error such as a full disk shows up here
    // and not after the file has its final name.
    if (!out.flush() || out.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Не удалось записать файл %1: %2.")
                            .arg(QDir::toNativeSeparators(options.File), out.errorString()));
    // Closed before Commit, which opens the file again by path to sync it; StartFlush is not used
    // here, so the whole wait for the disk falls there.
    out.close();
    file.Commit();
    PrintOut(QStringLiteral("Записан отчёт %1: респондентов %2.")
                 .arg(QDir::toNativeSeparators(options.File))
                 .arg(written));
    return ExitOk;
}
