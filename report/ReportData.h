#pragma once

#include "database/Interpretation.h"
#include "database/Runs.h"
#include "database/TestDatabase.h"

#include <QDate>
#include <QString>
#include <array>
#include <optional>
#include <vector>

// One answer of the protocol: the question's number and text, the text of the answer given,
// and the seconds it took (none where they were not kept).
struct TProtocolLine {
    int Question = 0;
    QString Label;
    int Choice = 0; // 1, 2 or 3
    QString Answer;
    std::optional<double> Seconds;
};

// A finished test of the same person before this one: its day and its scores.
struct TEarlierTest {
    QDate Day;
    std::array<int, ScaleCount> Scores{};
    int Total = 0;
};

// Everything the report of one respondent prints, read from the database.
struct TRespondentReport {
    QString FIO;
    bool Woman = false;
    QDate Birthday; // invalid when not stored
    QString Status;
    std::array<int, ScaleCount> Scores{}; // S1..S17
    int Total = 0;                        // Balls
    std::optional<TRunRecord> Run;        // none for a record made before runs were recorded
    std::vector<TScaleText> Interpretation;
    std::array<QString, ScaleCount> ScaleNames; // ScaleName() of each description
    // The same person's (equal FIO, Gender and Birthday) finished tests before this one, the
    // latest first, up to EarlierTestsShown; none unless this one is finished.
    std::vector<TEarlierTest> Earlier;
    std::vector<TProtocolLine> Protocol; // the run's answers in question order; none unrecorded
    // Why the record could not be printed; set, the page says only that, under the name.
    QString Fault;

    // The test was not finished: its run has no finish time.
    bool Unfinished() const { return IsUnfinished(Run); }
    // Some answer of the protocol has its seconds.
    bool ProtocolTimed() const;
    // The median of the answers' seconds is under 2 s: the answers can hardly have been read.
    bool AnsweredTooFast() const;
    // The same choice was given to 30 or more questions in a row.
    bool SameChoiceInARow() const;
};

// How many of the same person's earlier tests the report shows beside this one.
constexpr int EarlierTestsShown = 4;

// The report of the respondent on the current record of Query1, with the interpretation built
// from Query4 and Query5 as the results view builds it. Throws Exception, naming the
// respondent, for what the report cannot be made of: a scale without its conclusion or
// description, a run row that cannot be read (and EDatabaseError for a stored value its field
// cannot hold). Moves Query4 and Query5 only; changes nothing in the database.
TRespondentReport CurrentRespondentReport(TTestDatabase& database);
