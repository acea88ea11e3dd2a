#pragma once

// A temporary home for each test: the XDG folders point into it, and a small database is made
// from the SQL a test gives, opened through the alias "Test" under the name "dbTest", as the
// program does. The engine is the suite's parameter (DataFixture, instantiated with
// INSTANTIATE_FOR_ENGINES) or fixed (SqliteFixture, PostgresFixture): on SQLite the database
// is the embedded default file, on PostgreSQL a scratch database of the test server that
// aliases.ini leads "Test" to. Scripts are written for SQLite; ForEngine turns their few
// engine-bound words into PostgreSQL's.

#include "platform/data/Aliases.h"
#include "platform/data/Database.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"
#include "platform/data/Fields.h"
#include "platform/data/Query.h"
#include "tests/support/Engines.h"

#include <QDir>
#include <QObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Employer as the program's schema has it.
inline const char* const EmployerSql = R"(
CREATE TABLE Employer (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    FIO VARCHAR(60), Gender BOOLEAN, Birthday DATE, Status VARCHAR(60),
    S1 SMALLINT, S2 SMALLINT, S3 SMALLINT, S4 SMALLINT, S5 SMALLINT, S6 SMALLINT,
    S7 SMALLINT, S8 SMALLINT, S9 SMALLINT, S10 SMALLINT, S11 SMALLINT, S12 SMALLINT,
    S13 SMALLINT, S14 SMALLINT, S15 SMALLINT, S16 SMALLINT, S17 SMALLINT, Balls SMALLINT);
)";

inline const char* const QuestionTablesSql = R"(
CREATE TABLE Table1 (Question INTEGER, Label VARCHAR(150), A VARCHAR(60), B VARCHAR(60),
                     C VARCHAR(60));
CREATE TABLE Balls (Question SMALLINT, Factor INTEGER, A1 SMALLINT, B1 SMALLINT, C1 SMALLINT);
CREATE TABLE Refs (Factor INTEGER, Lowest VARCHAR(250), Highest VARCHAR(250));
CREATE TABLE Table2 (Factor INTEGER, Factors VARCHAR(5), Description VARCHAR(200));
)";

class DataFixtureBase : public ::testing::Test {
protected:
    virtual TEngine Engine() const = 0;
    bool OnPostgres() const { return Engine() == TEngine::Postgres; }

    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8());
        owner_ = std::make_unique<QObject>();
        if (OnPostgres()) {
            SKIP_WITHOUT_POSTGRES();
            scratch_ = std::make_unique<TScratchDatabase>();
            WritePostgresAlias("Test", scratch_->ConnectionString());
        }
    }
    void TearDown() override {
        owner_.reset();
        admin_.reset();
        scratch_.reset();
    }

    QString Home() const { return home_.path(); }
    QObject* Owner() const { return owner_.get(); }

    // Makes the database of the alias "Test" from the given SQL script.
    void MakeDatabase(const QString& script) {
        if (OnPostgres())
            admin_ = OpenDriverConnection(ResolveAlias("Test"));
        else
            admin_ = CreateSqliteDatabase(DefaultDatabasePath());
        admin_->ExecuteScript(ForEngine(script, Engine()));
    }
    // The start most suites share: the database of the alias "Test" made from the schema and
    // filled by the rows' script, the program connected to it. False when the test is skipped
    // or failed on the way, and goes no further.
    bool SetUpConnected(const QString& schema, const QString& rows = {}) {
        DataFixtureBase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return false;
        MakeDatabase(schema);
        if (!rows.isEmpty())
            Admin().ExecuteScript(rows);
        Connect();
        return true;
    }
    // The server's connection string of the test's database; empty on SQLite.
    QString ServerConnection() const { return scratch_ ? scratch_->ConnectionString() : QString(); }
    // A second connection beside the program's, to look at what was stored.
    TDriverConnection& Admin() { return *admin_; }
    TDriverResult Sql(const QString& sql, const QVariantList& params = {}) {
        return admin_->Select(sql, params);
    }

    TDatabase* Connect() {
        auto* database = new TDatabase(Owner());
        database->SetName("Database1");
        database->SetAliasName("Test");
        database->SetDatabaseName("dbTest");
        database->SetLoginPrompt(false);
        database->SetConnected(true);
        return database;
    }

    TQuery* MakeQuery(const QString& name, const QStringList& sql, bool live = false) {
        auto* query = new TQuery(Owner());
        query->SetName(name);
        query->SetDatabaseName("dbTest");
        query->SetSQL(sql);
        query->SetRequestLive(live);
        return query;
    }

    template <typename Field>
    Field* Declare(TDataSet* dataSet, const QString& fieldName, int width = 0) {
        auto* field = new Field(Owner());
        field->SetName(dataSet->Name() + fieldName);
        field->SetFieldName(fieldName);
        if constexpr (std::is_same_v<Field, TStringField>)
            field->SetSize(width);
        field->SetDataSet(dataSet);
        return field;
    }

    // Query1 over Employer with the program's 22 declared fields, live.
    TQuery* MakeQuery1() {
        TQuery* query = MakeQuery("Query1", {"select * from Employer"}, true);
        Declare<TStringField>(query, "FIO", 60);
        Declare<TBooleanField>(query, "Gender");
        Declare<TDateTimeField>(query, "Birthday")->SetDisplayFormat("dd.mm.yyyy");
        Declare<TStringField>(query, "Status", 60);
        for (int i = 1; i <= 17; ++i)
            Declare<TSmallintField>(query, QString("S%1").arg(i));
        Declare<TSmallintField>(query, "Balls");
        return query;
    }

    // The message of the EDatabaseError that f throws; fails the test when none comes.
    template <typename F> static QString ErrorOf(F f) {
        try {
            f();
        } catch (const EDatabaseError& error) {
            return error.Message();
        }
        ADD_FAILURE() << "no EDatabaseError";
        return QString();
    }

private:
    QTemporaryDir home_;
    std::unique_ptr<QObject> owner_;
    std::unique_ptr<TScratchDatabase> scratch_;
    std::unique_ptr<TDriverConnection> admin_;
};

// A suite run once per engine: TEST_P, then INSTANTIATE_FOR_ENGINES(Suite).
class DataFixture : public DataFixtureBase, public ::testing::WithParamInterface<TEngine> {
protected:
    TEngine Engine() const override { return GetParam(); }
};

// A DataFixture over an empty Employer, the program connected to it.
class EmployerFixture : public DataFixture {
protected:
    void SetUp() override { SetUpConnected(EmployerSql); }
};

// What only one engine has: SQLite's files and loose typing, PostgreSQL's server.
class SqliteFixture : public DataFixtureBase {
protected:
    TEngine Engine() const override { return TEngine::Sqlite; }
};
class PostgresFixture : public DataFixtureBase {
protected:
    TEngine Engine() const override { return TEngine::Postgres; }
};

// Prints QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << text.toStdString();
}
