#include "jobs/Reading.h"

#include <atomic>

namespace {

bool IsPostgres(const TDriverConnection& connection) {
    return connection.Engine() == QLatin1String("postgresql");
}

// Large enough that a round trip per batch costs little, small enough to stay flat.
const int BatchRows = 5000;

} // namespace

TReadSnapshot::TReadSnapshot(TDriverConnection& connection) : connection_(connection) {
    if (IsPostgres(connection_)) {
        connection_.BeginTransaction();
        connection_.Execute(
            QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    } else {
        // A deferred transaction only reads: BeginTransaction would take the write lock and
        // hold up every workstation that stores a result meanwhile.
        connection_.Execute(QStringLiteral("BEGIN DEFERRED"));
    }
}

TReadSnapshot::~TReadSnapshot() {
    try {
        connection_.Rollback(); // nothing was written
    } catch (...) {
        // Ending a read cannot lose anything; the engine ends it with the connection.
    }
}

TRowStream::TRowStream(TDriverConnection& connection, const QString& sql,
                       const QVariantList& params)
    : connection_(connection) {
    if (!IsPostgres(connection_)) {
        batch_ = connection_.OpenCursor(sql, params);
        last_ = true;
        return;
    }
    static std::atomic<int> serial{0};
    cursorName_ = QStringLiteral("testing_rows_%1").arg(++serial);
    connection_.Execute(QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR %2").arg(cursorName_, sql),
                        params);
    Fetch();
}

TRowStream::~TRowStream() {
    batch_.reset();
    if (cursorName_.isEmpty())
        return;
    try {
        connection_.Execute(QStringLiteral("CLOSE %1").arg(cursorName_));
    } catch (...) {
        // The transaction that holds the cursor closes it at its end at the latest.
    }
}

void TRowStream::Fetch() {
    batch_ = connection_.OpenCursor(
        QStringLiteral("FETCH FORWARD %1 FROM %2").arg(BatchRows).arg(cursorName_));
    inBatch_ = 0;
}

bool TRowStream::Next() {
    for (;;) {
        if (batch_->Next()) {
            ++inBatch_;
            return true;
        }
        if (last_ || inBatch_ < BatchRows)
            return false;
        Fetch();
    }
}

qint64 CountRows(TDriverConnection& connection, const QString& table) {
    auto cursor = connection.OpenCursor(
        QStringLiteral("SELECT count(*) FROM %1").arg(connection.QuoteIdentifier(table)));
    return cursor->Next() ? cursor->Value(0).toLongLong() : 0;
}

QString StoredOrder(const TDriverConnection& connection) {
    return IsPostgres(connection) ? QStringLiteral("ctid") : QStringLiteral("rowid");
}
