#include "jobs/Rescore.h"

#include "database/Content.h"
#include "database/Runs.h"
#include "database/Schema.h"
#include "database/TestDatabase.h"
#include "jobs/Prepare.h"
#include "jobs/Reading.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"

#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

// Respondents read and written a batch at a time, by their keys: memory stays flat, and no
// statement is still reading Employer while its rows are rewritten.
const int BatchRespondents = 500;

using TPointsTable = std::array<TQuestionPoints, QuestionCount + 1>; // by question 1..105
using TScores = std::array<int, ScaleCount + 1>;                     // [0] the total, [k] scale k

// The points a test takes, after the same checks as testing-db check: anything that check
// calls an error stops the re-scoring before it starts.
TPointsTable PointsOfTheKey(TDriverConnection& connection, const TAliasTarget& target) {
    const TContentProblems structure = CheckStructure(connection);
    if (HasErrors(structure))
        RefuseStructure(target, structure);
    QStringList refused;
    for (const TContentProblem& problem : CheckPoints(connection))
        if (!problem.Warning)
            refused << problem.ToString();
    if (!refused.isEmpty())
        throw Exception(refused.join('\n') +
                        QStringLiteral("\nС такими очками баллы испытуемых не пересчитать; база "
                                       "данных %1 не изменена. Исправьте очки в таблице Balls "
                                       "(testing-db import ПАПКА) и повторите.")
                            .arg(Where(target)));
    std::set<int> questions;
    for (int question = 1; question <= QuestionCount; ++question)
        questions.insert(question);
    TPointsTable table{};
    for (const TQuestionPoints& points : StoredPoints(connection, questions))
        table[points.Question] = points;
    return table;
}

// The choices 1..3 recorded for a run, by question; complete when every question has one.
struct TRecordedChoices {
    std::array<int, QuestionCount + 1> Choice{};
    int Count = 0;
    bool Complete() const { return Count == QuestionCount; }
};

// A whole number stored as one: what a score field holds when it is right.
bool Holds(const QVariant& stored, int score) {
    const int type = stored.typeId();
    if (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::Short)
        return stored.toLongLong() == score;
    return type == QMetaType::Double && stored.toDouble() == double(score);
}

TScores Score(const TPointsTable& points, const TRecordedChoices& answers) {
    TScores scores{};
    for (int question = 1; question <= QuestionCount; ++question) {
        const int taken = points[question].Of(answers.Choice[question]);
        scores[ScaleOfQuestion(question)] += taken;
        scores[0] += taken;
    }
    return scores;
}

// The new scores of the changed respondents of a batch, each row its key, S1..S17 and Balls,
// written in one statement: on a server, one round trip for the batch rather than one for
// each respondent. Both engines name the columns of VALUES column1, column2, ...; a server
// takes the parameters as numbers only when told so.
void WriteScores(TDriverConnection& connection, const QVariantList& values) {
    constexpr int columns = 1 + ScoreColumnCount;
    const int rows = int(values.size()) / columns;
    if (rows == 0)
        return;
    QStringList assignments;
    for (int n = 1; n <= ScoreColumnCount; ++n)
        assignments << QStringLiteral("%1 = v.column%2").arg(ScoreColumn(n)).arg(n + 1);
    QStringList marks;
    for (int i = 0; i < columns; ++i)
        marks << QStringLiteral("CAST(? AS INTEGER)");
    const QString row = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    QStringList allRows;
    for (int i = 0; i < rows; ++i)
        allRows << row;
    connection.Execute(QStringLiteral("UPDATE Employer SET %1 FROM (VALUES %2) AS v WHERE "
                                      "Employer.ID = v.column1")
                           .arg(assignments.join(QStringLiteral(", ")),
                                allRows.join(QStringLiteral(", "))),
                       values);
}

// Key, FIO, S1..S17, Balls, then whether the latest run is there and finished: null with no
// run, 0 unfinished, 1 finished; then the run's key.
constexpr int ScoresAt = 2; // S1 of a row, the other score columns after it
constexpr int TotalAt = ScoresAt + ScaleCount;
constexpr int FinishedAt = ScoresAt + ScoreColumnCount;
constexpr int RunAt = FinishedAt + 1;
QString RespondentsSql(bool runs, bool first) {
    const QString run = runs ? QStringLiteral(
                                   "CASE WHEN r.ID IS NULL THEN NULL WHEN r.Finished IS NULL THEN "
                                   "0 ELSE 1 END, r.ID FROM Employer e LEFT JOIN Runs r ON r.ID = "
                                   "(SELECT max(ID) FROM Runs WHERE Employer = e.ID)")
                             : QStringLiteral("NULL, NULL FROM Employer e");
    return QStringLiteral("SELECT e.ID, e.FIO, %1, %2%3 ORDER BY e.ID LIMIT %4")
        .arg(ScoreColumnList(QStringLiteral("e.")), run,
             first ? QString() : QStringLiteral(" WHERE e.ID > ?"))
        .arg(BatchRespondents);
}

