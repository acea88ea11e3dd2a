/*
 * Connects the tests to a PostgreSQL server described by environment variables, and adapts SQL and
 * names to the engine under test. TPgSession wraps one libpq connection: Exec and Rows send a
 * single statement with parameters, Script sends several without. TScratchDatabase uses short
 * sessions on the database postgres to create and drop its own database, and its ConnectionString
 * then serves further sessions and WritePostgresAlias. TPgServerSwitch runs shell commands and
 * remembers whether the server still has to be started again.
 */
#include "tests/support/Engines.h"

#include "platform/data/Aliases.h"
#include "platform/data/PostgresDriver.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>
#include <atomic>
#include <cstdlib>
#include <libpq-fe.h>
#include <stdexcept>
#include <unistd.h>

const char* EngineName(TEngine engine) {
    return engine == TEngine::Sqlite ? "sqlite" : "postgresql";
}

std::vector<TEngine> AllEngines() {
    return {TEngine::Sqlite, TEngine::Postgres};
}

// The result becomes part of the test's name, where googletest accepts only letters, digits and
// underscores.
std::string EngineParamName(const ::testing::TestParamInfo<TEngine>& info) {
    return EngineName(info.param);
}

QString PgConnection() {
    return qEnvironmentVariable("TESTING_PG_CONNECTION").trimmed();
}

// Checks only that a connection string is given. A server that doesn't answer shows up later, as
// an exception from TPgSession.
QString PgUnavailable() {
    if (PgConnection().isEmpty())
        return QStringLiteral("TESTING_PG_CONNECTION is not set: no PostgreSQL server to test "
                              "against (scripts/test starts one)");
    return QString();
}

QString PasswordRoleUnavailable() {
    if (qEnvironmentVariable("TESTING_PG_HBA") != QLatin1String("1"))
        return QStringLiteral("TESTING_PG_HBA is not set: the server's pg_hba.conf is not the "
                              "one of scripts/pg-test-server");
    return QString();
}

// Roles belong to the whole server, not to one database, so making it once from postgres serves
// all scratch databases. A role that already exists is left as it is, password included. DO takes
// no parameters, so the password is put into the text.
void MakePasswordRole() {
    TPgSession admin(PgConnection() + QStringLiteral(" dbname=postgres"));
    // Test binaries run side by side: one that makes the role while another does meets
    // unique_violation on the catalogue rather than duplicate_object.
    admin.Exec(QStringLiteral("DO $$ BEGIN CREATE ROLE testing_password LOGIN PASSWORD '%1'; "
                              "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; "
                              "END $$")
                   .arg(QString::fromLatin1(PgRolePassword)));
}

bool PgRequired() {
    return qEnvironmentVariable("TESTING_PG_REQUIRED") == QLatin1String("1");
}

