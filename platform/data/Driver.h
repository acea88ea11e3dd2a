#pragma once

#include "Aliases.h"
#include "Fields.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The engine below the data sets: one connection to one database. TDatabase owns one; the
// tool testing-db uses one directly. Every call that fails throws EDatabaseError with the
// engine's reason in it. A connection and its cursors are used by one thread at a time.
//
// SQL handed to a connection writes its parameters as "?", in order; their values are always
// bound, never spliced into the text. Values go in and come out as QVariant:
//   in:  invalid (null), bool (0/1), int/qlonglong, double, QString, QByteArray,
//        QDate ("1980-04-30"), QDateTime ("1980-04-30T10:00:00");
//   out: invalid (null), qlonglong, double, QString (UTF-8; invalid bytes read as U+FFFD),
//        QByteArray; turning them into a field's type is the data set's work.

// A column of a result or of a table, with its declared type mapped to a field type.
struct TColumnInfo {
    QString Name;
    TFieldType Type = TFieldType::ftUnknown; // ftUnknown when no field type fits
    int Width = 0;                           // characters for VARCHAR(n)/CHAR(n), 0 otherwise
    QString DeclaredType; // as declared, e.g. "VARCHAR(60)"; empty for an expression
    QString Table;        // the table the column comes from, when the engine knows it

    bool operator==(const TColumnInfo& other) const {
        return Name == other.Name && Type == other.Type && Width == other.Width &&
               DeclaredType == other.DeclaredType && Table == other.Table;
    }
    bool operator!=(const TColumnInfo& other) const { return !(*this == other); }
};

// Maps an SQL declared type: SMALLINT -> ftSmallint; INTEGER, INT -> ftInteger; BOOLEAN ->
// ftBoolean; DATE, DATETIME, TIMESTAMP -> ftDateTime; VARCHAR(n), CHAR(n) -> ftString of
// width n; TEXT -> ftString of width 0 (unbounded). Letter case and spaces are ignored.
TFieldType FieldTypeFromDeclared(const QString& declaredType, int* width);

// The description of a result's columns as it is kept and handed on; never changed once
// made, so that whoever holds it may take it for the same columns as long as it holds it.
using TColumnsShared = std::shared_ptr<const std::vector<TColumnInfo>>;

// A result read row by row; the connection must outlive it.
class TDriverCursor {
public:
    virtual ~TDriverCursor() = default;
    virtual const std::vector<TColumnInfo>& Columns() const = 0;
    // The same description to keep beside the rows. The default is a copy; an engine that
    // keeps its statements' descriptions hands out the one it keeps, so that a result run
    // again gives the very same description while its columns stay as they were.
    virtual TColumnsShared SharedColumns() const;
    // Steps to the next row; false once past the last one.
    virtual bool Next() = 0;
    virtual QVariant Value(int column) const = 0;
};

// Rows written into one table, one after another, in the order given (a copy of a whole
// table). Each row holds a value for each of the columns the writer was opened with, in the
// same forms as parameters (see above). Finish sends what is still held and says how it went;
// a writer left without it (an error, a cancel) stops, and what it wrote stays part of the
// transaction, whose rollback takes it away.
class TRowWriter {
public:
    virtual ~TRowWriter() = default;
    virtual void Add(const QVariantList& values) = 0;
    virtual void Finish() = 0;
};

// A whole result held in memory.
struct TDriverResult {
    std::vector<TColumnInfo> Columns;
    std::vector<std::vector<QVariant>> Rows;
};

// Every row a cursor has left, read to its end.
std::vector<std::vector<QVariant>> ReadAllRows(TDriverCursor& cursor);

class TDriverConnection {
public:
    TDriverConnection();
    TDriverConnection(const TDriverConnection&) = delete;
    TDriverConnection& operator=(const TDriverConnection&) = delete;
    virtual ~TDriverConnection() = default;

    virtual QString Engine() const = 0;      // "sqlite", "postgresql"
    virtual QString Description() const = 0; // for messages: the file, or the server

    // A statement without a result (DDL, INSERT, UPDATE, DELETE); returns the rows changed.
    virtual int Execute(const QString& sql, const QVariantList& params = {}) = 0;
    // Several statements without parameters, e.g. a schema script.
    virtual void ExecuteScript(const QString& sql) = 0;
    // A statement with a result.
    virtual std::unique_ptr<TDriverCursor> OpenCursor(const QString& sql,
                                                      const QVariantList& params = {}) = 0;
    TDriverResult Select(const QString& sql, const QVariantList& params = {});

    // Inserts one row and returns its key (SQLite's rowid, PostgreSQL's primary key).
    virtual QVariant InsertRow(const QString& table, const QStringList& columns,
                               const QVariantList& values) = 0;
    // Inserts one row and reads it back as "SELECT <key>, * FROM table WHERE <key> = ?"
    // would (keyExpression is RowKeyExpression's): its key, then every column of the table.
    // Empty when the row cannot be read back. The default inserts and then selects; an engine
    // may return the row with the insert itself.
    virtual std::vector<QVariant> InsertRowReadBack(const QString& table,
                                                    const QString& keyExpression,
                                                    const QStringList& columns,
                                                    const QVariantList& values);
    // A writer of rows into the table's columns, to be used inside a transaction. The default
    // inserts a hundred rows a statement; an engine may stream them (PostgreSQL's COPY).
    virtual std::unique_ptr<TRowWriter> OpenRowWriter(const QString& table,
                                                      const QStringList& columns);
    // The expression that selects a row's key in a single-table select of the table.
    virtual QString RowKeyExpression(const QString& table) = 0;
    virtual QString QuoteIdentifier(const QString& name) const = 0;

