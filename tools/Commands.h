#pragma once

#include <QString>
#include <QStringList>

// The commands of testing-db, each over its job in jobs/: it takes the options, runs the job
// and prints what it did. Each returns the tool's exit code: 0 done, 1 problems found
// (nothing changed), 2 wrong usage. A job's failure is an exception that main prints.
enum ExitCode { ExitOk = 0, ExitProblems = 1, ExitUsage = 2 };

struct ToolOptions {
    QString Alias = QStringLiteral("Test");
    bool IfMissing = false; // init: an existing database is fine
    bool Force = false;     // import: replace even when respondents are stored;
                            // export, backup: replace the file; restore: the respondents
    bool Verbose = false;   // a failure also names the SQL statement that failed
    QString Folder;         // import: the folder of the CSV files
    QString File;           // export, backup, restore: the file written or read
    bool Answers = false;   // export: the 105 answers as columns
    bool Excel = false;     // export: CSV for a spreadsheet in a Russian locale
    QString Since, Until;   // export: the span of the tests' start, as typed
    QString Respondent;     // report: the Employer key of the one respondent, as typed
    bool DryRun = false;    // rescore: only list the changes
};

int InitCommand(const ToolOptions& options);
int ImportCommand(const ToolOptions& options);
int CheckCommand(const ToolOptions& options);
int UpgradeCommand(const ToolOptions& options);
int ExportCommand(const ToolOptions& options);
int BackupCommand(const ToolOptions& options);
int RestoreCommand(const ToolOptions& options);
int ReportCommand(const ToolOptions& options);
int RescoreCommand(const ToolOptions& options);

// Output in UTF-8: results to standard output, problems to standard error.
void PrintOut(const QString& text);
void PrintError(const QString& text);
