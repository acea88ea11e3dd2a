/*
 * Resolves an alias, opens one connection to read, and fills a summary with row counts and the
 * names of absent tables.
 */
#include "jobs/About.h"

#include "database/Runs.h"
#include "jobs/Prepare.h"
#include "jobs/Reading.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"

TDatabaseSummary SummarizeDatabase(const QString& alias) {
    const TAliasTarget target = ResolveAlias(alias);
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnectionToRead(target);
    TDatabaseSummary summary;
    summary.Where = Where(target);
    summary.Server = target.Driver != QLatin1String("sqlite");
    // Begun before the first count, so that both counts are of one moment; declared after the
    // connection, it ends before that closes.
    TReadSnapshot snapshot(*connection);
    summary.Respondents = CountRows(*connection, QStringLiteral("Employer"));
    for (const char* table : {"Runs", "Answers", "EmployerKeyRuns", "EmployerKeyLog"})
        if (!connection->HasTable(QString::fromLatin1(table)))
            summary.Missing << QString::fromLatin1(table);
    // Without the table the count stays -1, distinct from 0 for an empty one.
    if (connection->HasTable(QStringLiteral("Runs")))
        summary.Runs = CountRows(*connection, QStringLiteral("Runs"));
    // An absent Answers is already listed whole, so its column is named only when the table
    // exists.
    if (connection->HasTable(QStringLiteral("Answers")) && !HasAnswerSeconds(*connection))
        summary.Missing << QStringLiteral("Answers.") + AnswerSecondsColumn;
    return summary;
}