    // A mark of the table that differs from the one taken before whenever a row of it may
    // have been inserted, deleted or changed in between, or its definition changed, by this
    // connection or by another; empty when the engine cannot tell cheaply. An engine may
    // vouch for the whole database at once and ignore the table. A large live result uses it
    // to keep its row keys across Close and Open instead of reading them again; it also
    // takes the mark before and after its own writes, and an engine may leave the mark as it
    // was over writes of this connection alone, whose keys the result already holds. The
    // default is empty, so that the keys are read again through plain SQL.
    virtual QString ChangeMark(const QString& table);
    // The table's mark after a write of this connection, when nothing but this connection's
    // own writes can have changed the table since the mark `before` was taken (by ChangeMark
    // or by this call); empty when something else may have. The default is empty.
    virtual QString ChangeMarkAfterWrite(const QString& table, const QString& before);
    // Whether the table's definition (its columns, key and indexes) is the same at the two
    // marks, whatever happened to its rows; false when the engine cannot tell. The default
    // is false.
    virtual bool SameDefinition(const QString& table, const QString& before, const QString& now);
    // The tables that the schema's triggers keep beside `table`, each empty when there is
    // none or when its triggers may not be keeping it; asked together, since a large live
    // result wants both at its opening. By convention they are named after the table:
    // Employer's are EmployerKeyRuns and EmployerKeyLog. The default looks for tables of
    // those names.
    //   Runs: the row keys as runs of consecutive keys, one row (FirstKey, LastKey) per run,
    //     ascending and apart. A large live result reads its keys from it instead of reading
    //     every key.
    //   Log: the latest changes of the row keys, one row (Seq, ID, Added) per key added or
    //     removed, Seq ascending in the order the changes were committed; a row without ID
    //     tells that changes before it are not all there. A live result whose keys came from
    //     the runs reads only the changes after the newest it has seen.
    struct TKeyTables {
        QString Runs;
        QString Log;
    };
    virtual TKeyTables KeyTables(const QString& table);
    // A number no other connection of this program has had, so that a connection can be
    // told from a later one made at the same address.
    quint64 Serial() const { return serial_; }

    // Transactions; TTransaction below is the usual way in.
    virtual void BeginTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;

    // The database's structure, for testing-db check.
    virtual QStringList Tables() = 0;
    virtual bool HasTable(const QString& table); // letter case ignored
    // The columns of a table in their declared order; empty when there is no such table.
    virtual std::vector<TColumnInfo> TableColumns(const QString& table) = 0;
    // Whether the table has the column; false when there is no such table. Letter case is
    // ignored. Asked through ColumnNames: on a server one round trip.
    bool HasColumn(const QString& table, const QString& column);
    // The names of the columns of each of the tables that is there, in their declared order,
    // under the name it was asked by; a table that is not there is left out. Letter case is
    // ignored. The default looks through TableColumns; a server answers for all the tables
    // in one round trip.
    virtual std::map<QString, QStringList> ColumnNames(const QStringList& tables);

protected:
    // "INSERT INTO T (a, b) VALUES (?, ?)", or DEFAULT VALUES when no column is given.
    QString InsertSql(const QString& table, const QStringList& columns) const;

private:
    quint64 serial_;
};

// The row of the table with the key as "SELECT <key>, * FROM table WHERE <key> = ?" reads it
// (keyExpression is RowKeyExpression's): its key, then every column; empty when there is none.
std::vector<QVariant> SelectRowByKey(TDriverConnection& connection, const QString& table,
                                     const QString& keyExpression, const QVariant& key);

// Commits on Commit(), rolls back when left without it (also when an exception leaves).
class TTransaction {
public:
    explicit TTransaction(TDriverConnection& connection);
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    ~TTransaction();
    void Commit();

private:
    TDriverConnection& connection_;
    bool done_ = false;
};

// Opens the database an alias leads to, never creating it. A missing SQLite file is an error
// naming the path (and, for the embedded default, saying to run "testing-db init"); a
// PostgreSQL server that cannot be reached, or that refuses the login, is an error naming
// the server's host and port (see PostgresDriver.h).
std::unique_ptr<TDriverConnection> OpenDriverConnection(const TAliasTarget& target);
// The same for looking only (testing-db check): a SQLite file is opened read-only and left
// exactly as it was, its journal mode included; a PostgreSQL session is made read-only.
std::unique_ptr<TDriverConnection> OpenDriverConnectionToRead(const TAliasTarget& target);

// For testing-db: creates a new, empty SQLite database file readable by its owner only
// (mode 0600), making its folder and missing parents when needed (mode 0700). Fails when the
// file already exists.
std::unique_ptr<TDriverConnection> CreateSqliteDatabase(const QString& path);

// For testing-db: creates a new SQLite database at path as CreateSqliteDatabase does and has
// fill write it. The file is built under another name (path.init-PID) and takes its own only
// once fill has returned and the file is whole on disk, so that a build cut off at any point
// leaves no file under that name, at worst the one it was built in. Fails, leaving nothing,
// when fill throws or a file of that name exists or appears meanwhile.
void BuildSqliteDatabase(const QString& path, const std::function<void(TDriverConnection&)>& fill);