// Turns "ID INTEGER PRIMARY KEY AUTOINCREMENT, At datetime" into "ID SERIAL PRIMARY KEY, At
// TIMESTAMP". The word boundaries keep longer names that contain DATETIME unchanged.
QString ForEngine(const QString& sql, TEngine engine) {
    if (engine == TEngine::Sqlite)
        return sql;
    QString text = sql;
    static const QRegularExpression key(
        QStringLiteral("INTEGER\\s+PRIMARY\\s+KEY\\s+AUTOINCREMENT"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression datetime(QStringLiteral("\\bDATETIME\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    text.replace(key, QStringLiteral("SERIAL PRIMARY KEY"));
    text.replace(datetime, QStringLiteral("TIMESTAMP"));
    return text;
}

struct TPgSession::TImpl {
    PGconn* Connection = nullptr;
    ~TImpl() { PQfinish(Connection); }
};

namespace {

struct TResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using TResult = std::unique_ptr<PGresult, TResultClearer>;

} // namespace

// libpq returns a connection object even when connecting fails, and it must still be finished.
// impl_ is complete by then, so the throw below frees it after the message has been copied.
TPgSession::TPgSession(const QString& connection) : impl_(std::make_unique<TImpl>()) {
    impl_->Connection = PQconnectdb(connection.toUtf8().constData());
    if (PQstatus(impl_->Connection) != CONNECTION_OK)
        throw std::runtime_error("cannot connect to " + connection.toStdString() + ": " +
                                 PQerrorMessage(impl_->Connection));
    // Text is sent with toUtf8 and read with fromUtf8, so the session must use UTF-8 whatever the
    // server's default is.
    PQsetClientEncoding(impl_->Connection, "UTF8");
}

// Defined here because TImpl is incomplete in the header and unique_ptr needs the whole type to
// delete it.
TPgSession::~TPgSession() = default;

void TPgSession::Exec(const QString& sql, const QVariantList& params) {
    Rows(sql, params);
}

// PQexec stops at the first error and returns only the last result. Without a begin of its own,
// the script runs as one transaction.
void TPgSession::Script(const QString& sql) {
    TResult result(PQexec(impl_->Connection, sql.toUtf8().constData()));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string(PQerrorMessage(impl_->Connection)) + ": " +
                                 sql.toStdString());
}

// PQexecParams wants $1, $2 and so on, so the ? marks are rewritten first. It accepts a single
// statement only; use Script for more.
std::vector<QVariantList> TPgSession::Rows(const QString& sql, const QVariantList& params) {
    int count = 0;
    const QByteArray text = NumberedParameters(sql, &count).toUtf8();
    std::vector<QByteArray> values;
    std::vector<const char*> pointers;
    for (const QVariant& value : params) {
        if (value.typeId() == QMetaType::QDate)
            values.push_back(value.toDate().toString(Qt::ISODate).toUtf8());
        else if (value.typeId() == QMetaType::Bool)
            values.push_back(value.toBool() ? "true" : "false");
        else
            values.push_back(value.toString().toUtf8());
    }
    // A null pointer is how libpq sends null. Null parameters have an entry in values too, so both
    // lists share one index; values must live until the call returns, as the pointers lead into
    // it.
    for (int i = 0; i < params.size(); ++i)
        pointers.push_back(params[i].isNull() ? nullptr : values[i].constData());
    TResult result(PQexecParams(impl_->Connection, text.constData(), params.size(), nullptr,
                                pointers.data(), nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(std::string(PQerrorMessage(impl_->Connection)) + ": " +
                                 sql.toStdString());
    std::vector<QVariantList> rows;
    PGresult* r = result.get();
    for (int row = 0; row < PQntuples(r); ++row) {
        QVariantList values;
        for (int column = 0; column < PQnfields(r); ++column) {
            // PQgetvalue gives an empty string for null, so only this check tells null from empty
            // text.
            if (PQgetisnull(r, row, column)) {
                values << QVariant();
                continue;
            }
            const QByteArray cell = PQgetvalue(r, row, column);
            switch (PQftype(r, column)) {
            case 16: // boolean
                values << QVariant(qlonglong(cell == "t" ? 1 : 0));
                break;
            case 20: // bigint, integer, smallint
            case 21:
            case 23:
                values << QVariant(cell.toLongLong());
                break;
            default:
                values << QVariant(QString::fromUtf8(cell));
                break;
            }
        }
        rows.push_back(values);
    }
    return rows;
}

namespace {

// A database can't be dropped by a session connected to it, so the creating and dropping is done
// from postgres.
QString AdminConnection() {
    return PgConnection() + QStringLiteral(" dbname=postgres");
}

} // namespace

TScratchDatabase::TScratchDatabase() {
    static std::atomic<int> counter{0};
    // The process id separates test binaries running side by side, the counter separates databases
    // within one process, and the random part avoids leftovers of an earlier process with the same
    // id. An example is testing_4711_2_9f3c01ab.
    name_ = QStringLiteral("testing_%1_%2_%3")
                .arg(getpid())
                .arg(++counter)
                .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    TPgSession admin(AdminConnection());
    // template0 allows an encoding that differs from the server's default, which template1 may
    // refuse.
    admin.Exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(name_));
}

// An exception leaving a destructor would end the test program, so a failed drop is reported as a
// test failure. FORCE ends sessions still open on the database, which would otherwise block the
// drop.
TScratchDatabase::~TScratchDatabase() {
    try {
        TPgSession admin(AdminConnection());
        admin.Exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
    } catch (const std::exception& error) {
        ADD_FAILURE() << "cannot drop the test database " << name_.toStdString() << ": "
                      << error.what();
    }
}

QString TScratchDatabase::ConnectionString() const {
    return PgConnection() + QStringLiteral(" dbname=") + name_;
}

// Replaces the whole file, so an alias written earlier is gone; calling it again for the same name
// redirects that alias.
void WritePostgresAlias(const QString& alias, const QString& connection) {
    QDir().mkpath(ConfigFolder());
    QFile file(AliasesFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + AliasesFile().toStdString());
    file.write(
        QStringLiteral("[%1]\ndriver=postgresql\nconnection=%2\n").arg(alias, connection).toUtf8());
}

namespace {

bool RunServerCommand(const char* variable) {
    const QByteArray command = qgetenv(variable);
    const int status = std::system(command.constData());
    if (status == 0)
        return true;
    // The status is the raw value from std::system, so on Linux a command that exits with 1 is
    // shown as 256.
    ADD_FAILURE() << variable << " (" << command.toStdString() << ") failed: " << status;
    return false;
}

} // namespace

QString TPgServerSwitch::Unavailable() {
    if (qEnvironmentVariableIsEmpty("TESTING_PG_STOP") ||
        qEnvironmentVariableIsEmpty("TESTING_PG_START"))
        return QStringLiteral("TESTING_PG_STOP and TESTING_PG_START are not set: no way to stop "
                              "and start the test server (scripts/test sets them)");
    return QString();
}

TPgServerSwitch::~TPgServerSwitch() {
    StartIfStopped();
}

void TPgServerSwitch::StartIfStopped() {
    if (stopped_)
        Start();
}

bool TPgServerSwitch::Stop() {
    stopped_ = true; // even a failed stop may have stopped it
    return RunServerCommand("TESTING_PG_STOP");
}

// After a failed start stopped_ stays true, so StartIfStopped or the destructor tries again.
bool TPgServerSwitch::Start() {
    if (!RunServerCommand("TESTING_PG_START"))
        return false;
    stopped_ = false;
    return true;
}
