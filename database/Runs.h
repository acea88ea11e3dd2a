#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <optional>
#include <vector>

class TDriverConnection;

constexpr int AnswerCount = 105; // one answer per question of a run
// The column of Answers with the seconds each answer took.
inline const QString AnswerSecondsColumn = QStringLiteral("Seconds");

// The record of each run, in the tables Runs and Answers beside the questionnaire's five.
// A database made before them has neither; the run then records nothing.

// Whether the database has both tables.
bool HasRunTables(TDriverConnection& connection);

// What the database keeps of the runs: both tables, and Answers' seconds (see
// HasAnswerSeconds). One look for both, as every start of a run asks.
struct TRunSchema {
    bool Tables = false;
    bool Seconds = false;
};
TRunSchema ReadRunSchema(TDriverConnection& connection);

// The two tables and the columns the program uses of each.
struct TRunTable {
    QString Name;
    QStringList Columns;
};
const std::array<TRunTable, 2>& RunTables();

// A moment as the tables keep it on SQLite: ISO 8601 text with its offset from UTC,
// "2026-12-22T09:41:05+03:00", in whole seconds. PostgreSQL takes the same text.
QString MomentText(const QDateTime& moment);
// Reads a moment as either engine gives it back ("2026-12-22T09:41:05+03:00",
// "2026-12-22 06:41:05+00", fractions of a second dropped); invalid when it is not one.
QDateTime MomentFromText(const QString& text);

// Writes the Runs row of a run that has appended the Employer record with the given key and
// started at the given moment; returns the run's key.
qlonglong StartRun(TDriverConnection& connection, const QVariant& employer,
                   const QDateTime& started);
// Whether Answers keeps the seconds each answer took (its column Seconds), which a database
// whose Answers was made before has not; upgrade adds it.
bool HasAnswerSeconds(TDriverConnection& connection);

// The answers of a run by question index 0..104: the choice 1, 2 or 3 of each question, and
// the seconds from the question being shown to its answer.
struct TRunAnswers {
    std::array<int, AnswerCount> Choices{};
    std::array<double, AnswerCount> Seconds{};
};

// Writes the answers and the finish time of a run whose Runs row is still its own: the row of
// that key, of the Employer record the run appended, started at the moment the run started
// and not finished; the seconds only where withSeconds (the table keeps them). Part of the
// caller's transaction, with the scores. Returns false, writing nothing, when the row is gone
// or is another run's (the database restored from a copy while the test ran, say).
bool FinishRun(TDriverConnection& connection, qlonglong run, const QVariant& employer,
               const QDateTime& started, const QDateTime& finished, const TRunAnswers& answers,
               bool withSeconds);
// Deletes the runs and answers of one Employer record. Part of the caller's transaction,
// with the record.
void DeleteRuns(TDriverConnection& connection, const QVariant& employer);

// The latest run of an Employer record, or none.
struct TRunRecord {
    qlonglong Id = 0;
    QDateTime Started;
    std::optional<QDateTime> Finished;
};
// One keyed lookup (Runs' index on Employer): what the results view does on every move.
std::optional<TRunRecord> LatestRun(TDriverConnection& connection, const QVariant& employer);

// An answer as recorded: its question, the choice 1, 2 or 3, and the seconds it took (none
// where they were not kept).
struct TRecordedAnswer {
    int Question = 0;
    int Choice = 0;
    std::optional<double> Seconds;
};
// The answers recorded for a run, in question order.
std::vector<TRecordedAnswer> RecordedAnswers(TDriverConnection& connection, qlonglong run);

// A test that was started and never finished: its record holds the zeros of its start, not a
// profile. A record with no run at all (stored before runs were recorded) is not one.
inline bool IsUnfinished(const std::optional<TRunRecord>& latest) {
    return latest && !latest->Finished;
}
