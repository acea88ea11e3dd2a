#include "platform/data/SqliteDriver.h"

#include "platform/data/Exceptions.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <string>
#include <unordered_map>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TSqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct TStatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TSqliteHandle = std::unique_ptr<sqlite3, TSqliteCloser>;
using TStatementHandle = std::unique_ptr<sqlite3_stmt, TStatementFinalizer>;

// A prepared statement with the description of its result's columns, made when first asked
// for and good while SQLite has not prepared the statement again (which it does by itself
// when the tables' structure changed).
struct TPreparedStatement {
    TStatementHandle Handle;
    TColumnsShared Columns; // made anew, never changed, when described again
    bool Described = false;
    int DescribedAt = 0; // the statement's count of preparations again when it was described
};

// A statement with its SQL text, as the cache keeps it and a run holds it.
struct TKeptStatement {
    QString Sql;
    TPreparedStatement Statement;
};
// One kept statement in a list node of its own: it moves between the cache and its run
// without being copied or allocated again.
using TStatementNode = std::list<TKeptStatement>;

// Prepared statements kept for their next use, by their text, the least recently used going
// first. A statement in use is not here: whoever runs it owns it until it comes back, so a
// text run twice at once simply gets a second statement.
class TStatementCache {
public:
    static constexpr size_t Capacity = 64;

    // The kept statement of that text, or an empty node when none is kept.
    TStatementNode Take(const QString& sql) {
        TStatementNode taken;
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->Sql == sql) {
                taken.splice(taken.begin(), entries_, it);
                break;
            }
        }
        return taken;
    }
    void Put(TStatementNode& node) {
        for (const auto& entry : entries_) {
            if (entry.Sql == node.front().Sql)
                return; // one of that text is kept already; this one is finalised
        }
        entries_.splice(entries_.begin(), node);
        if (entries_.size() > Capacity)
            entries_.pop_back();
    }

private:
    TStatementNode entries_; // the most recent first
};

QString Utf8(const char* text) {
    return text == nullptr ? QString() : QString::fromUtf8(text);
}

// A system error that means the disk (or the owner's quota on it) is full.
bool NoSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// A full disk: SQLITE_FULL, or an I/O error whose system error says so, which is how SQLite
// reports running out of space while it makes the WAL files of a database it opens.
bool DiskFull(sqlite3* db, int code) {
    const int primary = code & 0xff;
    if (primary == SQLITE_FULL)
        return true;
    if (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN)
        return false;
    const int system = db != nullptr ? sqlite3_system_errno(db) : 0;
    return NoSpace(system);
}

QString DiskFullMessage(const QString& path) {
    return QStringLiteral("Нет места на диске для базы данных %1: диск заполнен. Освободите "
                          "место на диске и повторите действие.")
        .arg(path);
}

// The system's own error of a full disk, ENOSPC where SQLite kept none.
int DiskFullError(sqlite3* db) {
    const int system = db != nullptr ? sqlite3_system_errno(db) : 0;
    return NoSpace(system) ? system : ENOSPC;
}

// The SQL function fold_letters(text): the text with Latin and Cyrillic capitals made small
// and «ё» made «е», byte by byte in UTF-8, every other character as it is; null for null. For
// searching names without regard to letter case, far faster than SQLite's replace() chains.
void FoldLetters(sqlite3_context* context, int, sqlite3_value** arguments) {
    const auto* text = sqlite3_value_text(arguments[0]);
    if (text == nullptr) {
        sqlite3_result_null(context);
        return;
    }
    const int size = sqlite3_value_bytes(arguments[0]);
    std::string folded(reinterpret_cast<const char*>(text), size_t(size));
    for (size_t i = 0; i < folded.size(); ++i) {
        auto& c = reinterpret_cast<unsigned char&>(folded[i]);
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c + 32);
            continue;
        }
        if (i + 1 >= folded.size() || (c != 0xD0 && c != 0xD1))
            continue;
        auto& next = reinterpret_cast<unsigned char&>(folded[i + 1]);
        if (c == 0xD0 && next >= 0x90 && next <= 0x9F) { // А..П -> а..п
            next = static_cast<unsigned char>(next + 0x20);
        } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) { // Р..Я -> р..я
            c = 0xD1;
            next = static_cast<unsigned char>(next - 0x20);
        } else if ((c == 0xD0 && next == 0x81) || (c == 0xD1 && next == 0x91)) { // Ё, ё -> е
            c = 0xD0;
            next = 0xB5;
        }
        ++i;
    }
    sqlite3_result_text(context, folded.data(), int(folded.size()), SQLITE_TRANSIENT);
}

