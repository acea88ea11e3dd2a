#pragma once

#include "jobs/JobProgress.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>

// A consistent copy of the whole database in a new SQLite file, taken while programs go on
// writing, and such a copy back into the database behind an alias, on either engine, in one
// transaction. Backing up the SQLite file and restoring into a server is how an office moves
// to PostgreSQL.

// Rows per table of a copy: Employer, Runs, Answers, Table1, Balls, Refs, Table2.
using TRowCounts = std::map<QString, qint64>;

// How DescribeContents writes its numbers: the tool plainly, as scripts read its output; the
// windows with the thousands apart, as they write every count.
enum class TCountStyle { Plain, Grouped };

// What a database holds, for messages: "испытуемых 12, тестирований 12, ответов 1260, ...".
QString DescribeContents(const TRowCounts& counts, TCountStyle style = TCountStyle::Plain);

struct TBackupOptions {
    QString Alias = QStringLiteral("Test");
    QString File;       // the copy to write
    bool Force = false; // replace an existing file
};

struct TBackupResult {
    QString Where;       // the database copied
    QString Path;        // the copy, as messages name it
    TRowCounts Copied;   // checked in the copy
    QStringList Notices; // to be shown beside the result: what earlier killed backups left
};

// The copy appears under its name only when it is written, on disk and checked (integrity
// and the rows of every table), readable by its owner only.
TBackupResult BackupDatabase(const TBackupOptions& options, TJobProgress& progress);

// What a restore has found, once the copy and the database are checked and before anything
// is changed. The copy's integrity check (IntegrityCheck.h, the one a backup passes before it
// is kept) goes on beside the confirmation and the copying: a copy it finds damaged is
// refused before the commit, with nothing changed.
struct TRestorePlan {
    QString Where;      // the database restored into
    bool NewSchema;     // it has none of the program's tables yet: the restore makes them
    TRowCounts Present; // what it holds now (empty with NewSchema)
    TRowCounts Copied;  // what the copy holds
};

struct TRestoreOptions {
    QString Alias = QStringLiteral("Test");
    QString File;       // the copy to restore
    bool Force = false; // replace a database where respondents are stored
    // Called with the plan before anything is changed; may throw (ECancelled, say) to stop
    // with nothing changed.
    std::function<void(const TRestorePlan&)> BeforeChanging;
};

struct TRestoreResult {
    QString Where;     // the database restored into
    QString Path;      // the copy, as messages name it
    TRowCounts Copied; // what was written
};

// Checks the copy, then replaces the questionnaire, the respondents and their runs with the
// copy's, in one transaction: all of it or nothing. A database file that was not there is
// made, and removed again when the restore fails.
TRestoreResult RestoreDatabase(const TRestoreOptions& options, TJobProgress& progress);
