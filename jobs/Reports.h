#pragma once

#include "jobs/JobProgress.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The report that "&Печать результатов" prints, as one PDF file: for one respondent or for
// every respondent in the grid's order, one after another. Needs a Qt Gui application
// (offscreen will do), since it draws text and pictures; the database is only read.

struct TReportOptions {
    QString Alias = QStringLiteral("Test");
    QString File;                        // the PDF to write
    std::optional<qlonglong> Respondent; // the Employer key of the one respondent; none for all
    bool Force = false;                  // replace an existing file
};

// A respondent of a report of all whose record could not be printed: their page says why.
struct TReportFault {
    qlonglong Key = 0; // Employer's ID
    QString Reason;
};

struct TReportResult {
    QString Path;    // the file written, as messages name it
    int Written = 0; // respondents printed in full
    std::vector<TReportFault> Faults;
    QStringList Notices; // to be shown beside the result: what earlier killed reports left
};

// The file appears under its name only when complete, readable by its owner only. In a
// report of all, a record that cannot be printed (a stored value no field can hold) stops
// nobody else: it gets a page that names it and why, and comes back in Faults. When no
// record can be printed, or the one asked for cannot, the report fails and writes nothing.
TReportResult WriteReports(const TReportOptions& options, TJobProgress& progress);
