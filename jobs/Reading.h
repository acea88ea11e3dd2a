#pragma once

#include "platform/data/Driver.h"

#include <QString>
#include <memory>

// One consistent view of the whole database for a long read, taken while programs go on
// writing: on SQLite a read transaction (it blocks no writer in WAL mode), on PostgreSQL a
// REPEATABLE READ READ ONLY transaction. Every read between the constructor and the end sees
// the database as it was at the first one. Ends when the object goes.
class TReadSnapshot {
public:
    explicit TReadSnapshot(TDriverConnection& connection);
    ~TReadSnapshot();
    TReadSnapshot(const TReadSnapshot&) = delete;
    TReadSnapshot& operator=(const TReadSnapshot&) = delete;

private:
    TDriverConnection& connection_;
};

// The rows of a select, read a batch at a time so that memory stays flat however many there
// are: SQLite steps through its result, PostgreSQL fetches from a server-side cursor, which
// needs an open transaction (a TReadSnapshot or a TTransaction).
class TRowStream {
public:
    TRowStream(TDriverConnection& connection, const QString& sql, const QVariantList& params = {});
    ~TRowStream();
    TRowStream(const TRowStream&) = delete;
    TRowStream& operator=(const TRowStream&) = delete;

    bool Next();
    QVariant Value(int column) const { return batch_->Value(column); }
    int ColumnCount() const { return int(batch_->Columns().size()); }

private:
    void Fetch();

    TDriverConnection& connection_;
    QString cursorName_; // PostgreSQL only
    std::unique_ptr<TDriverCursor> batch_;
    int inBatch_ = 0;
    bool last_ = false; // the batch in hand is the last one
};

// select count(*) from the table.
qint64 CountRows(TDriverConnection& connection, const QString& table);

// The order in which a table's rows are stored: the engine's row address. The questionnaire
// tables have no key, and the program takes the first of several rows with one number, so a
// copy keeps their order.
QString StoredOrder(const TDriverConnection& connection);
