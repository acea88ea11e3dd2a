#pragma once

#include <QString>
#include <QStringList>

// What a user asks of the database in use: where it is, how much it holds, and whether it has
// the tables the program added beside the questionnaire's five (which upgrade adds).

struct TDatabaseSummary {
    QString Where;       // the file, or the server's host, port, database and user
    bool Server = false; // PostgreSQL rather than a file
    qint64 Respondents = 0;
    qint64 Runs = -1;    // -1: the database keeps no runs
    QStringList Missing; // what upgrade would add: tables, and columns as "Table.Column"
};

// Only reads, on a connection of its own.
TDatabaseSummary SummarizeDatabase(const QString& alias);
