/*
 * Gives one test its own database and lets the test read and change it by plain SQL. The
 * constructor redirects the XDG variables, creates the schema in one transaction and leaves the
 * filling to FillContent, which writes through WriteContent. From then on server_ decides the path
 * of the data: when set, a new TPgSession runs the SQL; otherwise a new sqlite3 connection runs it
 * through Prepare and Run. Since the helpers keep no connection open, a transaction can't span two
 * Exec calls. The variables belong to the whole process, so fixtures that overlap must be
 * destroyed in reverse order.
 */
#include "tests/support/DatabaseFixture.h"

#include "database/Schema.h"
#include "database/TestDatabase.h"
#include "platform/data/PostgresDriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// sqlite3_close refuses to close while a statement is unfinalized, so a Statement must be
// destroyed before its Connection. Run keeps to this: its statement is a local, while the
// connection belongs to the caller.
struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Reads the message of the latest failed call on db, so call it before anything else uses that
// connection. The text is built before unwinding starts, so the finalizers can't change it.
[[noreturn]] void Fail(sqlite3* db, const QString& sql) {
    throw std::runtime_error(
        QStringLiteral("%1: %2").arg(QString::fromUtf8(sqlite3_errmsg(db)), sql).toStdString());
}

// With create false a missing file is an error instead of a new empty database.
Connection OpenFile(const QString& path, bool create) {
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    // SQLite usually hands out a handle even when opening fails. Owning it before rc is checked
    // lets Fail read the message and still closes the handle.
    Connection db(raw);
    if (rc != SQLITE_OK)
        Fail(db.get(), path);
    // Waits up to 5000 ms for a lock held by another connection instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
}

// Runs all statements of sql in turn and stops at the first error, whereas Prepare compiles one
// statement only. If a script fails between begin and commit, closing the connection rolls it
// back.
void ExecScript(sqlite3* db, const QString& sql) {
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(db, sql);
}

// Compiles the first statement of sql and binds params in order. A ? without a value stays null; a
// value without a ? fails with a range error.
Statement Prepare(sqlite3* db, const QString& sql, const QVariantList& params) {
    sqlite3_stmt* raw = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &raw, nullptr) !=
        SQLITE_OK)
        Fail(db, sql);
    Statement statement(raw);
    // SQLite counts parameters from 1, hence i + 1. What is neither null, text, date, bytes nor
    // floating point is bound as an integer, so true becomes 1.
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& value = params[i];
        int rc = SQLITE_OK;
        if (value.isNull())
            rc = sqlite3_bind_null(raw, i + 1);
        else if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QDate ||
                 value.typeId() == QMetaType::QDateTime) {
            // SQLite has no date type, so dates are stored as ISO text: QDate(1980, 3, 5) becomes
            // "1980-03-05".
            const QByteArray utf8 = value.typeId() == QMetaType::QDate
                                        ? value.toDate().toString(Qt::ISODate).toUtf8()
                                        : (value.typeId() == QMetaType::QDateTime
                                               ? value.toDateTime().toString(Qt::ISODate).toUtf8()
                                               : value.toString().toUtf8());
            // utf8 is gone before the statement is stepped, so SQLITE_TRANSIENT makes SQLite take
            // its own copy.
            rc = sqlite3_bind_text(raw, i + 1, utf8.constData(), static_cast<int>(utf8.size()),
                                   SQLITE_TRANSIENT);
        } else if (value.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob(raw, i + 1, bytes.constData(), static_cast<int>(bytes.size()),
                                   SQLITE_TRANSIENT);
        } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            rc = sqlite3_bind_double(raw, i + 1, value.toDouble());
        else
            rc = sqlite3_bind_int64(raw, i + 1, value.toLongLong());
        if (rc != SQLITE_OK)
            Fail(db, sql);
    }
    return statement;
}

// Goes by the type of the stored value, not the declared type of the column, so one column can
// give different QVariant types in different rows. Text and blobs are copied, because SQLite's
// pointers last only until the next step.
QVariant ColumnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT:
        return QVariant(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                              sqlite3_column_bytes(statement, column)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                   sqlite3_column_bytes(statement, column)));
    default:
        return QVariant();
    }
}

