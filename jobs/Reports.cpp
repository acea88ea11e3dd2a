#include "jobs/Reports.h"

#include "database/TestDatabase.h"
#include "jobs/PendingFile.h"
#include "platform/data/Exceptions.h"
#include "report/Report.h"

#include <QDir>
#include <QFile>
#include <QObject>

namespace {

// The page of a respondent whose record cannot be printed, and the fault that says so.
TRespondentReport FaultPage(TQuery& respondents, const QString& reason, TReportResult& result) {
    const qlonglong key = respondents.RowKey().toLongLong();
    TRespondentReport page;
    try {
        page.FIO = respondents.FieldByName(QStringLiteral("FIO"))->AsString();
    } catch (const Exception&) {
        // The name is the bad value itself; the key names the record.
    }
    page.Fault = QStringLiteral("Запись испытуемого с ключом %1 (столбец ID таблицы Employer) не "
                                "напечатана: %2")
                     .arg(key)
                     .arg(reason);
    result.Faults.push_back({key, reason});
    return page;
}

} // namespace

TReportResult WriteReports(const TReportOptions& options, TJobProgress& progress) {
    const std::optional<qlonglong> key = options.Respondent;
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
    if (key && !respondents.LocateKey(*key))
        throw Exception(
            QStringLiteral("В базе нет испытуемого с ключом %1; отчёт не записан.").arg(*key));
    if (!key && respondents.IsEmpty())
        throw Exception(QStringLiteral("В базе нет ни одного испытуемого; отчёт не записан."));

    QFile out(file.TemporaryPath());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(
            QStringLiteral("Не удалось записать файл %1: %2.")
                .arg(QDir::toNativeSeparators(file.TemporaryPath()), out.errorString()));
    TReportResult result;
    {
        TJobPhase phase(progress, QStringLiteral("Отчёт"), key ? 1 : respondents.RecordCount());
        if (!key)
            respondents.First();
        bool done = false;
        WriteReportPdf(out, [&](TRespondentReport& report) {
            if (key ? done : respondents.Eof())
                return false;
            phase.Step();
            if (key) {
                report = CurrentRespondentReport(database);
                ++result.Written;
                done = true;
                return true;
            }
            try {
                report = CurrentRespondentReport(database);
                ++result.Written;
            } catch (const Exception& error) {
                report = FaultPage(respondents, error.Message(), result);
            }
            respondents.Next();
            return true;
        });
        // What stops every record (a scale without its conclusion) is no fault of one of them.
        if (result.Written == 0)
            throw Exception(result.Faults.front().Reason);
        if (!out.flush() || out.error() != QFileDevice::NoError)
            throw Exception(QStringLiteral("Не удалось записать файл %1: %2.")
                                .arg(QDir::toNativeSeparators(options.File), out.errorString()));
        out.close();
        file.Commit();
    }
    result.Path = QDir::toNativeSeparators(options.File);
    return result;
}
