#pragma once

#include "Driver.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

// The rows behind an open data set: their columns, their raw values as the engine gives them
// (see Driver.h), and for a live result each row's key and the writes by key. Rows are
// counted from 0 here; the data set turns them into RecNo.
//
// The data set reads through this interface only. Two stores stand behind it: one holds every
// row in memory (read-only results, and small ones); the windowed one, for a live
// "select * from Table", holds only the rows' keys and reads the rows that are visited, in
// pages, handing searches down to the engine.
class TRecordStore {
public:
    TRecordStore() = default;
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;
    virtual ~TRecordStore() = default;

    // The result's columns, without the key column of a live result.
    virtual const std::vector<TColumnInfo>& Columns() const = 0;
    // The same description to keep (see TDriverCursor::SharedColumns); the default is a copy.
    virtual TColumnsShared SharedColumns() const;
    int ColumnIndex(const QString& name) const; // letter case ignored; -1 when absent

    virtual int RowCount() const = 0;
    virtual QVariant Value(int row, int column) const = 0;

    // Live results: the table, each row's key, and writing by key. A store that is not live
    // refuses the writes.
    virtual bool Live() const = 0;
    virtual QString Table() const = 0;
    virtual QVariant Key(int row) const = 0;
    virtual int FindKey(const QVariant& key) const; // -1 when no row has it

    // Inserts a row, reads it back and puts it after the last row; returns its row.
    virtual int InsertRow(const QStringList& columns, const QVariantList& values,
                          QVariant* key) = 0;
    // Updates a row by its key and reads it back; fails when the row is gone.
    virtual void UpdateRow(int row, const QStringList& columns, const QVariantList& values) = 0;
    // Deletes a row by its key; the rows after it move up by one.
    virtual void DeleteRow(int row) = 0;

    // One condition of a search: the column's value, read as the field's type, equals Value.
    // Matches does that comparison on a raw value (it throws for a value that cannot be
    // read); Value and Type let a store hand the search down to its engine instead. Read,
    // when given, is a row's value as the field reads it (it throws as Matches does), from
    // which a store that holds its rows can index the column.
    struct TLocateTerm {
        int Column = -1;
        TFieldType Type = TFieldType::ftUnknown;
        QVariant Value;
        int Width = 0;         // a text field's width in characters, 0 for none
        bool DateOnly = false; // a DATE column: only the date is compared
        std::function<bool(const QVariant& raw, int row)> Matches;
        std::function<QVariant(int row)> Read;
    };
    // The first row, in the result's order, that meets every term; -1 when none does. A
    // value that cannot be read fails the search in the row where a scan of the rows in
    // their order would meet it.
    virtual int Locate(const std::vector<TLocateTerm>& terms) const;
    // Whether a row meets every term.
    bool MeetsAll(int row, const std::vector<TLocateTerm>& terms) const;

    // The rows to read around a row reached by a jump, for a store that reads in pages;
    // 0 for its own choice.
    virtual void SetJumpRows(int rows) { (void)rows; }
};

// Runs a select and keeps all its rows. With liveTable set, the select is the store's own
// single-table "select every column" of that table, with the row key beside the columns.
std::unique_ptr<TRecordStore> OpenMemoryStore(TDriverConnection& connection, const QString& sql,
                                              const QVariantList& params, const QString& liveTable);

// The keys of a live result in the result's order, kept by a query across Close and Open:
// when the connection's ChangeMark is the same on the next opening, the keys are taken as
// they are instead of being read again. Mark is empty while the keys are not known to be
// whole (another program changed the table, or the engine cannot tell).
//
// Keys in ascending order, as a table's are, are held as runs of consecutive keys (a table
// without gaps is one run; one with a row deleted here and there, a run per gap), so that
// their memory grows with the gaps, not the rows. Keys out of order (a key handed out again)
// are held one by one.
//
// The rows the store has read are kept with the keys (Rows): an opening that keeps the keys
// keeps them too, since the same mark vouches that no row changed, and finds again without a
// statement the rows it held before closing.
struct TRowPages;
struct TKeyList {
    quint64 Connection = 0; // the Serial of the connection the keys come from
    QString Table;
    QString Mark;
    bool Ascending = true; // every key larger than the one before it
    // What the opening that read the keys learnt of the table, good while the table's
    // definition is what it was at DefinitionMark (TDriverConnection::SameDefinition).
    QString KeyExpression;
    std::vector<TColumnInfo> Columns;
    QString DefinitionMark;
    std::shared_ptr<TRowPages> Rows; // the rows read, as the store's pages hold them
    // Where the keys came from the runs of keys and the schema keeps a log of the keys'
    // changes (TDriverConnection::KeyTables): the Seq of the newest change the keys
    // include, -1 while none is known; and the keys this connection has added (true) or
    // removed since, which a refresh from the log takes back first, so that a change of its
    // own that was rolled back goes too.
    qint64 LogSeq = -1;
    QString LogTable; // the log, kept by its triggers while the definition is DefinitionMark's
    std::vector<std::pair<qint64, bool>> OwnChanges;

    int Count() const;
    qint64 At(int row) const;
    int Find(qint64 key) const; // -1 when absent
    void Append(qint64 key);
    // The keys first to last, every one larger than the keys held (a run as a table of runs
    // keeps it).
    void AppendRun(qint64 first, qint64 last);
    void Erase(int row);
    // A key added or removed wherever it falls, while Ascending: false when it was already
    // there, or already not.
    bool Insert(qint64 key);
    bool Remove(qint64 key);
    void SetRun(qint64 first, int count);
    void Clear();

private:
    // Rows Row up to the next run's Row have the keys First, First + 1, ...
    struct TRun {
        qint64 First;
        int Row;
    };
    size_t RunOf(int row) const;
    void WriteOut();

    std::vector<TRun> runs_;        // while Ascending
    std::vector<qint64> unordered_; // once not
    int count_ = 0;
};

struct TWindowOptions {
    int PageRows = 64;    // rows read together when a cursor steps from row to row
    int CachedPages = 64; // pages kept, the least recently used going first
    int JumpRows = 8;     // rows of its page read around a row reached by a jump
};

// The windowed store over every column of one table, ordered by the row key. keys is reused
// when it still holds the table's keys, and filled otherwise: from the runs of keys the
// schema keeps for the table when there are any (TDriverConnection::KeyTables), else by
// reading the keys. Returns nullptr when the table's keys are not whole numbers; the caller
// then keeps every row in memory.
std::unique_ptr<TRecordStore> OpenWindowedStore(TDriverConnection& connection, const QString& table,
                                                const std::shared_ptr<TKeyList>& keys,
                                                const TWindowOptions& options = {});
