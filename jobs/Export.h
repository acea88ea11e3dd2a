#pragma once

#include "jobs/JobProgress.h"

#include <QDate>
#include <QString>
#include <QStringList>

// Every respondent as the results grid shows them, with the start of their latest test and
// whether it was finished, into a workbook (.xlsx) or a CSV file.

struct TExportOptions {
    QString Alias = QStringLiteral("Test");
    QString File;         // a name ending in .xlsx makes a workbook, any other a CSV file
    bool Answers = false; // the 105 answers as columns
    bool Excel = false;   // CSV for a spreadsheet in a Russian locale: a BOM and ";"
    QDate Since, Until;   // only the tests started on these days or between; null is open
    bool Force = false;   // replace an existing file
    TAskedFrom AskedFrom = TAskedFrom::Tool;
};

struct TExportResult {
    QString Path;        // the file written, as messages name it
    qint64 Written = 0;  // respondents
    QStringList Notices; // to be shown beside the result: why the file may hold fewer
};

// The file appears under its name only when complete, readable by its owner only; the
// database is read in one consistent snapshot and never changed.
TExportResult ExportRespondents(const TExportOptions& options, TJobProgress& progress);