class TSqliteConnection : public TDriverConnection {
public:
    TSqliteConnection(TSqliteHandle db, const QString& path) : db_(std::move(db)), path_(path) {
        sqlite3_update_hook(db_.get(), &RowChanged, this);
    }

    QString Engine() const override { return QStringLiteral("sqlite"); }
    QString Description() const override { return path_; }

    [[noreturn]] void Fail(int code, const QString& sql = QString()) const {
        QString reason = Utf8(sqlite3_errmsg(db_.get()));
        const int primary = code & 0xff;
        if (DiskFull(db_.get(), code))
            throw EDiskFull(DiskFullMessage(path_), DiskFullError(db_.get()), sql);
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            throw EDatabaseBusy(QStringLiteral("База данных %1 занята другой программой, ожидание "
                                               "не помогло. Повторите действие позже (%2).")
                                    .arg(path_, reason),
                                sql);
        QString message;
        if (primary == SQLITE_NOTADB)
            message = QStringLiteral("Файл %1 не является базой данных SQLite (или повреждён). "
                                     "Переместите или удалите этот файл и создайте базу "
                                     "данных командой testing-db init.")
                          .arg(path_);
        else if (primary == SQLITE_CORRUPT)
            message = QStringLiteral("База данных %1 повреждена: %2.").arg(path_, reason);
        else if (primary == SQLITE_READONLY)
            message = QStringLiteral("Нет права записи в базу данных %1: %2.").arg(path_, reason);
        else
            message = QStringLiteral("Ошибка базы данных %1: %2.").arg(path_, reason);
        throw EDatabaseError(message, sql);
    }

    // A statement to run, taken from the cache of prepared statements when one of that text
    // is there and prepared otherwise; it goes back to the cache with Release. The parameters
    // are bound.
    TStatementNode Prepare(const QString& sql, const QVariantList& params) {
        TStatementNode node = statements_.Take(sql);
        if (node.empty()) {
            node.push_back({sql, {}});
            const QByteArray text = sql.toUtf8();
            sqlite3_stmt* raw = nullptr;
            const char* tail = nullptr;
            const int rc =
                sqlite3_prepare_v2(db_.get(), text.constData(), int(text.size()), &raw, &tail);
            TStatementHandle& handle = node.front().Statement.Handle;
            handle.reset(raw);
            if (rc != SQLITE_OK)
                Fail(rc, sql);
            if (!handle)
                throw EDatabaseError(QStringLiteral("Пустой запрос к базе данных %1.").arg(path_));
            if (tail != nullptr && QByteArray(tail).trimmed().size() > 0 &&
                QByteArray(tail).trimmed() != ";")
                throw EDatabaseError(QStringLiteral("Запрос содержит больше одного оператора SQL."),
                                     sql);
        }
        sqlite3_stmt* s = node.front().Statement.Handle.get();
        const int expected = sqlite3_bind_parameter_count(s);
        if (expected != params.size())
            throw EDatabaseError(QStringLiteral("Запрос ожидает %1 параметр(ов), передано %2.")
                                     .arg(expected)
                                     .arg(params.size()),
                                 sql);
        for (int i = 0; i < params.size(); ++i)
            Bind(s, i + 1, params[i], sql);
        return node;
    }

    // Gives a statement back for its next use: reset, without its values, kept by its text.
    void Release(TStatementNode& node) {
        if (node.empty() || !node.front().Statement.Handle)
            return;
        sqlite3_stmt* s = node.front().Statement.Handle.get();
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        statements_.Put(node);
    }

    // A statement prepared with its values bound, given back to the cache when it is done
    // with, also when running it fails.
    class TLease {
    public:
        TLease(TSqliteConnection& connection, const QString& sql, const QVariantList& params)
            : connection_(connection), node_(connection.Prepare(sql, params)) {}
        TLease(const TLease&) = delete;
        TLease& operator=(const TLease&) = delete;
        ~TLease() { connection_.Release(node_); }
        sqlite3_stmt* get() const { return Statement().Handle.get(); }
        const QString& Sql() const { return node_.front().Sql; }

