#pragma once

#include <QString>
#include <QVariantList>

// A test database with the program's schema, the sample questionnaire and a given number of
// respondents, made once per size and kept in the benchmarks' data folder
// ($TESTING_BENCH_DATA, by default the system's temporary folder /testing-bench).
QString BenchDatabase(int respondents);

// The 22 values of a respondent as the program writes them at the start of a run (FIO,
// Gender, Birthday, Status, seventeen zero scores and a zero total), drawn from the same
// mix of names, dates and professions as the generated respondents.
QVariantList RandomRespondent(unsigned seed);

// The same database with every thousandth respondent deleted, as after deletions from the
// results view: the row keys then have gaps.
QString BenchDatabaseWithGaps(int respondents);