// Steps the statement to its end and collects the rows. A statement that returns none, such as a
// plain insert, is still carried out and gives an empty vector.
std::vector<QVariantList> Run(sqlite3* db, const QString& sql, const QVariantList& params) {
    Statement statement = Prepare(db, sql, params);
    std::vector<QVariantList> rows;
    for (;;) {
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE)
            return rows;
        if (rc != SQLITE_ROW)
            Fail(db, sql);
        QVariantList row;
        for (int i = 0; i < sqlite3_column_count(statement.get()); ++i)
            row << ColumnValue(statement.get(), i);
        rows.push_back(row);
    }
}

void SetVariable(const char* name, const QByteArray& value, bool set) {
    if (set)
        qputenv(name, value);
    else
        qunsetenv(name);
}

} // namespace

DatabaseFixture::DatabaseFixture(Content content, TEngine engine) : engine_(engine) {
    if (!dir_.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    // qgetenv returns an empty array both for an unset and for an empty variable, so these flags
    // keep the difference for the destructor.
    hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    hadData_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    oldData_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.filePath("data")));
    QDir().mkpath(dir_.filePath("config"));
    // Creating a file doesn't create its folders, so data/testing must exist before the database
    // file is opened for writing.
    QDir().mkpath(QFileInfo(DatabasePath()).path());
    if (engine_ == TEngine::Postgres) {
        // Set before FillContent runs, because WriteContent looks at server_ to choose the engine.
        server_ = std::make_unique<TScratchDatabase>();
        WritePostgresAlias(QStringLiteral("Test"), server_->ConnectionString());
        if (content == Content::NoDatabase)
            return;
        // PostgreSQL can roll back DDL, so begin and commit make the schema appear whole or not at
        // all.
        TPgSession(server_->ConnectionString())
            .Script(QStringLiteral("begin;") + SchemaSql(QStringLiteral("postgresql")) +
                    QStringLiteral(";commit;"));
        FillContent(content);
        return;
    }
    if (content == Content::NoDatabase)
        return;

    // The file is made readable by its owner only before anything is written into it.
    {
        QFile file(DatabasePath());
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw std::runtime_error("cannot create " + DatabasePath().toStdString());
    }
    // SQLite takes the zero-length file as a new, empty database, so it opens without
    // SQLITE_OPEN_CREATE and keeps the permissions just set.
    Connection db = OpenFile(DatabasePath(), false);
    // Must stay outside the transaction below, where SQLite can't switch to WAL. The mode is
    // stored in the file, so later connections get it too, and readers and a writer don't block
    // each other.
    ExecScript(db.get(), QStringLiteral("pragma journal_mode = wal"));
    ExecScript(db.get(), QStringLiteral("begin;") + SchemaSql() + QStringLiteral(";commit;"));
    db.reset();
    FillContent(content);
}

// Content::Empty matches neither branch and leaves the tables as the schema made them.
void DatabaseFixture::FillContent(Content content) const {
    if (content == Content::Generated)
        WriteContent(GeneratedContent());
    else if (content == Content::Sample) {
        TContentLoad load = LoadContent(SampleContentFolder());
        if (!load.Ok()) {
            // Gathers all the problems into one message, so a single failed run shows the whole
            // list.
            QStringList problems;
            for (const TContentProblem& problem : load.Problems)
                problems << problem.ToString();
            throw std::runtime_error(
                ("the sample content has problems:\n" + problems.join('\n')).toStdString());
        }
        WriteContent(load.Content);
    }
}

// The variables are restored first; then the members go in reverse order of declaration, so the
// folder is removed before the scratch database is dropped.
DatabaseFixture::~DatabaseFixture() {
    SetVariable("XDG_CONFIG_HOME", oldConfig_, hadConfig_);
    SetVariable("XDG_DATA_HOME", oldData_, hadData_);
}

QString DatabaseFixture::DatabasePath() const {
    return dir_.filePath(QStringLiteral("data/testing/test.db"));
}

QString DatabaseFixture::Where() const {
    return server_ ? DescribeConnection(server_->ConnectionString()) : DatabasePath();
}

void DatabaseFixture::Exec(const QString& sql, const QVariantList& params) const {
    Rows(sql, params);
}

// Opens a connection for each call, so it sees only what others have committed. Only the
// PostgreSQL path translates the SQL with ForEngine.
std::vector<QVariantList> DatabaseFixture::Rows(const QString& sql,
                                                const QVariantList& params) const {
    if (server_)
        return TPgSession(server_->ConnectionString()).Rows(ForEngine(sql, engine_), params);
    Connection db = OpenFile(DatabasePath(), false);
    return Run(db.get(), sql, params);
}

QVariantList DatabaseFixture::Row(const QString& sql, const QVariantList& params) const {
    std::vector<QVariantList> rows = Rows(sql, params);
    return rows.empty() ? QVariantList() : rows.front();
}

