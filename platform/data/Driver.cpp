/*
 * Turns declared SQL types into field types, supplies the engine-independent defaults of a driver
 * connection, and picks the engine for an alias. The defaults are written in terms of the virtual
 * calls an engine provides: Select drains a cursor from OpenCursor, the row writer batches rows
 * into Execute, and the table questions go through Tables and TableColumns. An engine overrides a
 * default where it has a cheaper way. TTransaction wraps the begin, commit and rollback calls in a
 * scope, and the opening functions at the end choose between SQLite and PostgreSQL by the target's
 * driver name.
 */
#include "platform/data/Driver.h"

#include "platform/data/Exceptions.h"
#include "platform/data/PostgresDriver.h"
#include "platform/data/SqliteDriver.h"

#include <QRegularExpression>
#include <atomic>

// Removing the spaces after upper-casing lets one exact comparison cover the spellings: " varchar
// ( 60 ) " becomes "VARCHAR(60)" and gives ftString of width 60. A type outside the list, such as
// a bare VARCHAR or NUMERIC(10,2), stays ftUnknown with width 0.
TFieldType FieldTypeFromDeclared(const QString& declaredType, int* width) {
    QString type = declaredType.simplified().toUpper();
    type.remove(' ');
    int size = 0;
    static const QRegularExpression sized(QStringLiteral("^(VARCHAR|CHAR)\\((\\d+)\\)$"));
    const auto match = sized.match(type);
    TFieldType result = TFieldType::ftUnknown;
    if (match.hasMatch()) {
        // A length of 0, or one too large for an int, leaves the type unknown and the width 0, so
        // a sized string always has a positive width.
        bool ok = false;
        size = match.captured(2).toInt(&ok);
        if (ok && size > 0)
            result = TFieldType::ftString;
        else
            size = 0;
    } else if (type == QLatin1String("SMALLINT")) {
        result = TFieldType::ftSmallint;
    } else if (type == QLatin1String("INTEGER") || type == QLatin1String("INT")) {
        result = TFieldType::ftInteger;
    } else if (type == QLatin1String("BOOLEAN")) {
        result = TFieldType::ftBoolean;
    } else if (type == QLatin1String("DATE") || type == QLatin1String("DATETIME") ||
               type == QLatin1String("TIMESTAMP")) {
        result = TFieldType::ftDateTime;
    } else if (type == QLatin1String("TEXT")) {
        result = TFieldType::ftString;
    }
    // The width is written on every path, 0 included, so the caller need not preset it; a null
    // pointer means that it is not wanted.
    if (width != nullptr)
        *width = size;
    return result;
}

// Each call makes a new copy, so two calls give equal descriptions at different addresses.
TColumnsShared TDriverCursor::SharedColumns() const {
    return std::make_shared<const std::vector<TColumnInfo>>(Columns());
}

