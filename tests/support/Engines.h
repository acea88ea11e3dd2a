#pragma once

// The two engines the data layer and the test database run on, for suites parameterised by
// engine, and the throw-away PostgreSQL server that scripts/test starts.
//
// The server is named by TESTING_PG_CONNECTION, a libpq connection string of a role that may
// create databases, without a password (scripts/test: "host=127.0.0.1 port=N user=postgres").
// Without it the PostgreSQL instances are skipped, saying why; with TESTING_PG_REQUIRED=1 (set
// by scripts/test) they fail instead, so that CI never passes by skipping them.

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

enum class TEngine { Sqlite, Postgres };

const char* EngineName(TEngine engine); // the alias's driver name: "sqlite", "postgresql"
std::vector<TEngine> AllEngines();
std::string EngineParamName(const ::testing::TestParamInfo<TEngine>& info);

// Instantiates a TEST_P suite whose parameter is the engine, once per engine.
#define INSTANTIATE_FOR_ENGINES(Suite)                                                             \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::ValuesIn(AllEngines()), EngineParamName)

QString PgConnection();  // TESTING_PG_CONNECTION, empty when unset
QString PgUnavailable(); // why the PostgreSQL tests cannot run here; empty when they can
bool PgRequired();       // TESTING_PG_REQUIRED=1

// In a SetUp or a test body: skips (or, when required, fails) a PostgreSQL test that has no
// server to run against.
#define SKIP_WITHOUT_POSTGRES()                                                                    \
    do {                                                                                           \
        const QString why_ = PgUnavailable();                                                      \
        if (!why_.isEmpty()) {                                                                     \
            if (PgRequired())                                                                      \
                FAIL() << why_.toStdString();                                                      \
            GTEST_SKIP() << why_.toStdString();                                                    \
        }                                                                                          \
    } while (0)

// The test server's rules (scripts/pg-test-server, TESTING_PG_HBA=1) ask the role
// testing_password for its password, which is PgRolePassword. MakePasswordRole makes the role
// when missing; PasswordRoleUnavailable says why the server's rules are not known (empty when
// they are).
inline const char* const PgRolePassword = "the-right-one";
QString PasswordRoleUnavailable();
void MakePasswordRole();

// In a SetUp or a test body: skips (or, when required, fails) a test of the role that must
// give a password, and makes the role.
#define SKIP_WITHOUT_PASSWORD_ROLE()                                                               \
    do {                                                                                           \
        SKIP_WITHOUT_POSTGRES();                                                                   \
        const QString whyNoRole_ = PasswordRoleUnavailable();                                      \
        if (!whyNoRole_.isEmpty()) {                                                               \
            if (PgRequired())                                                                      \
                FAIL() << whyNoRole_.toStdString();                                                \
            GTEST_SKIP() << whyNoRole_.toStdString();                                              \
        }                                                                                          \
        MakePasswordRole();                                                                        \
    } while (0)

// A suite run once per engine (INSTANTIATE_FOR_ENGINES), its PostgreSQL instance skipped
// without a server; Engine() is the parameter.
class EngineTest : public ::testing::TestWithParam<TEngine> {
protected:
    void SetUp() override {
        if (GetParam() == TEngine::Postgres)
            SKIP_WITHOUT_POSTGRES();
    }
    TEngine Engine() const { return GetParam(); }
};

// The tests' SQLite DDL for another engine: for PostgreSQL an auto-increment key becomes
// SERIAL PRIMARY KEY and DATETIME becomes TIMESTAMP; everything else they write is common.
QString ForEngine(const QString& sql, TEngine engine);

// A session on the server through libpq itself, not through the data layer, so that tests can
// check what the program wrote. "?" marks parameters; values come back as null (invalid),
// qlonglong (integers and booleans as 0/1) or QString. Errors throw std::runtime_error.
class TPgSession {
public:
    explicit TPgSession(const QString& connection);
    ~TPgSession();
    TPgSession(const TPgSession&) = delete;
    TPgSession& operator=(const TPgSession&) = delete;
    void Exec(const QString& sql, const QVariantList& params = {});
    void Script(const QString& sql); // several statements, no parameters
    std::vector<QVariantList> Rows(const QString& sql, const QVariantList& params = {});

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

// A database of its own on the server for one test: created empty in UTF8, dropped at the
// end with any session still on it.
class TScratchDatabase {
public:
    TScratchDatabase();
    ~TScratchDatabase();
    TScratchDatabase(const TScratchDatabase&) = delete;
    TScratchDatabase& operator=(const TScratchDatabase&) = delete;
    QString Name() const { return name_; }
    QString ConnectionString() const; // the server's string with dbname=<Name()>

private:
    QString name_;
};

// Stops and starts the PostgreSQL test server with the commands scripts/test gives in
// TESTING_PG_STOP and TESTING_PG_START. Destroyed while the server is stopped, it starts it
// again, so that a failed test leaves the server to the tests after it. Nothing else may use
// the server meanwhile: CTest runs such tests alone (RUN_SERIAL).
class TPgServerSwitch {
public:
    TPgServerSwitch() = default;
    ~TPgServerSwitch();
    TPgServerSwitch(const TPgServerSwitch&) = delete;
    TPgServerSwitch& operator=(const TPgServerSwitch&) = delete;
    static QString Unavailable(); // why the server cannot be switched here; empty when it can
    // Each reports a failed command as a test failure and returns false.
    bool Stop();
    bool Start();
    void StartIfStopped();

private:
    bool stopped_ = false;
};

// In a SetUp or a test body: skips (or, when required, fails) a test that stops and starts
// the PostgreSQL test server where it cannot.
#define SKIP_WITHOUT_POSTGRES_SWITCH()                                                             \
    do {                                                                                           \
        SKIP_WITHOUT_POSTGRES();                                                                   \
        const QString whyNot_ = TPgServerSwitch::Unavailable();                                    \
        if (!whyNot_.isEmpty()) {                                                                  \
            if (PgRequired())                                                                      \
                FAIL() << whyNot_.toStdString();                                                   \
            GTEST_SKIP() << whyNot_.toStdString();                                                 \
        }                                                                                          \
    } while (0)

// Writes the program's aliases.ini (under the current XDG_CONFIG_HOME) with one alias leading
// to a PostgreSQL connection string.
void WritePostgresAlias(const QString& alias, const QString& connection);