// Gives an invalid QVariant both when no row matches and when the first column is null. Row tells
// them apart: an empty list against a list that holds an invalid value.
QVariant DatabaseFixture::Value(const QString& sql, const QVariantList& params) const {
    QVariantList row = Row(sql, params);
    return row.isEmpty() ? QVariant() : row.front();
}

// The begin, the statements and the commit must share one connection. If a statement throws, the
// connection closes without a commit and the earlier content stays.
void DatabaseFixture::WriteContent(const TContent& content) const {
    if (server_) {
        TPgSession session(server_->ConnectionString());
        session.Exec(QStringLiteral("begin"));
        for (const TStatement& statement : ContentStatements(content))
            session.Exec(statement.Sql, statement.Params);
        session.Exec(QStringLiteral("commit"));
        return;
    }
    Connection db = OpenFile(DatabasePath(), false);
    ExecScript(db.get(), QStringLiteral("begin"));
    for (const TStatement& statement : ContentStatements(content))
        Run(db.get(), statement.Sql, statement.Params);
    ExecScript(db.get(), QStringLiteral("commit"));
}

qlonglong DatabaseFixture::InsertRespondent(const Respondent& r) const {
    QStringList columns = {"FIO", "Gender", "Birthday", "Status"};
    // In Qt 6 a QVariant holding an invalid QDate doesn't count as null and would be bound as
    // empty text, so an invalid Birthday is replaced by an empty QVariant.
    QVariantList values = {r.FIO, r.Gender ? 1 : 0,
                           r.Birthday.isValid() ? QVariant(r.Birthday) : QVariant(), r.Status};
    for (int i = 0; i < ScaleCount; ++i) {
        columns << QStringLiteral("S%1").arg(i + 1);
        values << r.S[i];
    }
    columns << "Balls";
    values << r.Balls;
    QStringList marks;
    // One mark per column: with 17 scales there are 4 + 17 + 1 = 22 columns, 22 marks and 22
    // values, all in the same order.
    for (int i = 0; i < columns.size(); ++i)
        marks << "?";
    const QString sql = QStringLiteral("insert into Employer (%1) values (%2)")
                            .arg(columns.join(", "), marks.join(", "));
    if (server_)
        return TPgSession(server_->ConnectionString())
            .Rows(sql + QStringLiteral(" returning ID"), values)
            .at(0)
            .at(0)
            .toLongLong();
    Connection db = OpenFile(DatabasePath(), false);
    Run(db.get(), sql, values);
    // The last row id is kept per connection, so it must be read from the db that ran the insert.
    // Inserts made by triggers don't disturb it, as SQLite restores the value when a trigger ends.
    return static_cast<qlonglong>(sqlite3_last_insert_rowid(db.get()));
}

qlonglong DatabaseFixture::InsertRun(qlonglong employer, const QString& started,
                                     const QString& finished, const std::vector<int>& choices,
                                     const std::vector<double>& seconds) const {
    const QVariant end = finished.isEmpty() ? QVariant() : QVariant(finished);
    qlonglong id = 0;
    if (server_)
        id = TPgSession(server_->ConnectionString())
                 .Rows("insert into Runs (Employer, Started, Finished) values (?, ?, ?) "
                       "returning ID",
                       {employer, started, end})
                 .at(0)
                 .at(0)
                 .toLongLong();
    else {
        Connection db = OpenFile(DatabasePath(), false);
        Run(db.get(), "insert into Runs (Employer, Started, Finished) values (?, ?, ?)",
            {employer, started, end});
        id = static_cast<qlonglong>(sqlite3_last_insert_rowid(db.get()));
    }
    // An insert with an empty list of values would be a syntax error.
    if (choices.empty())
        return id;
    QStringList rows;
    QVariantList values;
    // Without seconds, also into an Answers made before them.
    const bool timed = !seconds.empty();
    // Builds one insert for all answers. For id 7 and choices {2, 0} the values are 7, 1, 2, 7, 2,
    // 0. With seconds {1.5} the first answer gets 1.5 and the second null; surplus seconds are
    // ignored.
    for (size_t i = 0; i < choices.size(); ++i) {
        rows << (timed ? "(?, ?, ?, ?)" : "(?, ?, ?)");
        values << id << static_cast<int>(i) + 1 << choices[i];
        if (timed)
            values << (i < seconds.size() ? QVariant(seconds[i]) : QVariant());
    }
    Exec(QString("insert into Answers (Run, Question, Choice%1) values ")
                 .arg(timed ? ", Seconds" : "") +
             rows.join(", "),
         values);
    return id;
}