// The answers of the latest runs of the respondents with keys from..to.
const char* const AnswersSql =
    "SELECT Run, Question, Choice FROM Answers WHERE Run IN (SELECT max(ID) FROM Runs WHERE "
    "Employer >= ? AND Employer <= ? GROUP BY Employer)";

std::unordered_map<qlonglong, TRecordedChoices> ReadChoices(TDriverConnection& connection,
                                                           const QVariant& from,
                                                           const QVariant& to) {
    std::unordered_map<qlonglong, TRecordedChoices> runs;
    const auto cursor = connection.OpenCursor(QLatin1String(AnswersSql), {from, to});
    while (cursor->Next()) {
        bool question = false, choice = false;
        const int number = cursor->Value(1).toInt(&question);
        const int chosen = cursor->Value(2).toInt(&choice);
        if (!question || !choice || number < 1 || number > QuestionCount || chosen < 1 ||
            chosen > 3)
            continue; // not an answer a test gives: the run is not complete without it
        TRecordedChoices& answers = runs[cursor->Value(0).toLongLong()];
        if (answers.Choice[number] == 0)
            ++answers.Count;
        answers.Choice[number] = chosen;
    }
    return runs;
}

} // namespace

TRescoreResult RescoreRespondents(const TRescoreOptions& options, TJobProgress& progress) {
    const TAliasTarget target = ResolveAlias(options.Alias);
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnection(target);
    // A dry run only reads, and holds up no workstation storing a result meanwhile.
    std::optional<TReadSnapshot> snapshot;
    std::optional<TTransaction> transaction;
    if (options.DryRun)
        snapshot.emplace(*connection);
    else
        transaction.emplace(*connection);

    const TPointsTable points = PointsOfTheKey(*connection, target);
    const bool runs = HasRunTables(*connection);
    TRescoreResult result;
    result.Where = Where(target);
    {
        TJobPhase phase(progress, QStringLiteral("Пересчёт баллов"),
                        CountRows(*connection, QStringLiteral("Employer")));
        std::optional<QVariant> last;
        for (;;) {
            const TDriverResult batch = connection->Select(
                RespondentsSql(runs, !last), last ? QVariantList{*last} : QVariantList{});
            if (batch.Rows.empty())
                break;
            last = batch.Rows.back()[0];
            std::unordered_map<qlonglong, TRecordedChoices> choices;
            if (runs)
                choices = ReadChoices(*connection, batch.Rows.front()[0], *last);
            QVariantList changes; // key, S1..S17, Balls of each changed respondent
            for (const std::vector<QVariant>& row : batch.Rows) {
                phase.Step();
                ++result.Respondents;
                const QVariant& finished = row[FinishedAt];
                if (!finished.isNull() && finished.toInt() == 0) {
                    ++result.Unfinished;
                    continue;
                }
                const auto answers =
                    finished.isNull() ? choices.end() : choices.find(row[RunAt].toLongLong());
                if (answers == choices.end() || !answers->second.Complete()) {
                    ++result.WithoutAnswers;
                    continue;
                }
                ++result.Rescored;
                const TScores scores = Score(points, answers->second);
                bool same = Holds(row[TotalAt], scores[0]);
                for (int scale = 1; scale <= ScaleCount && same; ++scale)
                    same = Holds(row[ScoresAt + scale - 1], scores[scale]);
                if (same)
                    continue;
                ++result.Changed;
                if (options.OnChange)
                    options.OnChange({row[0].toLongLong(), row[1].toString(),
                                      row[TotalAt].toString(), scores[0]});
                changes << row[0];
                for (int scale = 1; scale <= ScaleCount; ++scale)
                    changes << scores[scale];
                changes << scores[0];
            }
            if (transaction)
                WriteScores(*connection, changes);
        }
        progress.CheckCancelled();
        if (transaction)
            transaction->Commit();
    }
    return result;
}

QStringList RescoreLines(const TRescoreResult& done, bool dryRun) {
    QStringList lines;
    lines << (dryRun ? QStringLiteral("Пробный пересчёт по очкам базы %1, ничего не изменено: "
                                      "баллы изменились бы у %2 из %3 испытуемых с завершённым "
                                      "тестом.")
                           .arg(done.Where)
                           .arg(done.Changed)
                           .arg(done.Rescored)
                     : QStringLiteral("Баллы пересчитаны по очкам базы %1: изменились у %2 из "
                                      "%3 испытуемых с завершённым тестом.")
                           .arg(done.Where)
                           .arg(done.Changed)
                           .arg(done.Rescored));
    lines << QStringLiteral("Не пересчитаны, так как их ответы не записаны: %1.")
                 .arg(done.WithoutAnswers);
    if (done.Unfinished > 0)
        lines << QStringLiteral("Тест не завершён, баллов нет: %1.").arg(done.Unfinished);
    return lines;
}
