#pragma once

#include "jobs/JobProgress.h"

#include <QString>

// The report that "&Печать результатов" prints, as one PDF file: for one respondent or for
// every respondent in the grid's order, one after another. Needs a Qt Gui application
// (offscreen will do), since it draws text and pictures; the database is only read.

struct TReportOptions {
    QString Alias = QStringLiteral("Test");
    QString File;             // the PDF to write
    qlonglong Respondent = 0; // the Employer key of the one respondent; 0 for every one
    bool Force = false;       // replace an existing file
};

struct TReportResult {
    QString Path;    // the file written, as messages name it
    int Written = 0; // respondents
};

// The file appears under its name only when complete, readable by its owner only.
TReportResult WriteReports(const TReportOptions& options, TJobProgress& progress);
