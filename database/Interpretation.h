#pragma once

#include "database/TestDatabase.h"

#include <QString>
#include <functional>
#include <vector>

// The scores below which a scale takes its "Lowest" conclusion, by scale index 0 to 16.
extern const int FactorThresholds[ScaleCount];
// The scales' titles, by scale index: "MD", "A", ... "Q4".
extern const char* const ScaleTitles[ScaleCount];

// The scale's name for a reader: its description's text before the first colon, without its
// code in brackets («Внимательность к мелочам (A): ...» names «Внимательность к мелочам»);
// the code alone ("A") when the description has no colon or nothing before it.
QString ScaleName(int index, const QString& description);

// One scale's part of the interpretation.
struct TScaleText {
    int Index = 0;                // the scale index 0..16
    QString Description;          // from Table2; empty when it has no row
    QString Conclusion;           // "Lowest" or "Highest" of Refs
    bool HasDescription = false;  // Table2 had a row for the scale
};

// Each scale's texts as the interpretation takes them, by scale index 0 to 16: both
// conclusions of its Refs row and its Table2 description.
struct TScaleTexts {
    bool HasConclusion = false; // Refs has a row for the scale
    QString Lowest;
    QString Highest;
    bool HasDescription = false; // Table2 has a row for the scale
    QString Description;
};

// The scales' texts, read from the conclusions (refs, over Refs) and the descriptions
// (descriptions, its detail over Table2) by finding each scale in refs, which moves both.
std::vector<TScaleTexts> ReadScaleTexts(TDataSet& refs, TDataSet& descriptions);

// The interpretation of one respondent's scores, built from the scales' texts, scale index 0
// to 16 in order. score(k) gives the score of scale index k, read only for a scale with a
// conclusion. A scale without a Refs row empties what was built so far and calls
// missingConclusion(k); the scales after it are built as before.
std::vector<TScaleText> InterpretScores(const std::vector<TScaleTexts>& texts,
                                        const std::function<int(int)>& score,
                                        const std::function<void(int)>& missingConclusion);

// The text of the results view: each description and its conclusion on lines of their own,
// separated by CR LF, no line break after the last.
QString InterpretationText(const std::vector<TScaleText>& scales);
