#pragma once

#include "jobs/JobProgress.h"

#include <QString>
#include <QStringList>
#include <functional>

// The scores of every respondent counted again from the answers recorded for their test and
// the points now in Balls: what makes the stored scores right again after the key changed
// (an import of new points, a correction of Balls).

// A respondent whose scores the points now in Balls give otherwise than stored.
struct TRescoreChange {
    qlonglong Key = 0;  // Employer's ID
    QString Name;       // FIO
    QString OldTotal;   // Balls as stored (empty when null)
    int NewTotal = 0;
};

struct TRescoreOptions {
    QString Alias = QStringLiteral("Test");
    bool DryRun = false; // only find the changes: the database is left as it is
    // Called for each change in the order of the keys, as it is found (also in a dry run);
    // may be empty.
    std::function<void(const TRescoreChange&)> OnChange;
};

struct TRescoreResult {
    QString Where;
    qint64 Respondents = 0;    // records read
    qint64 Rescored = 0;       // latest test finished, with its 105 answers: counted again
    qint64 Changed = 0;        // of those, whose scores differ (written, or would be in a dry run)
    qint64 WithoutAnswers = 0; // no test recorded, or its answers are not all there: left as stored
    qint64 Unfinished = 0;     // latest test never finished: its record holds no profile
};

// Counts again S1..S17 and Balls of every respondent whose latest test is finished and has its
// 105 answers, as the test counts them: the points of the chosen answer of question N, the
// first row of Balls for it, go to scale N mod 17 (0 read as 17) and to the total. All changes
// are written in one transaction, or none (a failure or a cancel changes nothing). Points that
// check refuses (missing questions, sums a 16-bit score cannot hold) are refused here too,
// before anything is read.
TRescoreResult RescoreRespondents(const TRescoreOptions& options, TJobProgress& progress);

// What the re-scoring did (or, in a dry run, would do), one line each.
QStringList RescoreLines(const TRescoreResult& done, bool dryRun);
