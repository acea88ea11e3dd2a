#pragma once

// Scores of the seventeen scales for tests, against the codes and thresholds as the results
// view states them (written out here rather than taken from the program, so that a changed
// threshold in the program fails the tests).

#include <array>

using ScaleScores = std::array<int, 17>;

inline const char* const ScaleCodes[17] = {"MD", "A", "B", "C", "E",  "F",  "G",  "H", "I",
                                           "L",  "M", "N", "O", "Q1", "Q2", "Q3", "Q4"};
inline const int ScaleThresholds[17] = {7, 9, 5, 8, 6, 6, 8, 8, 8, 5, 7, 6, 6, 8, 6, 7, 7};

// Scores that put every scale at its threshold plus offset.
inline ScaleScores AtThresholds(int offset) {
    ScaleScores scores{};
    for (int k = 0; k < 17; ++k)
        scores[k] = ScaleThresholds[k] + offset;
    return scores;
}
