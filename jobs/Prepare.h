#pragma once

#include "database/Content.h"
#include "database/Schema.h"
#include "jobs/JobProgress.h"

#include <QString>
#include <QStringList>

// The jobs that prepare the database behind an alias: create it, replace its questionnaire,
// check it, bring an older one up to date. Each returns what it did or throws an Exception
// whose message says what is wrong and how to put it right; nothing is changed then.

struct TAliasTarget;

// Where an alias leads, as messages name it: the file, or the server without any secret.
QString Where(const TAliasTarget& target);

// A database whose tables are not the ones the program needs is left as it is: throws the
// problems found, one line each, and says so.
[[noreturn]] void RefuseStructure(const TAliasTarget& target, const TContentProblems& structure);

struct TInitOptions {
    QString Alias = QStringLiteral("Test");
    bool IfMissing = false; // an existing database is fine: nothing is done
};

struct TInitResult {
    QString Where;
    bool AlreadyThere = false;      // IfMissing, and there was a database: nothing done
    bool ReplacedEmptyFile = false; // a file without a single table was there and is replaced
    int Questions = 0;              // of the sample loaded
    int Scales = 0;
};

// Creates the database with the schema and the sample questionnaire: a new file readable by
// its owner only, or the tables in a server's database made by its administrator. Refuses
// an existing database unless IfMissing.
TInitResult InitDatabase(const TInitOptions& options);

// The problems of files read as lines to show: a screenful of them, then how many more
// there are, so that a file of a million faulty rows makes a message one can read.
QStringList ProblemLines(const TContentLoad& load);

// Reads and checks the four CSV files of a folder for ImportContent. The load's problems
// (ProblemLines) are to be shown whatever comes next; with any error (!Ok()) nothing may be
// imported. Throws when the folder is not there.
TContentLoad ReadImportFolder(const QString& folder);

struct TImportOptions {
    QString Alias = QStringLiteral("Test");
    bool Force = false; // replace even when respondents are stored
};

struct TImportResult {
    QString Where;
    int Questions = 0, Conclusions = 0, Descriptions = 0;
    int Respondents = 0; // stored, and left as they are
};

// Replaces the questionnaire (never the respondents) with content read by ReadImportFolder.
// While respondents are stored, only with Force, since their scores were counted with the
// old questions.
TImportResult ImportContent(const TImportOptions& options, const TContent& content);

struct TCheckOptions {
    QString Alias = QStringLiteral("Test");
};

struct TCheckResult {
    QString Where;
    TContentProblems Problems; // everything missing, and warnings, one line each
    bool Ready() const { return !HasErrors(Problems); }
};

// Everything the program needs of the database and does not find. Only reads: the database
// is left exactly as it was. The respondents' records are read through as a phase.
TCheckResult CheckTestDatabase(const TCheckOptions& options, TJobProgress& progress);
// What the check found, in a line said after its problems: ready or not.
QString CheckVerdict(const TCheckResult& found);

struct TUpgradeOptions {
    QString Alias = QStringLiteral("Test");
};

struct TUpgradeResult {
    QString Where;
    TUpgrade Done;
};

// Adds to a database made before them the tables of runs and of key runs, and fills the key
// runs again when they disagree with the keys; changes nothing else. While another upgrade
// holds a SQLite file it waits (UpgradeSchema), and a cancel stops the wait.
TUpgradeResult UpgradeDatabase(const TUpgradeOptions& options, TJobProgress& progress);
// What the upgrade did, one line each.
QStringList UpgradeLines(const TUpgradeResult& result);