        // The result's columns, described again only when SQLite has prepared the statement
        // again since they were described.
        const TColumnsShared& Columns() {
            TPreparedStatement& statement = Statement();
            sqlite3_stmt* s = statement.Handle.get();
            const int prepared = sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0);
            if (statement.Described && statement.DescribedAt == prepared)
                return statement.Columns;
            std::vector<TColumnInfo> columns;
            const int count = sqlite3_column_count(s);
            for (int i = 0; i < count; ++i) {
                TColumnInfo column;
                column.Name = Utf8(sqlite3_column_name(s, i));
                column.DeclaredType = Utf8(sqlite3_column_decltype(s, i));
                column.Table = Utf8(sqlite3_column_table_name(s, i));
                column.Type = FieldTypeFromDeclared(column.DeclaredType, &column.Width);
                columns.push_back(column);
            }
            statement.Columns =
                std::make_shared<const std::vector<TColumnInfo>>(std::move(columns));
            statement.Described = true;
            statement.DescribedAt = prepared;
            return statement.Columns;
        }

    private:
        TPreparedStatement& Statement() const { return node_.front().Statement; }

        TSqliteConnection& connection_;
        mutable TStatementNode node_; // exactly one statement, prepared
    };

    void Bind(sqlite3_stmt* statement, int index, const QVariant& value, const QString& sql) {
        int rc = SQLITE_OK;
        switch (value.isNull() ? QMetaType::UnknownType : value.typeId()) {
        case QMetaType::UnknownType:
            rc = sqlite3_bind_null(statement, index);
            break;
        case QMetaType::Bool:
            rc = sqlite3_bind_int(statement, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int: // as the integer fields read, bound without a conversion
            rc = sqlite3_bind_int(statement, index, qvariant_cast<int>(value));
            break;
        case QMetaType::LongLong:
            rc = sqlite3_bind_int64(statement, index, qvariant_cast<qlonglong>(value));
            break;
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(statement, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(statement, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob64(statement, index, bytes.constData(),
                                     sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDate:
            rc = BindText(statement, index, value.toDate().toString(Qt::ISODate));
            break;
        case QMetaType::QDateTime:
            rc = BindText(statement, index,
                          value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
            break;
        default:
            rc = BindText(statement, index, value.toString());
            break;
        }
        if (rc != SQLITE_OK)
            Fail(rc, sql);
    }

    static int BindText(sqlite3_stmt* statement, int index, const QString& text) {
        const QByteArray bytes = text.toUtf8();
        return sqlite3_bind_text64(statement, index, bytes.constData(),
                                   sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
    }

    static QVariant ColumnValue(sqlite3_stmt* statement, int column) {
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(statement, column)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(statement, column));
        case SQLITE_TEXT: {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            const int bytes = sqlite3_column_bytes(statement, column);
            // Invalid UTF-8 reads with replacement characters, never as other letters.
            return QVariant(QString::fromUtf8(text, bytes));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
            return QVariant(QByteArray(data, sqlite3_column_bytes(statement, column)));
        }
        default:
            return QVariant();
        }
    }

    class TCursor : public TDriverCursor {
    public:
        TCursor(TSqliteConnection& connection, const QString& sql, const QVariantList& params)
            : statement_(connection, sql, params), connection_(connection) {
            sqlite3_stmt* s = statement_.get();
            // The first step comes before the columns are read: a kept statement whose tables
            // have changed their structure meanwhile is prepared again by it, and then names
            // the columns as they are now.
            first_ = connection_.Step(s);
            if (first_ != SQLITE_ROW && first_ != SQLITE_DONE)
                connection_.Fail(first_, statement_.Sql());
        }
        // Described when asked: reading rows by their place needs no description.
        const std::vector<TColumnInfo>& Columns() const override { return *statement_.Columns(); }
        TColumnsShared SharedColumns() const override { return statement_.Columns(); }
        bool Next() override {
            if (done_)
                return false;
            int rc = first_;
            if (stepped_)
                rc = connection_.Step(statement_.get());
            stepped_ = true;
            if (rc == SQLITE_ROW)
                return true;
            done_ = true;
            if (rc != SQLITE_DONE)
                connection_.Fail(rc, statement_.Sql());
            return false;
        }
        QVariant Value(int column) const override { return ColumnValue(statement_.get(), column); }

    private:
        mutable TLease statement_;
        TSqliteConnection& connection_;
        int first_ = SQLITE_DONE;
        bool stepped_ = false; // the first step's row has been handed out
        bool done_ = false;
    };

    int Execute(const QString& sql, const QVariantList& params) override {
        TLease statement(*this, sql, params);
        int rc;
        while ((rc = Step(statement.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            Fail(rc, sql);
        return sqlite3_changes(db_.get());
    }

    void ExecuteScript(const QString& sql) override {
        char* error = nullptr;
        const int rc = Counted([&] {
            return sqlite3_exec(db_.get(), sql.toUtf8().constData(), nullptr, nullptr, &error);
        });
        sqlite3_free(error);
        if (rc != SQLITE_OK)
            Fail(rc);
    }

    std::unique_ptr<TDriverCursor> OpenCursor(const QString& sql,
                                              const QVariantList& params) override {
        return std::make_unique<TCursor>(*this, sql, params);
    }

    QVariant InsertRow(const QString& table, const QStringList& columns,
                       const QVariantList& values) override {
        Execute(InsertSql(table, columns), values);
        return QVariant(qlonglong(sqlite3_last_insert_rowid(db_.get())));
    }

    QString RowKeyExpression(const QString& table) override {
        // rowid, unless a column of that name hides it; then one of its other names.
        QStringList names;
        for (const TColumnInfo& column : TableColumns(table))
            names << column.Name.toLower();
        for (const char* candidate : {"rowid", "_rowid_", "oid"}) {
            if (!names.contains(QLatin1String(candidate)))
                return QString::fromLatin1(candidate);
        }
        throw EDatabaseError(
            QStringLiteral("У таблицы %1 нет ключа строк (rowid): её нельзя изменять.").arg(table));
    }

    QString QuoteIdentifier(const QString& name) const override {
        QString quoted = name;
        quoted.replace('"', QStringLiteral("\"\""));
        return '"' + quoted + '"';
    }

    // Commits by other connections move data_version, this connection's own changes of the
    // table's rows move its count of them, and a change of the tables' structure moves
    // schema_version. A write to another table (the record of a run beside its respondent)
    // leaves the mark as it was.
    QString ChangeMark(const QString& table) override {
        auto cursor = OpenCursor(
            QStringLiteral("SELECT (SELECT data_version FROM pragma_data_version()), "
                           "(SELECT schema_version FROM pragma_schema_version())"),
            {});
        if (!cursor->Next())
            return QString();
        const auto own = rowChanges_.find(LowerName(table.toUtf8().constData()));
        // The counts include rolled-back writes: the number of rollbacks tells a write that
        // was undone from one that stands.
        return QStringLiteral("%1:%2:%3:%4:%5")
            .arg(cursor->Value(0).toString(),
                 QString::number(own == rowChanges_.end() ? 0 : own->second),
                 cursor->Value(1).toString(), QString::number(rollbacks_),
                 QString::number(unseenChanges_));
    }

    // Only this connection wrote meanwhile when no other one committed (data_version), the
    // structure stayed (schema_version), nothing was rolled back and every change was seen.
    QString ChangeMarkAfterWrite(const QString& table, const QString& before) override {
        const QString now = ChangeMark(table);
        const QStringList was = before.split(':');
        const QStringList is = now.split(':');
        if (was.size() != 5 || is.size() != 5 || was[0] != is[0] || was[2] != is[2] ||
            was[3] != is[3] || was[4] != is[4])
            return QString();
        return now;
    }

    // schema_version moves with every change of any table's structure.
    bool SameDefinition(const QString& table, const QString& before, const QString& now) override {
        (void)table;
        const QStringList was = before.split(':');
        const QStringList is = now.split(':');
        return was.size() == 5 && is.size() == 5 && was[2] == is[2];
    }

    void BeginTransaction() override { Execute(QStringLiteral("BEGIN IMMEDIATE"), {}); }
    void Commit() override { Execute(QStringLiteral("COMMIT"), {}); }
    void Rollback() override {
        // Counted also when SQLite has already rolled back on its own after an error.
        ++rollbacks_;
        if (InTransaction())
            Execute(QStringLiteral("ROLLBACK"), {});
    }
    bool InTransaction() const override { return sqlite3_get_autocommit(db_.get()) == 0; }

    QStringList Tables() override {
        QStringList tables;
        auto cursor = OpenCursor(QStringLiteral("SELECT name FROM sqlite_master WHERE type = "
                                                "'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE "
                                                "'\\' ORDER BY name"),
                                 {});
        while (cursor->Next())
            tables << cursor->Value(0).toString();
        return tables;
    }

    std::vector<TColumnInfo> TableColumns(const QString& table) override {
        std::vector<TColumnInfo> columns;
        auto cursor = OpenCursor(
            QStringLiteral("SELECT name, type FROM pragma_table_info(?) ORDER BY cid"), {table});
        while (cursor->Next()) {
            TColumnInfo column;
            column.Name = cursor->Value(0).toString();
            column.DeclaredType = cursor->Value(1).toString();
            column.Table = table;
            column.Type = FieldTypeFromDeclared(column.DeclaredType, &column.Width);
            columns.push_back(column);
        }
        return columns;
    }

    // Durability and waiting: WAL with full synchronisation, so that a stored record is on
    // disk when the statement returns, and a busy timeout so that a second program waits.
    // A connection that only reads leaves the file's journal mode as it is.
    void Configure(bool readOnly) {
        sqlite3_create_function(db_.get(), "fold_letters", 1,
                                SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                FoldLetters, nullptr, nullptr);
        sqlite3_busy_timeout(db_.get(), 5000);
        sqlite3_extended_result_codes(db_.get(), 1);
        if (readOnly)
            Execute(QStringLiteral("PRAGMA query_only = ON"), {});
        else {
            auto cursor = OpenCursor(QStringLiteral("PRAGMA journal_mode=WAL"), {});
            cursor->Next();
            cursor.reset();
            Execute(QStringLiteral("PRAGMA synchronous=FULL"), {});
        }
        // Reading the schema here makes a file that is not a database fail now, clearly.
        Tables();
    }

private:
    static std::string LowerName(const char* name) {
        std::string lower(name);
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    }

    // SQLite reports every row this connection inserts, updates or deletes, also by a trigger.
    static void RowChanged(void* self, int, const char*, const char* table, sqlite3_int64) {
        auto* connection = static_cast<TSqliteConnection*>(self);
        ++connection->rowChanges_[LowerName(table)];
        ++connection->rowsReported_;
    }

    // Runs statements and notes when they changed rows none of which were reported to
    // RowChanged (a DELETE without WHERE, which empties the table at once; a table without
    // rowid): such a change moves the mark of every table. A statement some of whose rows
    // were reported counts more changes than rows reported when it writes a full-text index
    // (the names' index of Employer): the index counts its own row beside the rows of its
    // tables, which are reported; that moves no other table's mark. Not noticed so: a
    // trigger that empties a table at once, or writes a table without rowid, beside rows
    // that are reported. The tables whose marks the program reads have rowids and no such
    // trigger writes them.
    template <typename F> int Counted(F run) {
        const sqlite3_int64 changes = sqlite3_total_changes64(db_.get());
        const quint64 reported = rowsReported_;
        const int rc = run();
        if (sqlite3_total_changes64(db_.get()) > changes && rowsReported_ == reported)
            ++unseenChanges_;
        return rc;
    }

    int Step(sqlite3_stmt* statement) {
        return Counted([&] { return sqlite3_step(statement); });
    }

    TSqliteHandle db_;
    quint64 rollbacks_ = 0;
    std::unordered_map<std::string, quint64> rowChanges_; // by table, names in lower case
    quint64 rowsReported_ = 0;
    quint64 unseenChanges_ = 0;
    QString path_;
    // After db_: the statements are finalised before the connection closes.
    TStatementCache statements_;
};

std::unique_ptr<TDriverConnection> OpenExisting(const QString& path, bool readOnly = false) {
    sqlite3* raw = nullptr;
    // A connection that only looks is opened for writing where the file allows it (SQLite
    // falls back to reading a write-protected one) and kept from writing by query_only
    // (Configure): SQLite removes the WAL files of a database when its last connection
    // closes, but only a connection that could write. Opened read-only, a look at a WAL
    // database that had no such files would leave them behind.
    // A connection serves one thread at a time, so it goes without SQLite's locking of
    // every call.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    TSqliteHandle db(raw);
    if (rc != SQLITE_OK && DiskFull(db.get(), rc))
        throw EDiskFull(DiskFullMessage(path), DiskFullError(db.get()));
    if (rc != SQLITE_OK)
        throw EDatabaseError(QStringLiteral("Не удалось открыть базу данных %1: %2.")
                                 .arg(path, db ? Utf8(sqlite3_errmsg(db.get()))
                                               : QString::fromUtf8(sqlite3_errstr(rc))));
    if (!readOnly && sqlite3_db_readonly(db.get(), "main") == 1)
        throw EDatabaseError(
            QStringLiteral("База данных %1 открыта только для чтения: нет права записи в файл "
                           "или его папку. Программе нужно записывать результаты тестов.")
                .arg(path));
    auto connection = std::make_unique<TSqliteConnection>(std::move(db), path);
    connection->Configure(readOnly);
    return connection;
}

// Makes the folder and those of its parents that are missing, each readable by its owner
// only whatever the umask: the folder of a database holds personal data, and whoever may
// write to it may replace the file. Folders that are there already are left as they are.
void MakePrivateFolder(const QString& path) {
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (info.isDir())
        return;
    const QString parent = info.path();
    if (parent != info.filePath())
        MakePrivateFolder(parent);
    if (::mkdir(QFile::encodeName(info.filePath()).constData(), 0700) != 0 && errno != EEXIST)
        throw EDatabaseError(
            QStringLiteral("Не удалось создать папку %1: %2.")
                .arg(info.filePath(), QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

std::unique_ptr<TDriverConnection> OpenSqliteConnection(const QString& path, bool embeddedDefault,
                                                        bool readOnly) {
    const QFileInfo info(path);
    if (!info.exists()) {
        QString message = QStringLiteral("База данных не найдена: файла %1 нет.").arg(path);
        if (embeddedDefault)
            message += QStringLiteral(" Создайте её командой «testing-db init».");
        else
            message += QStringLiteral(" Проверьте путь в файле псевдонимов или создайте базу "
                                      "командой testing-db.");
        throw EDatabaseError(message);
    }
    if (!info.isFile())
        throw EDatabaseError(
            QStringLiteral("%1 не является файлом базы данных (это папка или устройство).")
                .arg(path));
    return OpenExisting(path, readOnly);
}

std::unique_ptr<TDriverConnection> CreateSqliteDatabase(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        throw EDatabaseError(
            QStringLiteral("Файл %1 уже существует: новая база данных не создана.").arg(path));
    MakePrivateFolder(info.absolutePath());
    // The respondents' details are personal data: the file is its owner's alone from the
    // start, and SQLite gives its WAL files the same mode.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    const int openError = errno;
    if (fd < 0 && NoSpace(openError))
        throw EDiskFull(DiskFullMessage(path), openError);
    if (fd < 0)
        throw EDatabaseError(QStringLiteral("Не удалось создать файл %1: %2.")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(openError))));
    ::close(fd);
    try {
        return OpenExisting(path);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
}

namespace {

// A database file and the files SQLite keeps beside it.
void RemoveSqliteFiles(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + suffix);
}

// Gives the file its new name unless that name is taken, the check and the move in one step.
bool RenameWithoutReplacing(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot do that: a new link cannot replace a file either.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

// A new name is on disk once its folder is.
void SyncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void BuildSqliteDatabase(const QString& path, const std::function<void(TDriverConnection&)>& fill) {
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        throw EDatabaseError(
            QStringLiteral("Файл %1 уже существует: новая база данных не создана.").arg(path));
    // The process's own name: a file of that name is left over from a build cut off in a
    // process that had the same number, and nobody else's.
    const QString building = QStringLiteral("%1.init-%2").arg(path).arg(::getpid());
    RemoveSqliteFiles(building);
    std::unique_ptr<TDriverConnection> connection = CreateSqliteDatabase(building);
    try {
        fill(*connection);
        // Everything into the file itself, so that the file alone is the whole database.
        connection->OpenCursor(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))->Next();
        connection.reset();
        if (!RenameWithoutReplacing(QFile::encodeName(building), QFile::encodeName(path)))
            throw EDatabaseError(
                errno == EEXIST
                    ? QStringLiteral("Файл %1 появился, пока создавалась база данных; новая "
                                     "база не записана поверх него.")
                          .arg(path)
                    : QStringLiteral("Не удалось дать созданной базе данных имя %1: %2.")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        connection.reset();
        RemoveSqliteFiles(building);
        throw;
    }
    RemoveSqliteFiles(building); // its WAL files, should the close have left them
    SyncFolder(info.absolutePath());
}
