#pragma once

#include "database/Content.h"
#include "tests/support/Engines.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>
#include <array>
#include <memory>
#include <vector>

// A test database of its own for one test, reached through the alias "Test".
//
// The constructor makes a temporary folder, points XDG_CONFIG_HOME at <tmp>/config and
// XDG_DATA_HOME at <tmp>/data (so that "Test" resolves to <tmp>/data/testing/test.db, the
// embedded default), creates that file from the schema (mode 0600) and fills the
// questionnaire tables; Employer starts empty. The destructor restores both variables and
// removes the folder. With Content::NoDatabase nothing but the folders is made, for tests
// of what happens without a database. Create it before the components that open "Test";
// destroy it after them.
//
//     DatabaseFixture db;                                 // generated content
//     db.Exec("delete from Balls where Question = ?", {7});
//     db.InsertRespondent({"Иванов И.И.", false, QDate(1980, 3, 5), "инженер"});
//     QVariantList row = db.Row("select FIO, S1 from Employer");
//
// With TEngine::Postgres the database is a scratch database of the PostgreSQL test server
// (see Engines.h) instead, and aliases.ini leads "Test" there; NoDatabase then means an empty
// database without tables. The caller skips a PostgreSQL test that has no server
// (SKIP_WITHOUT_POSTGRES) before making the fixture.
//
// The SQL helpers talk to the file with sqlite3 directly (to the server with libpq), not
// through the data layer, so that they can check what the program wrote. On PostgreSQL they
// take the tests' SQLite DDL through ForEngine, and booleans read back as 0 and 1. Values are bound
// as ? parameters; they read back integers as qlonglong, text as QString, null as an invalid
// QVariant. Errors throw std::runtime_error with SQLite's message and the statement.
class DatabaseFixture {
public:
    enum class Content {
        Generated, // GeneratedContent(): plain texts and points a test can compute with
        Sample,    // the sample questionnaire built into the program
        Empty,     // the schema only, every table empty
        NoDatabase // the folders and variables only: no database file at all
    };

    explicit DatabaseFixture(Content content = Content::Generated,
                             TEngine engine = TEngine::Sqlite);
    ~DatabaseFixture();
    DatabaseFixture(const DatabaseFixture&) = delete;
    DatabaseFixture& operator=(const DatabaseFixture&) = delete;

    QString Folder() const { return dir_.path(); } // the temporary folder
    QString DatabasePath() const;                  // <tmp>/data/testing/test.db
    TEngine Engine() const { return engine_; }
    // Where the alias leads, as testing-db names it: the file, or the server's safe keywords.
    QString Where() const;
    // The order of a table's rows as stored, for reading a whole table back: rowid or ctid.
    QString StoredOrder() const { return engine_ == TEngine::Sqlite ? "rowid" : "ctid"; }

    void Exec(const QString& sql, const QVariantList& params = {}) const;
    std::vector<QVariantList> Rows(const QString& sql, const QVariantList& params = {}) const;
    QVariantList Row(const QString& sql, const QVariantList& params = {}) const; // first; {}
    QVariant Value(const QString& sql, const QVariantList& params = {}) const;   // first column

    // Replaces the questionnaire tables (not Employer) by the given content.
    void WriteContent(const TContent& content) const;

    struct Respondent {
        QString FIO;
        bool Gender = false; // true for a woman
        QDate Birthday;
        QString Status;
        std::array<int, 17> S{}; // S1..S17
        int Balls = 0;
    };
    // Appends a record to Employer as the program stores one; returns its ID.
    qlonglong InsertRespondent(const Respondent& respondent) const;

    // Appends a run of the record employer to Runs, started and finished at the given ISO 8601
    // moments (finished empty: not finished), with its answers (choices[i] for question i+1,
    // none for an empty list) and their seconds (seconds[i], none for an empty list); returns
    // its ID.
    qlonglong InsertRun(qlonglong employer, const QString& started, const QString& finished = {},
                        const std::vector<int>& choices = {},
                        const std::vector<double>& seconds = {}) const;
    // Drops Runs and Answers, as in a database made before them.
    void DropRunTables() const;
    // Drops the column Seconds of Answers, as in an Answers made before it.
    void DropAnswerSeconds() const;
    // Drops EmployerKeyRuns, the log of the keys' changes (EmployerKeyLog) and what keeps
    // them, as in a database made before both.
    void DropKeyRuns() const;
    // Drops only EmployerKeyLog and what keeps it, as in a database made before it.
    void DropKeyLog() const;

    // The generated content, the same for every test:
    //   Table1: questions 1..105, Label "Вопрос N", answers "Ответ A N", "Ответ B N",
    //           "Ответ C N";
    //   Balls:  questions 1..105, Factor the scale index of question N, points from Points(N);
    //   Refs:   scale indexes 0..16, Lowest "Низкий k", Highest "Высокий k";
    //   Table2: scale indexes 0..16, Factors "F k" without the space ("F0".."F16"),
    //           Description "Описание k".
    static TContent GeneratedContent();
    // Points of question N in the generated content: A1 0, B1 1, C1 2 + N % 3.
    static std::array<int, 3> Points(int question);
    // The scale number 1..17 of question N (N mod 17, 0 read as 17).
    static int ScaleOf(int question);

private:
    void FillContent(Content content) const;

    TEngine engine_;
    std::unique_ptr<TScratchDatabase> server_;
    QTemporaryDir dir_;
    QByteArray oldConfig_, oldData_;
    bool hadConfig_ = false, hadData_ = false;
};

// Leads the alias "Test" to a PostgreSQL fixture's database as the role that must give a
// password (see MakePasswordRole), with every right on its tables; returns the prompt that
// asks for that password: «Пароль для testing_password@<host>:<port>/<database>».
QString LeadTestToPasswordRole(const DatabaseFixture& db);
