#pragma once

#include <QString>
#include <QVariantList>

// The benchmarks' data folder, $TESTING_BENCH_DATA (by default the system's temporary folder
// /testing-bench), made when missing. The files the benchmarks write go there too, so that
// runs with folders of their own never replace or remove each other's.
QString BenchDataFolder();

// Which respondents of a generated database have been deleted, as from the results view
// (their runs and answers with them): none; every thousandth key; or a tenth of the keys,
// drawn at random with a fixed seed, as deletions over years of use leave them.
enum class TDeletions { None, EveryThousandth, AtRandom };

// A test database with the program's schema, the sample questionnaire and a given number of
// respondents, as the program leaves them: every respondent has one finished run with its
// 105 answers in Runs and Answers, and their scores are the sums of the points of those
// answers. Made once per size and deletions and kept in the benchmarks' data folder, so
// that later runs, and other benchmark programs, reuse it.
QString BenchDatabase(int respondents, TDeletions deletions = TDeletions::None);
// The same respondents, runs and deletions without the answers: for references that write,
// whose work never reads an answer, at a tenth of the size on disk.
QString BenchDatabaseWithoutAnswers(int respondents, TDeletions deletions);

// The 22 values of a respondent as the program writes them at the start of a run (FIO,
// Gender, Birthday, Status, seventeen zero scores and a zero total), drawn from the same
// mix of names, dates and professions as the generated respondents.
QVariantList RandomRespondent(unsigned seed);

// An INSERT of a whole Employer row but its key, every column a parameter, in the order of
// those 22 values.
QString InsertEmployerRowSql();

// The same database with every thousandth respondent deleted: the row keys have gaps.
QString BenchDatabaseWithGaps(int respondents);

// Points the alias "Test", the only one in aliases.ini, at a benchmark's database: a SQLite
// file, or with pg a PostgreSQL connection string.
void WriteTestAlias(bool pg, const QString& location);

// The same databases on a PostgreSQL server reached by $TESTING_BENCH_PG (a libpq connection
// string of key=value pairs, without a password, for a role that may create databases): one
// database per size and deletions, testing_bench_N[_thousandth|_random], made once and
// reused. Each gives the connection string that reaches its database.
QString BenchPgServer(); // $TESTING_BENCH_PG, empty when not set
QString BenchPgDatabase(int respondents, TDeletions deletions = TDeletions::None);
QString BenchPgDatabaseWithGaps(int respondents);
// A copy of one of them, testing_bench_N[...]_ref, for references that write.
QString BenchPgCopy(int respondents, TDeletions deletions);
// A fresh copy of one of them, testing_bench_<name>, made again at every call.
QString BenchPgScratch(int respondents, TDeletions deletions, const QString& name);
