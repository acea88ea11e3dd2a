#pragma once

#include <QString>
#include <QVariantList>
#include <set>
#include <vector>

class QIODevice;
class TDriverConnection;

// The questionnaire content: the rows of the four tables the program only reads. It is
// kept as UTF-8 CSV files named after their tables, each with a header row of the table's
// column names, so that it can be edited in a spreadsheet.

// One problem found in the content or in a database. Line is the line of the CSV file where
// the row starts, 0 when the problem belongs to no line (a missing number). A warning names
// something the program tolerates.
struct TContentProblem {
    QString File; // "Table1.csv"; empty for a problem of the database
    int Line = 0;
    QString Text;
    bool Warning = false;

    // "Table1.csv:12: <text>", "Table1.csv: <text>" or "<text>"; warnings say so.
    QString ToString() const;
};
using TContentProblems = std::vector<TContentProblem>;
bool HasErrors(const TContentProblems& problems); // any problem that is not a warning

struct TQuestionRow {
    int Question = 0;
    QString Label, A, B, C;
    int Line = 0;
};

struct TPointsRow {
    int Question = 0;
    int Factor = 0;
    int A1 = 0, B1 = 0, C1 = 0;
    int Line = 0;
};

struct TConclusionRow {
    int Factor = 0;
    QString Lowest, Highest;
    int Line = 0;
};

struct TDescriptionRow {
    int Factor = 0;
    QString Factors, Description;
    int Line = 0;
};

struct TContent {
    std::vector<TQuestionRow> Table1;
    std::vector<TPointsRow> Balls;
    std::vector<TConclusionRow> Refs;
    std::vector<TDescriptionRow> Table2;
};

// The problems a load keeps; past them only their number is kept.
constexpr size_t ProblemsKept = 100;

struct TContentLoad {
    TContent Content;
    TContentProblems Problems; // the first ProblemsKept problems found, and the checks across files
    int MoreProblems = 0;      // problems found beyond those
    bool Ok() const { return MoreProblems == 0 && !HasErrors(Problems); }
};

// The file names of the four tables, in the order they are read and written.
extern const char* const ContentFiles[4]; // "Table1.csv", "Balls.csv", "Refs.csv", "Table2.csv"

// The sample questionnaire built into the program, as a folder of the four files.
QString SampleContentFolder();

// Reads and checks the four files of a folder (a resource folder ":/..." too). Every problem
// found is reported, with its file and line; a file with a wrong header is not read further.
// A file is read in pieces, never held whole, and a row whose number came before is not kept.
// The content is usable only when Ok().
TContentLoad LoadContent(const QString& folder);
// Reads one open file as the table named by fileName (one of ContentFiles) into the load;
// false when not every row of it could be read.
bool ReadContentFile(const QString& fileName, QIODevice& file, TContentLoad& load);
// The checks across rows and files: every number present, totals within 16 bits. Files in
// unread are not checked for missing numbers.
void ValidateContent(const TContent& content, const std::set<QString>& unread,
                     TContentProblems& problems);

// The statements that replace the questionnaire tables by the content (never Employer):
// one delete per table, then one insert per row, values bound as parameters.
struct TStatement {
    QString Sql;
    QVariantList Params;
};
std::vector<TStatement> ContentStatements(const TContent& content);

// Replaces the questionnaire tables of a connection by the content, in one transaction:
// on an error nothing is changed, and the error is thrown.
void WriteContent(TDriverConnection& connection, const TContent& content);
// The same inside a transaction the caller holds.
void ReplaceContent(TDriverConnection& connection, const TContent& content);

// The points of one question as a test takes them.
struct TQuestionPoints {
    int Question = 0;
    int A1 = 0, B1 = 0, C1 = 0;
    // The points of the choice 1, 2 or 3 (A1, B1, C1).
    int Of(int choice) const { return choice == 1 ? A1 : choice == 2 ? B1 : C1; }
};
// A test's scores are stored in 16-bit fields: each scale's sum and the total must fit there
// whichever answers are chosen, or the finished test cannot be stored. One text per score
// that may not fit ("сумма очков шкалы 1 может выйти за пределы -32768..32767 поля S1",
// "сумма всех очков ... поля Balls"); none when every test can be stored. Only the first
// points of a question count, as in a test.
QStringList ScoreOverflows(const std::vector<TQuestionPoints>& points);
// The points a test takes for each of the given questions, in the questions' order, read in
// one statement: the first row of Balls with the question's number in the table's order, the
// row the detail query of the questions takes first. A question without a row is left out;
// null points count as 0, as the fields read them. Points that are no 16-bit whole number
// are an EDatabaseError naming the question and the column.
std::vector<TQuestionPoints> StoredPoints(TDriverConnection& connection,
                                          const std::set<int>& questions);

// A list of numbers in increasing order written short for a message: "3, 7–9, 12".
QString NumberRanges(const std::vector<int>& numbers);