// Answers names its run in the column Run, so it is dropped before the table it points to.
void DatabaseFixture::DropRunTables() const {
    Exec("drop table Answers");
    Exec("drop table Runs");
}

void DatabaseFixture::DropAnswerSeconds() const {
    Exec("alter table Answers drop column Seconds");
}

// Triggers go first: PostgreSQL won't drop a function that a trigger still uses. It also wants the
// table named in drop trigger, which SQLite doesn't.
void DatabaseFixture::DropKeyLog() const {
    if (engine_ == TEngine::Sqlite) {
        Exec("drop trigger EmployerKeyLogged");
    } else {
        for (const char* trigger : {"Inserted", "Deleted", "Updated", "Emptied"})
            Exec(QStringLiteral("drop trigger EmployerKeyLog%1 on Employer").arg(trigger));
        Exec("drop function EmployerKeyLogFollow()");
    }
    Exec("drop table EmployerKeyLog");
}

// Removes the newer log first, then the triggers, then the view or functions, and the table last,
// so nothing is dropped while a later step still depends on it.
void DatabaseFixture::DropKeyRuns() const {
    DropKeyLog();
    if (engine_ == TEngine::Sqlite) {
        for (const char* trigger :
             {"EmployerKeyRunsInsert", "EmployerKeyRunsDelete", "EmployerKeyRunsUpdate"})
            Exec(QStringLiteral("drop trigger %1").arg(trigger));
        Exec("drop view EmployerKeyChanges");
    } else {
        for (const char* trigger : {"Queue", "Inserted", "Deleted", "Updated", "Emptied"})
            Exec(QStringLiteral("drop trigger EmployerKeyRuns%1 on Employer").arg(trigger));
        Exec("drop function EmployerKeyRunsStatement()");
        Exec("drop function EmployerKeyRunsFollow()");
    }
    Exec("drop table EmployerKeyRuns");
}

// With 17 scales, question 1 gives 1, 17 gives 17, 18 gives 1 again and 105 gives 3.
int DatabaseFixture::ScaleOf(int question) {
    return question % ScaleCount == 0 ? ScaleCount : question % ScaleCount;
}

// The third answer earns 2 to 4 points, always the most: question 4 gives {0, 1, 3} and question 5
// gives {0, 1, 4}.
std::array<int, 3> DatabaseFixture::Points(int question) {
    return {0, 1, 2 + question % 3};
}

TContent DatabaseFixture::GeneratedContent() {
    TContent content;
    for (int n = 1; n <= QuestionCount; ++n) {
        const QString number = QString::number(n);
        content.Table1.push_back({n, "Вопрос " + number, "Ответ A " + number, "Ответ B " + number,
                                  "Ответ C " + number, 0});
        const std::array<int, 3> points = Points(n);
        // Balls holds the scale index counted from 0, hence the - 1: question 17 belongs to index
        // 16 and question 18 to index 0.
        content.Balls.push_back({n, ScaleOf(n) - 1, points[0], points[1], points[2], 0});
    }
    for (int k = 0; k < ScaleCount; ++k) {
        const QString index = QString::number(k);
        content.Refs.push_back({k, "Низкий " + index, "Высокий " + index, 0});
        content.Table2.push_back({k, "F" + index, "Описание " + index, 0});
    }
    return content;
}

QString LeadTestToPasswordRole(const DatabaseFixture& db) {
    // Covers only the tables and sequences that exist now, so call this after the schema is made.
    // The fixture itself goes on connecting as the server's own role.
    db.Exec("GRANT ALL ON ALL TABLES IN SCHEMA public TO testing_password");
    db.Exec("GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO testing_password");
    const QString database = db.Value("select current_database()").toString();
    // libpq lets a later keyword override an earlier one, so this user replaces the one in
    // PgConnection.
    WritePostgresAlias("Test", PgConnection() + " dbname=" + database + " user=testing_password");
    // Takes the text between "host=" and the next space: "host=localhost port=5433 user=postgres"
    // gives "localhost", and the next line gives "5433". This relies on unquoted values with no
    // spaces around the equals sign.
    const QString host = PgConnection().section("host=", 1).section(' ', 0, 0);
    const QString port = PgConnection().section("port=", 1).section(' ', 0, 0);
    return "Пароль для testing_password@" + host + ":" + port + "/" + database;
}
