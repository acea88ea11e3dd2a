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
// The data set reads through this interface only, so that a store can read pages of rows on
// demand and hand a search down to the engine; the one here holds every row in memory.
class TRecordStore {
public:
    TRecordStore() = default;
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;
    virtual ~TRecordStore() = default;

    // The result's columns, without the key column of a live result.
    virtual const std::vector<TColumnInfo>& Columns() const = 0;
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
    // read); Value and Type let a store hand the search down to its engine instead.
    struct TLocateTerm {
        int Column = -1;
        TFieldType Type = TFieldType::ftUnknown;
        QVariant Value;
        std::function<bool(const QVariant& raw, int row)> Matches;
    };
    // The first row, in the result's order, that meets every term; -1 when none does.
    virtual int Locate(const std::vector<TLocateTerm>& terms) const;
};

// Runs a select and keeps all its rows. With liveTable set, the select is the store's own
// single-table "select every column" of that table, with the row key beside the columns.
std::unique_ptr<TRecordStore> OpenMemoryStore(TDriverConnection& connection, const QString& sql,
                                              const QVariantList& params, const QString& liveTable);
