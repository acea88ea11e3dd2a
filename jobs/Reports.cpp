#include "jobs/Reports.h"

#include "database/TestDatabase.h"
#include "jobs/PendingFile.h"
#include "platform/data/Exceptions.h"
#include "report/Report.h"

#include <QDir>
#include <QFile>
#include <QObject>

TReportResult WriteReports(const TReportOptions& options, TJobProgress& progress) {
    const qlonglong key = options.Respondent;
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
    if (key != 0 && !respondents.LocateKey(key))
        throw Exception(
            QStringLiteral("В базе нет респондента с ключом %1; отчёт не записан.").arg(key));
    if (key == 0 && respondents.IsEmpty())
        throw Exception(QStringLiteral("В базе нет ни одного респондента; отчёт не записан."));

    QFile out(file.TemporaryPath());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(
            QStringLiteral("Не удалось записать файл %1: %2.")
                .arg(QDir::toNativeSeparators(file.TemporaryPath()), out.errorString()));
    TReportResult result;
    {
        TJobPhase phase(progress, QStringLiteral("Отчёт"),
                        key != 0 ? 1 : respondents.RecordCount());
        if (key == 0)
            respondents.First();
        WriteReportPdf(out, [&](TRespondentReport& report) {
            if (key != 0 ? result.Written == 1 : respondents.Eof())
                return false;
            phase.Step();
            report = CurrentRespondentReport(database);
            ++result.Written;
            if (key == 0)
                respondents.Next();
            return true;
        });
        if (!out.flush() || out.error() != QFileDevice::NoError)
            throw Exception(QStringLiteral("Не удалось записать файл %1: %2.")
                                .arg(QDir::toNativeSeparators(options.File), out.errorString()));
        out.close();
        file.Commit();
    }
    result.Path = QDir::toNativeSeparators(options.File);
    return result;
}
