/*
 * Gathers what one respondent's report prints: fields of the current Query1 record, the latest
 * test run and the scale texts. The scores are read before the interpretation, which takes them
 * back through a callback. A part that cannot be read or a missing scale text throws, so the
 * caller never receives a half-filled report.
 */
#include "report/ReportData.h"

#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"

namespace {

// Opens an error sentence that the caller completes. Both values go into one arg call, so a "%2"
// inside a stored name is not taken for a placeholder.
QString Who(const TTestDatabase& database) {
    return QStringLiteral("У респондента «%1» (запись %2)")
        .arg(database.Query1->FieldByName(QStringLiteral("FIO"))->AsString(),
             database.Query1->RowKey().toString());
}

} // namespace

TRespondentReport CurrentRespondentReport(TTestDatabase& database) {
    TQuery& query1 = *database.Query1;
    if (!query1.Active() || query1.IsEmpty())
        throw Exception(QStringLiteral("Нет респондента, результаты которого можно напечатать."));
    TRespondentReport report;
    report.FIO = query1.FieldByName(QStringLiteral("FIO"))->AsString();
    report.Woman = query1.FieldByName(QStringLiteral("Gender"))->AsBoolean();
    const TField* birthday = query1.FieldByName(QStringLiteral("Birthday"));
    // A null birthday leaves the default QDate, which is invalid.
    if (!birthday->IsNull())
        report.Birthday = birthday->AsDateTime().date();
    report.Status = query1.FieldByName(QStringLiteral("Status"))->AsString();
    // A value the field cannot hold (text, or out of the 16-bit range) is refused by the
    // field itself, naming the query, the field and the record.
    for (int k = 0; k < ScaleCount; ++k)
        report.Scores[k] = query1.FieldByName(QStringLiteral("S%1").arg(k + 1))->AsInteger();
    report.Total = query1.FieldByName(QStringLiteral("Balls"))->AsInteger();

    // Without a connection or the run tables Run stays empty, and Unfinished() is then false.
    TDriverConnection* connection = database.Database1->Connection();
    if (connection != nullptr && HasRunTables(*connection)) {
        try {
            report.Run = LatestRun(*connection, query1.RowKey());
        } catch (const Exception& error) {
            throw Exception(QStringLiteral("%1 запись тестирования не читается: %2 Отчёт не "
                                           "напечатан.")
                                .arg(Who(database), error.Message()));
        }
    }

    // The score callback's k counts from 0, so k = 2 yields the value of S3. The second callback
    // throws, which abandons the whole report at the first missing conclusion.
    report.Interpretation = InterpretScores(
        *database.Query4, *database.Query5, [&](int k) { return report.Scores[k]; },
        [](int k) {
            throw Exception(QStringLiteral("База данных повреждена! Не найден вывод для фактора "
                                           "%1! Отчёт не напечатан.")
                                .arg(k));
        });
    for (const TScaleText& scale : report.Interpretation)
        if (!scale.HasDescription)
            throw Exception(QStringLiteral("В базе данных нет описания шкалы %1 (таблица Table2, "
                                           "Factor = %2). Отчёт не напечатан.")
                                .arg(QString::fromLatin1(ScaleTitles[scale.Index]))
                                .arg(scale.Index));
    return report;
}
