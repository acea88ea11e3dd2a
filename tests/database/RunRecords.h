#pragma once

// The record of runs (tables Runs and Answers) in a test database, for the tests of the
// commands that carry it: one run with its answers, and many respondents at once.
#include "tests/support/DatabaseFixture.h"

#include <QVariant>
#include <utility>
#include <vector>

// (question, choice) pairs.
using Answers = std::vector<std::pair<int, int>>;

inline Answers AnswersUpTo(int last) {
    Answers answers;
    for (int question = 1; question <= last; ++question)
        answers.emplace_back(question, question % 3 + 1);
    return answers;
}

// A run of the respondent, started and (unless finished is null) finished at the ISO 8601
// moments given, with its answers; returns the run's ID.
inline qlonglong AddRun(const DatabaseFixture& db, qlonglong employer, const QString& started,
                        const QVariant& finished, const Answers& answers) {
    const QVariantList key =
        db.Row(QStringLiteral(
                   "INSERT INTO Runs (Employer, Started, Finished) VALUES (?, ?, ?) RETURNING ID"),
               {employer, started, finished});
    const qlonglong run = key.value(0).toLongLong();
    if (answers.empty())
        return run;
    QStringList marks;
    QVariantList values;
    for (const auto& [question, choice] : answers) {
        marks << QStringLiteral("(?, ?, ?)");
        values << run << question << choice;
    }
    db.Exec(QStringLiteral("INSERT INTO Answers (Run, Question, Choice) VALUES %1")
                .arg(marks.join(QStringLiteral(", "))),
            values);
    return run;
}

// count respondents "Испытуемый N" with plain scores, in one statement.
inline void AddManyRespondents(const DatabaseFixture& db, int count) {
    const QString numbers =
        db.Engine() == TEngine::Postgres
            ? QStringLiteral("SELECT n FROM generate_series(1, %1) AS n").arg(count)
            : QStringLiteral("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s "
                             "WHERE n < %1) SELECT n FROM s")
                  .arg(count);
    QString scores;
    for (int i = 1; i <= 17; ++i)
        scores += QStringLiteral(", S%1").arg(i);
    QString values;
    for (int i = 1; i <= 17; ++i)
        values += QStringLiteral(", %1").arg(i);
    db.Exec(QStringLiteral("INSERT INTO Employer (FIO, Gender, Birthday, Status%1, Balls) SELECT "
                           "'Испытуемый ' || n, %2, '1980-04-30', 'инженер'%3, 153 FROM (%4) AS "
                           "numbers")
                .arg(scores, db.Engine() == TEngine::Postgres ? "n % 2 = 0" : "n % 2", values,
                     numbers));
}
