#pragma once

#include "database/Content.h"

#include <QString>
#include <QStringList>
#include <functional>

class TDriverConnection;

// The schema of the test database, built into the library, for each engine.
// engine is the alias's driver name: "sqlite" or "postgresql".
QString SchemaSql(const QString& engine = QStringLiteral("sqlite"));

// Only the tables that keep the record of each run (Runs, Answers), part of SchemaSql.
QString RunTablesSql(const QString& engine);

// Creates the tables and indexes of the schema on an empty database, in one transaction.
void CreateSchema(TDriverConnection& connection);

// Only the runs of Employer's keys kept by triggers (EmployerKeyRuns), part of SchemaSql.
QString KeyRunsSql(const QString& engine);
// Only the log of the latest changes of Employer's keys kept by triggers (EmployerKeyLog),
// part of SchemaSql; it needs the runs' part.
QString KeyLogSql(const QString& engine);

// Only the change counters of Balls and Table2 (BallsVersion, Table2Version) that a server's
// triggers keep, part of SchemaSql: by them a workstation holds the points and the scales'
// texts between uses. Empty on SQLite, whose connection's mark needs none.
QString CountersSql(const QString& engine);

// The statement that adds the column Seconds to an Answers made before it.
QString AddAnswerSecondsSql(const QString& engine);

// Fills EmployerKeyRuns again from the keys of Employer, replacing what it held: after rows
// of Employer were written without its triggers, e.g. by a restore.
void FillKeyRuns(TDriverConnection& connection);

// The respondents' names folded for finding them, kept by triggers on Employer, part of
// SchemaSql: on SQLite an FTS5 table of trigrams (EmployerNames, rowid the respondent's ID), on
// PostgreSQL a table of keys and folded names read through its key's index. A database without
// it still finds, name by name.
QString NameIndexSql(const QString& engine);
// Fills EmployerNames again from Employer, where there is one: after rows went in with the
// triggers put aside (a restore).
void FillNameIndex(TDriverConnection& connection);

// What UpgradeSchema did: the tables it added, and the runs of keys it filled again because
// they disagreed with the keys.
struct TUpgrade {
    QStringList Added;        // tables
    QStringList AddedColumns; // as "Table.Column"
    bool KeyRunsRefilled = false;
};

// Adds to a database made before them the tables that keep the record of each run, the column
// of Answers with each answer's seconds, the runs of Employer's keys (filled from the keys
// there) and the log of their changes, the names' index and, on a server, the counters of
// Balls and Table2, and fills the runs again when they disagree with the keys, in one
// transaction, touching nothing else. On a SQLite file it waits up to ten minutes
// for the write lock, which another upgrade holds while it fills what it adds; waiting is
// called before each new try for it, and may throw to stop.
TUpgrade UpgradeSchema(TDriverConnection& connection,
                       const std::function<void()>& waiting = nullptr);

// Everything the program needs of a database and does not find, in plain words: each table,
// column, declared type and width, and each required row. Rows of Table2 that are missing
// come as warnings, since the program reads their description as empty text.
// step, when given, is called as the reading of the respondents' records goes on, which
// takes seconds on a large table: step(done, total).
TContentProblems CheckDatabase(TDriverConnection& connection,
                               const std::function<void(int, int)>& step = {});

// Only the points of Balls as CheckDatabase checks them: every question's present, whole
// 16-bit numbers, and sums that a test's 16-bit scores can hold; null points are warnings.
// The structure is checked first (CheckStructure).
TContentProblems CheckPoints(TDriverConnection& connection);

// Only the tables, columns, declared types and widths of CheckDatabase.
TContentProblems CheckStructure(TDriverConnection& connection);