// Starts from wherever the cursor stands: rows already stepped over are not in the result, and
// afterwards the cursor is spent.
std::vector<std::vector<QVariant>> ReadAllRows(TDriverCursor& cursor) {
    const int count = static_cast<int>(cursor.Columns().size());
    std::vector<std::vector<QVariant>> rows;
    while (cursor.Next()) {
        std::vector<QVariant> row;
        row.reserve(count);
        for (int i = 0; i < count; ++i)
            row.push_back(cursor.Value(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

TDriverResult TDriverConnection::Select(const QString& sql, const QVariantList& params) {
    auto cursor = OpenCursor(sql, params);
    TDriverResult result;
    result.Columns = cursor->Columns();
    result.Rows = ReadAllRows(*cursor);
    return result;
}

TDriverConnection::TDriverConnection() {
    // Atomic because connections may be opened on several threads at once. The first serial is 1,
    // which leaves 0 free to mean no connection.
    static std::atomic<quint64> last{0};
    serial_ = ++last;
}

std::vector<QVariant> TDriverConnection::InsertRowReadBack(const QString& table,
                                                           const QString& keyExpression,
                                                           const QStringList& columns,
                                                           const QVariantList& values) {
    // The insert runs first, as an argument, and the key it returns selects the row. These are two
    // statements, so the values read back include what defaults and triggers of the table put
    // there.
    return SelectRowByKey(*this, table, keyExpression, InsertRow(table, columns, values));
}

namespace {

// Rows a hundred to an INSERT: one statement, and on a server one round trip, for each.
class TInsertingWriter final : public TRowWriter {
public:
    TInsertingWriter(TDriverConnection& connection, QString table, const QStringList& columns)
        : connection_(connection), table_(std::move(table)), columns_(columns.size()) {
        // The quoted names must be in place before Sql is called, since it joins them into the
        // text. The full-batch statement is built once here and reused for every hundred rows.
        for (const QString& column : columns)
            quoted_ << connection_.QuoteIdentifier(column);
        full_ = Sql(Batch);
    }
    void Add(const QVariantList& values) override {
        // Checked before anything is queued: the values are bound purely by position, so one short
        // row would shift those of all rows after it.
        if (values.size() != columns_)
            throw EDatabaseError(
                QStringLiteral("Строка для таблицы %1: %2 значений, а столбцов %3.")
                    .arg(table_)
                    .arg(values.size())
                    .arg(columns_));
        // Appends the row's values one by one, not as a nested list, so pending_ is flat and in
        // the order of the "?" marks: with 3 columns a full batch binds 300 values.
        pending_ << values;
        if (++rows_ == Batch)
            Send(full_);
    }
    // Sends the remainder with a statement of its own size: of 250 rows, two batches of 100 have
    // gone from Add and 50 go here. With nothing pending, no statement is run.
    void Finish() override {
        if (rows_ > 0)
            Send(Sql(rows_));
    }

private:
    static constexpr int Batch = 100;

    QString Sql(int rows) const {
        QStringList marks;
        for (int i = 0; i < columns_; ++i)
            marks << QStringLiteral("?");
        const QString tuple = QStringLiteral("(%1)").arg(marks.join(QStringLiteral(", ")));
        // All three parts go into one arg call, which substitutes them in a single pass, so a "%1"
        // inside a name is left as it is. For columns a and b and two rows the tail reads "VALUES
        // (?, ?), (?, ?)".
        return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
            .arg(connection_.QuoteIdentifier(table_), quoted_.join(QStringLiteral(", ")),
                 QStringList(rows, tuple).join(QStringLiteral(", ")));
    }
    void Send(const QString& sql) {
        connection_.Execute(sql, pending_);
        pending_.clear();
        rows_ = 0;
    }

    TDriverConnection& connection_;
    QString table_;
    int columns_;
    QStringList quoted_;
    QString full_;
    QVariantList pending_;
    int rows_ = 0;
};

} // namespace

std::unique_ptr<TRowWriter> TDriverConnection::OpenRowWriter(const QString& table,
                                                             const QStringList& columns) {
    // The writer keeps a reference to this connection, so it must not outlive it.
    return std::make_unique<TInsertingWriter>(*this, table, columns);
}

std::vector<QVariant> SelectRowByKey(TDriverConnection& connection, const QString& table,
                                     const QString& keyExpression, const QVariant& key) {
    // keyExpression goes into the text as it stands, being SQL already, while the table name is
    // quoted and the key is bound. A null key matches no row, since "= NULL" is not true in SQL,
    // and gives an empty vector.
    TDriverResult result =
        connection.Select(QStringLiteral("SELECT %1, * FROM %2 WHERE %1 = ?")
                              .arg(keyExpression, connection.QuoteIdentifier(table)),
                          {key});
    return result.Rows.empty() ? std::vector<QVariant>() : std::move(result.Rows.front());
}

QString TDriverConnection::ChangeMark(const QString& table) {
    (void)table;
    return QString();
}

QString TDriverConnection::ChangeMarkAfterWrite(const QString& table, const QString& before) {
    (void)table;
    (void)before;
    return QString();
}

bool TDriverConnection::SameDefinition(const QString& table, const QString& before,
                                       const QString& now) {
    (void)table;
    (void)before;
    (void)now;
    return false;
}

TDriverConnection::TKeyTables TDriverConnection::KeyTables(const QString& table) {
    TKeyTables kept{table + QStringLiteral("KeyRuns"), table + QStringLiteral("KeyLog")};
    const QStringList tables = Tables();
    // Each name is cleared on its own, so one table can be reported without the other. A name that
    // stays is spelled from the argument, not as the database lists it.
    for (QString* name : {&kept.Runs, &kept.Log}) {
        if (!tables.contains(*name, Qt::CaseInsensitive))
            name->clear();
    }
    return kept;
}

bool TDriverConnection::HasColumn(const QString& table, const QString& column) {
    const std::map<QString, QStringList> names = ColumnNames({table});
    // An exact lookup is enough here, because ColumnNames files its answer under the name it was
    // asked by.
    const auto found = names.find(table);
    return found != names.end() && found->second.contains(column, Qt::CaseInsensitive);
}

std::map<QString, QStringList> TDriverConnection::ColumnNames(const QStringList& tables) {
    std::map<QString, QStringList> found;
    for (const QString& table : tables) {
        const std::vector<TColumnInfo> columns = TableColumns(table);
        if (columns.empty())
            continue;
        // The entry is created only after the check for columns, so a table that is not there
        // leaves no empty list behind.
        QStringList& names = found[table];
        for (const TColumnInfo& column : columns)
            names << column.Name;
    }
    return found;
}

bool TDriverConnection::HasTable(const QString& table) {
    for (const QString& name : Tables()) {
        if (name.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TTransaction::TTransaction(TDriverConnection& connection) : connection_(connection) {
    // If this throws, the object was never constructed and its destructor does not run, so no
    // rollback is tried for a transaction that did not begin.
    connection_.BeginTransaction();
}

TTransaction::~TTransaction() {
    // Also reached after a Commit that threw, since done_ is then still false. Nothing may leave
    // the destructor: an exception escaping it would end the program.
    if (!done_) {
        try {
            connection_.Rollback();
        } catch (...) {
            // Leaving by an exception already; the engine drops the transaction with the
            // connection at the latest.
        }
    }
}

void TTransaction::Commit() {
    connection_.Commit();
    done_ = true;
}

std::unique_ptr<TDriverConnection> OpenDriverConnection(const TAliasTarget& target) {
    if (target.Driver == QLatin1String("sqlite"))
        return OpenSqliteConnection(target.Path, target.EmbeddedDefault);
    if (target.Driver == QLatin1String("postgresql"))
        return OpenPostgresConnection(target.ConnectionString, target.Alias);
    throw EDatabaseError(QStringLiteral("Псевдоним «%1»: неизвестный драйвер «%2».")
                             .arg(target.Alias, target.Driver));
}

std::unique_ptr<TDriverConnection> OpenDriverConnectionToRead(const TAliasTarget& target) {
    if (target.Driver == QLatin1String("sqlite"))
        return OpenSqliteConnection(target.Path, target.EmbeddedDefault, true);
    // An unknown driver name throws inside this call, so the PostgreSQL statement below is not
    // sent to any other engine.
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnection(target);
    connection->Execute(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
    return connection;
}

QString TDriverConnection::InsertSql(const QString& table, const QStringList& columns) const {
    QString sql = QStringLiteral("INSERT INTO %1").arg(QuoteIdentifier(table));
    // An empty column list with empty parentheses is not valid in SQLite or PostgreSQL, hence the
    // separate form for a row made of defaults alone.
    if (columns.isEmpty())
        return sql + QStringLiteral(" DEFAULT VALUES");
    QStringList names, marks;
    for (const QString& column : columns) {
        names << QuoteIdentifier(column);
        marks << QStringLiteral("?");
    }
    return sql + QStringLiteral(" (%1) VALUES (%2)").arg(names.join(", "), marks.join(", "));
}
