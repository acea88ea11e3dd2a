#pragma once

#include "database/Interpretation.h"
#include "database/Runs.h"
#include "database/TestDatabase.h"

#include <QDate>
#include <QString>
#include <array>
#include <optional>
#include <vector>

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

    // The test was not finished: its run has no finish time.
    bool Unfinished() const { return IsUnfinished(Run); }
};

// The report of the respondent on the current record of Query1, with the interpretation built
// from Query4 and Query5 as the results view builds it. Throws Exception, naming the
// respondent, for what the report cannot be made of: a scale without its conclusion or
// description, a run row that cannot be read (and EDatabaseError for a stored value its field
// cannot hold). Moves Query4 and Query5 only; changes nothing in the database.
TRespondentReport CurrentRespondentReport(TTestDatabase& database);
