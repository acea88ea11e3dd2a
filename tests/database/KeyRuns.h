#pragma once

// The runs of consecutive keys that EmployerKeyRuns should hold, worked out here from the
// keys themselves, to compare with what the schema's triggers kept.

#include <QVariantList>
#include <algorithm>
#include <vector>

inline const char* const KeptRunsSelect =
    "SELECT FirstKey, LastKey FROM EmployerKeyRuns ORDER BY FirstKey";

// Rows whose first value is a key, in any order; the runs as rows (FirstKey, LastKey).
inline std::vector<QVariantList> RunsOfKeys(const std::vector<QVariantList>& rows) {
    std::vector<qlonglong> keys;
    for (const QVariantList& row : rows)
        keys.push_back(row.at(0).toLongLong());
    std::sort(keys.begin(), keys.end());
    std::vector<QVariantList> runs;
    for (const qlonglong key : keys) {
        if (!runs.empty() && runs.back()[1].toLongLong() + 1 == key)
            runs.back()[1] = key;
        else
            runs.push_back({key, key});
    }
    return runs;
}
