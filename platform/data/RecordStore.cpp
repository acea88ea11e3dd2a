#include "platform/data/RecordStore.h"

#include "platform/data/Exceptions.h"
#include "platform/data/FieldValues.h"

#include <QDate>
#include <QHash>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <list>
#include <optional>
#include <stdexcept>
#include <unordered_map>

TColumnsShared TRecordStore::SharedColumns() const {
    return std::make_shared<const std::vector<TColumnInfo>>(Columns());
}

int TRecordStore::ColumnIndex(const QString& name) const {
    const auto& columns = Columns();
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        if (columns[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int TRecordStore::FindKey(const QVariant& key) const {
    if (!key.isValid())
        return -1;
    const int count = RowCount();
    for (int row = 0; row < count; ++row) {
        const QVariant rowKey = Key(row);
        if (rowKey.isValid() && rowKey.toString() == key.toString())
            return row;
    }
    return -1;
}

bool TRecordStore::MeetsAll(int row, const std::vector<TLocateTerm>& terms) const {
    for (const TLocateTerm& term : terms)
        if (!term.Matches(Value(row, term.Column), row))
            return false;
    return true;
}

int TRecordStore::Locate(const std::vector<TLocateTerm>& terms) const {
    const int count = RowCount();
    for (int row = 0; row < count; ++row)
        if (MeetsAll(row, terms))
            return row;
    return -1;
}

namespace {

// A row changed by its key that the table no longer holds: another workstation or program
// deleted it, or the database was replaced, after this result read it.
EDatabaseError RowGone(const QString& table) {
    return EDatabaseError(
        QStringLiteral("Запись таблицы %1 не сохранена: её уже нет в базе данных. Её удалили с "
                       "другого рабочего места или другой программой, или базу данных "
                       "восстановили из копии, уже после того как программа её прочла. Ничего "
                       "не записано.")
            .arg(table));
}

// A row of a live table read back after a write, "SELECT <key>, * ..." as it came: its
// columns without the key. A row that did not come back is an error.
std::vector<QVariant> ReadBackColumns(std::vector<QVariant> row, const QString& table) {
    if (row.empty())
        throw EDatabaseError(
            QStringLiteral("Записанная строка таблицы %1 не найдена при повторном чтении.")
                .arg(table));
    row.erase(row.begin());
    return row;
}

// A value as the index of a column holds it. Values that a search takes as equal share their
// key; a date and time is keyed by its day alone, and each row the key leads to is checked
// in full.
struct TIndexKey {
    enum TKind { Null, Text, Truth, Day, Number } Kind = Null;
    qint64 Value = 0;
    QString Letters;

    explicit TIndexKey(const QVariant& value) {
        if (!value.isValid() || value.isNull())
            return;
        switch (value.typeId()) {
        case QMetaType::QString:
            Kind = Text;
            Letters = value.toString();
            break;
        case QMetaType::Bool:
            Kind = Truth;
            Value = value.toBool() ? 1 : 0;
            break;
        case QMetaType::QDateTime:
            Kind = Day;
            Value = value.toDateTime().date().toJulianDay();
            break;
        default:
            Kind = Number;
            Value = value.toLongLong();
            break;
        }
    }
    bool operator==(const TIndexKey& other) const {
        return Kind == other.Kind && Value == other.Value && Letters == other.Letters;
    }
};

size_t qHash(const TIndexKey& key, size_t seed = 0) {
    return qHashMulti(seed, int(key.Kind), key.Value, key.Letters);
}

// The rows of each value of one column, read as one field reads them, in the rows' order.
struct TColumnIndex {
    int Column = -1;
    TFieldType Type = TFieldType::ftUnknown;
    int Width = 0;
    QHash<TIndexKey, std::vector<int>> Rows;
    std::vector<int> Unreadable; // rows whose value the field cannot read
};

class TMemoryRecordStore : public TRecordStore {
public:
    TMemoryRecordStore(TDriverConnection& connection, const QString& liveTable)
        : connection_(connection), table_(liveTable) {}

    void Load(const QString& sql, const QVariantList& params) {
        if (table_.isEmpty()) {
            // The cursor's own description is kept: a detail run again with the same columns
            // hands the data set the description its fields were bound to.
            const auto cursor = connection_.OpenCursor(sql, params);
            columns_ = cursor->SharedColumns();
            rows_ = ReadAllRows(*cursor);
            return;
        }
        keyExpression_ = connection_.RowKeyExpression(table_);
        // The table's natural order is the order of its keys: SQLite's rowid order, and on
        // PostgreSQL, whose heap order moves an updated row, the order of insertion.
        TDriverResult result = connection_.Select(
            LiveSelect() + QStringLiteral(" ORDER BY %1").arg(keyExpression_), {});
        TakeLive(std::move(result));
    }

    const std::vector<TColumnInfo>& Columns() const override { return *columns_; }
    TColumnsShared SharedColumns() const override { return columns_; }
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    QVariant Value(int row, int column) const override { return rows_.at(row).at(column); }

    bool Live() const override { return !table_.isEmpty(); }
    QString Table() const override { return table_; }
    QVariant Key(int row) const override { return Live() ? keys_.at(row) : QVariant(); }

    // Finds through an index of the first term's column, made at the first search of it and
    // kept until a row changes: the rows that can match are checked in full, in order, with
    // the rows that cannot be read among them where they stand.
    int Locate(const std::vector<TLocateTerm>& terms) const override {
        if (terms.empty() || !terms.front().Read)
            return TRecordStore::Locate(terms);
        const TLocateTerm& first = terms.front();
        const TColumnIndex& index = IndexOf(first);
        static const std::vector<int> none;
        const auto found = index.Rows.constFind(TIndexKey(first.Value));
        const std::vector<int>& candidates = found == index.Rows.cend() ? none : *found;
        const std::vector<int>& unreadable = index.Unreadable;
        size_t c = 0, u = 0;
        while (c < candidates.size() || u < unreadable.size()) {
            const bool next = u < unreadable.size() &&
                              (c == candidates.size() || unreadable[u] < candidates[c]);
            const int row = next ? unreadable[u++] : candidates[c++];
            if (MeetsAll(row, terms)) // throws in a row that cannot be read
                return row;
        }
        return -1;
    }

    int InsertRow(const QStringList& columns, const QVariantList& values, QVariant* key) override {
        RequireLive();
        indexes_.clear();
        std::vector<QVariant> row =
            connection_.InsertRowReadBack(table_, keyExpression_, columns, values);
        const QVariant newKey = row.empty() ? QVariant() : row.front();
        rows_.push_back(ReadBackColumns(std::move(row), table_));
        keys_.push_back(newKey);
        if (key != nullptr)
            *key = newKey;
        return RowCount() - 1;
    }

    void UpdateRow(int row, const QStringList& columns, const QVariantList& values) override {
        RequireLive();
        if (columns.isEmpty())
            return;
        indexes_.clear();
        QStringList sets;
        for (const QString& column : columns)
            sets << connection_.QuoteIdentifier(column) + QStringLiteral(" = ?");
        QVariantList params = values;
        params << keys_.at(row);
        const QString sql =
            QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                .arg(connection_.QuoteIdentifier(table_), sets.join(", "), keyExpression_);
        if (connection_.Execute(sql, params) == 0)
            throw RowGone(table_);
        rows_.at(row) = ReadBack(keys_.at(row));
    }

    void DeleteRow(int row) override {
        RequireLive();
        const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                .arg(connection_.QuoteIdentifier(table_), keyExpression_);
        // A row already deleted by another program is gone just the same.
        connection_.Execute(sql, {keys_.at(row)});
        indexes_.clear();
        rows_.erase(rows_.begin() + row);
        keys_.erase(keys_.begin() + row);
    }

private:
    QString LiveSelect() const {
        return QStringLiteral("SELECT %1, * FROM %2")
            .arg(keyExpression_, connection_.QuoteIdentifier(table_));
    }

    void TakeLive(TDriverResult result) {
        // The first column is the key; the rest are the table's own columns.
        columns_ = std::make_shared<const std::vector<TColumnInfo>>(result.Columns.begin() + 1,
                                                                   result.Columns.end());
        for (auto& row : result.Rows) {
            keys_.push_back(row.front());
            row.erase(row.begin());
            rows_.push_back(std::move(row));
        }
    }

    std::vector<QVariant> ReadBack(const QVariant& key) {
        return ReadBackColumns(SelectRowByKey(connection_, table_, keyExpression_, key), table_);
    }

    void RequireLive() const {
        if (!Live())
            throw EDatabaseError(QStringLiteral("Результат запроса только для чтения."));
    }

    const TColumnIndex& IndexOf(const TLocateTerm& term) const {
        for (const TColumnIndex& index : indexes_)
            if (index.Column == term.Column && index.Type == term.Type && index.Width == term.Width)
                return index;
        TColumnIndex index;
        index.Column = term.Column;
        index.Type = term.Type;
        index.Width = term.Width;
        const int count = RowCount();
        for (int row = 0; row < count; ++row) {
            try {
                index.Rows[TIndexKey(term.Read(row))].push_back(row);
            } catch (const EDatabaseError&) {
                index.Unreadable.push_back(row);
            }
        }
        indexes_.push_back(std::move(index));
        return indexes_.back();
    }

    TDriverConnection& connection_;
    QString table_;
    QString keyExpression_;
    TColumnsShared columns_;
    std::vector<std::vector<QVariant>> rows_;
    std::vector<QVariant> keys_;
    // The indexes made by searches, one per column and field type; dropped at any change.
    mutable std::list<TColumnIndex> indexes_;
};

} // namespace

std::unique_ptr<TRecordStore> OpenMemoryStore(TDriverConnection& connection, const QString& sql,
                                              const QVariantList& params,
                                              const QString& liveTable) {
    auto store = std::make_unique<TMemoryRecordStore>(connection, liveTable);
    store->Load(sql, params);
    return store;
}

// ---- the windowed store ------------------------------------------------------------------

int TKeyList::Count() const {
    return Ascending ? count_ : static_cast<int>(unordered_.size());
}

size_t TKeyList::RunOf(int row) const {
    if (row < 0 || row >= count_)
        throw std::out_of_range("row out of the key list");
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), row,
                                        [](int r, const TRun& run) { return r < run.Row; });
    return static_cast<size_t>(after - runs_.begin()) - 1;
}

qint64 TKeyList::At(int row) const {
    if (!Ascending)
        return unordered_.at(static_cast<size_t>(row));
    const TRun& run = runs_[RunOf(row)];
    return run.First + (row - run.Row);
}

int TKeyList::Find(qint64 key) const {
    if (!Ascending) {
        const auto it = std::find(unordered_.begin(), unordered_.end(), key);
        return it != unordered_.end() ? static_cast<int>(it - unordered_.begin()) : -1;
    }
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), key,
                                        [](qint64 k, const TRun& run) { return k < run.First; });
    if (after == runs_.begin())
        return -1;
    const TRun& run = *(after - 1);
    const int end = after == runs_.end() ? count_ : after->Row;
    const qint64 row = run.Row + (key - run.First);
    return row < end ? static_cast<int>(row) : -1;
}

void TKeyList::Append(qint64 key) {
    if (Ascending && count_ > 0) {
        const qint64 last = At(count_ - 1);
        if (key <= last)
            WriteOut();
        else if (key != last + 1)
            runs_.push_back({key, count_});
    } else if (Ascending) {
        runs_.push_back({key, 0});
    }
    if (Ascending)
        ++count_;
    else
        unordered_.push_back(key);
}

void TKeyList::AppendRun(qint64 first, qint64 last) {
    if (count_ == 0 || first != At(count_ - 1) + 1)
        runs_.push_back({first, count_});
    count_ += static_cast<int>(last - first + 1);
}

void TKeyList::Erase(int row) {
    if (!Ascending) {
        unordered_.erase(unordered_.begin() + row);
        return;
    }
    const size_t i = RunOf(row);
    const int end = i + 1 < runs_.size() ? runs_[i + 1].Row : count_;
    const qint64 key = runs_[i].First + (row - runs_[i].Row);
    for (size_t j = i + 1; j < runs_.size(); ++j)
        --runs_[j].Row;
    if (row + 1 < end) {
        // Keys follow it in its run: they move up, in a run of their own unless it was first.
        if (row == runs_[i].Row)
            ++runs_[i].First;
        else
            runs_.insert(runs_.begin() + static_cast<long>(i) + 1, TRun{key + 1, row});
    } else if (row == runs_[i].Row) {
        runs_.erase(runs_.begin() + static_cast<long>(i));
    }
    --count_;
}

bool TKeyList::Insert(qint64 key) {
    if (!Ascending)
        throw std::logic_error("a key inserted among keys out of order");
    if (count_ == 0 || key > At(count_ - 1)) {
        Append(key);
        return true;
    }
    if (Find(key) >= 0)
        return false;
    // The run before the key, if any, and the place the key takes: after that run's keys.
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), key,
                                        [](qint64 k, const TRun& run) { return k < run.First; });
    const size_t next = static_cast<size_t>(after - runs_.begin());
    const int row = next < runs_.size() ? runs_[next].Row : count_;
    const bool joinsBefore = next > 0 && runs_[next - 1].First + (row - runs_[next - 1].Row) == key;
    const bool joinsAfter = next < runs_.size() && runs_[next].First == key + 1;
    for (size_t j = next; j < runs_.size(); ++j)
        ++runs_[j].Row;
    if (joinsBefore && joinsAfter)
        runs_.erase(runs_.begin() + static_cast<long>(next));
    else if (joinsAfter)
        runs_[next] = TRun{key, row};
    else if (!joinsBefore)
        runs_.insert(runs_.begin() + static_cast<long>(next), TRun{key, row});
    ++count_;
    return true;
}

bool TKeyList::Remove(qint64 key) {
    const int row = Find(key);
    if (row < 0)
        return false;
    Erase(row);
    return true;
}

void TKeyList::SetRun(qint64 first, int count) {
    Clear();
    if (count > 0)
        runs_.push_back({first, 0});
    count_ = count;
}

void TKeyList::Clear() {
    Mark.clear();
    Rows.reset();
    LogSeq = -1;
    LogTable.clear();
    OwnChanges.clear();
    runs_.clear();
    runs_.shrink_to_fit();
    unordered_.clear();
    unordered_.shrink_to_fit();
    count_ = 0;
    Ascending = true;
}

// A key out of order: from now on every key is held by itself.
void TKeyList::WriteOut() {
    unordered_.reserve(static_cast<size_t>(count_) + 1);
    for (int row = 0; row < count_; ++row)
        unordered_.push_back(At(row));
    runs_.clear();
    runs_.shrink_to_fit();
    count_ = 0;
    Ascending = false;
}

// The rows a windowed store has read, in pages of PageRows rows, with a bounded number of
// pages, the least recently used going first.
struct TRowPages {
    struct TPage {
        int Index = 0;
        // One entry per row of the page; an empty one for a row that is gone.
        std::vector<std::vector<QVariant>> Rows;
        std::vector<bool> Read; // which rows have been read
    };
    int PageRows = 0;
    std::list<TPage> Pages; // the most recently used first
    std::unordered_map<int, std::list<TPage>::iterator> Index;
};

namespace {

class TWindowedRecordStore : public TRecordStore {
public:
    TWindowedRecordStore(TDriverConnection& connection, const QString& table,
                         std::shared_ptr<TKeyList> keys, const TWindowOptions& options)
        : connection_(connection), table_(table), list_(std::move(keys)),
          pageRows_(std::clamp(options.PageRows, 1, 500)),
          defaultJumpRows_(std::clamp(options.JumpRows, 1, pageRows_)), jumpRows_(defaultJumpRows_),
          cachedPages_(std::max(1, options.CachedPages)) {}

    // False when the table's keys are not whole numbers.
    bool Load() {
        quotedTable_ = connection_.QuoteIdentifier(table_);
        TKeyList& list = *list_;
        // Taken before anything is read: a change made meanwhile moves the next mark. The
        // mark moves with the tables' structure too, so that an unchanged one also keeps the
        // row key's expression and the columns read with the keys.
        const QString mark = connection_.ChangeMark(table_);
        if (!mark.isEmpty() && list.Connection == connection_.Serial() &&
            list.Table.compare(table_, Qt::CaseInsensitive) == 0 && list.Mark == mark) {
            keyExpression_ = list.KeyExpression;
            columns_ = list.Columns;
            return true;
        }
        // Another's change of the rows alone leaves the key and the columns as they were.
        const bool sameTable = !mark.isEmpty() && list.Connection == connection_.Serial() &&
                               list.Table.compare(table_, Qt::CaseInsensitive) == 0 &&
                               connection_.SameDefinition(table_, list.DefinitionMark, mark);
        if (sameTable) {
            keyExpression_ = list.KeyExpression;
            columns_ = list.Columns;
            if (RefreshFromLog(mark))
                return true;
        } else {
            keyExpression_ = connection_.RowKeyExpression(table_);
            // The columns as the engine declares them, without reading a row.
            auto cursor = connection_.OpenCursor(RowSelect() + QStringLiteral(" WHERE 1 = 0"), {});
            const auto& all = cursor->Columns();
            columns_.assign(all.begin() + 1, all.end());
        }
        list.Connection = connection_.Serial();
        list.Table = table_;
        list.Clear();
        list.KeyExpression = keyExpression_;
        list.Columns = columns_;
        list.DefinitionMark = mark;
        const TDriverConnection::TKeyTables kept = connection_.KeyTables(table_);
        if (!kept.Runs.isEmpty()) {
            qint64 logSeq = -1;
            if (ReadKeyRuns(kept.Runs, kept.Log, &logSeq)) {
                list.Mark = mark;
                list.LogSeq = logSeq;
                if (logSeq >= 0)
                    list.LogTable = kept.Log;
                return true;
            }
        }
        // Three questions that each engine answers from the key's index alone, asked in one
        // statement; when the keys have no gaps, they are all that is needed.
        QVariant count, low, high;
        {
            auto cursor = connection_.OpenCursor(
                QStringLiteral("SELECT (SELECT count(*) FROM %2), (SELECT min(%1) FROM %2), "
                               "(SELECT max(%1) FROM %2)")
                    .arg(keyExpression_, quotedTable_),
                {});
            if (cursor->Next()) {
                count = cursor->Value(0);
                low = cursor->Value(1);
                high = cursor->Value(2);
            }
        }
        if (count.toLongLong() == 0) {
            list.Mark = mark;
            return true;
        }
        if (low.typeId() != QMetaType::LongLong || high.typeId() != QMetaType::LongLong) {
            list.Table.clear();
            return false;
        }
        if (count.toLongLong() <= INT_MAX &&
            high.toLongLong() - low.toLongLong() + 1 == count.toLongLong()) {
            list.SetRun(low.toLongLong(), int(count.toLongLong()));
            list.Mark = mark;
            return true;
        }
        auto cursor = connection_.OpenCursor(
            QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(keyExpression_, quotedTable_), {});
        while (cursor->Next()) {
            const QVariant key = cursor->Value(0);
            if (key.typeId() != QMetaType::LongLong) {
                list.Clear();
                list.Table.clear();
                return false;
            }
            list.Append(key.toLongLong());
        }
        list.Mark = mark;
        return true;
    }

    // The keys brought up to date from the log of their changes, when the keys held came from
    // the runs and every change since is still in the log. The table's definition is what
    // it was when the log was found kept (the caller's SameDefinition), its triggers with it,
    // so the log is not looked for again. This connection's own changes since are taken
    // back, then the logged ones made again in their order. Each change sets
    // whether its key is there, so that one the keys already hold changes nothing. A few
    // changes cost a few steps; more than LogChangesTaken, and the runs are read again,
    // which then costs less than moving the rows for each.
    bool RefreshFromLog(const QString& mark) {
        static constexpr int LogChangesTaken = 64;
        TKeyList& list = *list_;
        if (list.LogSeq < 0 || list.LogTable.isEmpty() || !list.Ascending)
            return false;
        const QString& log = list.LogTable;
        std::vector<std::pair<qint64, bool>> changes;
        qint64 newest = -1;
        {
            auto cursor = connection_.OpenCursor(
                QStringLiteral("SELECT Seq, ID, Added FROM %1 WHERE Seq >= ? ORDER BY Seq LIMIT %2")
                    .arg(connection_.QuoteIdentifier(log))
                    .arg(LogChangesTaken + 2),
                {QVariant(qlonglong(list.LogSeq))});
            // The newest change seen must still be there: the log has been cut after it.
            if (!cursor->Next() || cursor->Value(0).toLongLong() != list.LogSeq)
                return false;
            newest = list.LogSeq;
            while (cursor->Next()) {
                const QVariant seq = cursor->Value(0), key = cursor->Value(1);
                if (key.typeId() != QMetaType::LongLong || seq.toLongLong() <= newest)
                    return false; // the log started afresh: the runs say what is there
                changes.emplace_back(key.toLongLong(), cursor->Value(2).toBool());
                newest = seq.toLongLong();
            }
        }
        if (static_cast<int>(changes.size()) > LogChangesTaken)
            return false;
        for (auto own = list.OwnChanges.rbegin(); own != list.OwnChanges.rend(); ++own) {
            if (own->second)
                list.Remove(own->first);
            else
                list.Insert(own->first);
        }
        for (const auto& [key, added] : changes) {
            if (added)
                list.Insert(key);
            else
                list.Remove(key);
        }
        list.OwnChanges.clear();
        list.LogSeq = newest;
        // Another's change may have changed the values of rows held too.
        list.Rows.reset();
        list.Mark = mark;
        return true;
    }

    // The keys as the schema's triggers keep them, a row per run of consecutive keys, and with
    // a log of their changes the Seq of its newest change (-1 without one) in the same
    // statement, so that both are of one moment. False, leaving the list empty, for runs
    // that are not whole numbers, ascending and apart, or more keys than rows can be
    // counted; the keys are then read one by one.
    bool ReadKeyRuns(const QString& runs, const QString& log, qint64* logSeq) {
        TKeyList& list = *list_;
        const QString newest =
            log.isEmpty()
                ? QStringLiteral("NULL")
                : QStringLiteral("(SELECT max(Seq) FROM %1)").arg(connection_.QuoteIdentifier(log));
        auto cursor = connection_.OpenCursor(
            QStringLiteral("SELECT FirstKey, LastKey, %1 FROM %2 ORDER BY FirstKey")
                .arg(newest, connection_.QuoteIdentifier(runs)),
            {});
        qint64 count = 0, after = LLONG_MIN;
        // Without a run there is no row to carry the log's Seq: the next opening after
        // another's change reads the runs again, which costs nothing then.
        *logSeq = -1;
        while (cursor->Next()) {
            if (count == 0) {
                const QVariant seq = cursor->Value(2);
                *logSeq = seq.typeId() == QMetaType::LongLong ? seq.toLongLong() : -1;
            }
            const QVariant first = cursor->Value(0), last = cursor->Value(1);
            const bool whole =
                first.typeId() == QMetaType::LongLong && last.typeId() == QMetaType::LongLong;
            if (!whole || first.toLongLong() <= after || last.toLongLong() < first.toLongLong() ||
                count + (last.toLongLong() - first.toLongLong() + 1) > INT_MAX) {
                list.Clear();
                return false;
            }
            list.AppendRun(first.toLongLong(), last.toLongLong());
            count += last.toLongLong() - first.toLongLong() + 1;
            after = last.toLongLong();
        }
        return true;
    }

    const std::vector<TColumnInfo>& Columns() const override { return columns_; }
    int RowCount() const override { return list_->Count(); }

    void SetJumpRows(int rows) override {
        jumpRows_ = rows > 0 ? std::clamp(rows, 1, pageRows_) : defaultJumpRows_;
    }

    QVariant Value(int row, int column) const override {
        const std::vector<QVariant>& cells = Cells(row);
        // A row another program deleted since the keys were read has no values.
        return cells.empty() ? QVariant() : cells.at(column);
    }

    bool Live() const override { return true; }
    QString Table() const override { return table_; }
    QVariant Key(int row) const override { return QVariant(qlonglong(list_->At(row))); }

    int FindKey(const QVariant& key) const override {
        if (!key.isValid())
            return -1;
        bool whole = false;
        const qlonglong wanted = key.toLongLong(&whole);
        if (!whole)
            return -1;
        return Position(wanted);
    }

    int InsertRow(const QStringList& columns, const QVariantList& values, QVariant* key) override {
        Writing([&] {
            std::vector<QVariant> row =
                connection_.InsertRowReadBack(table_, keyExpression_, columns, values);
            const QVariant newKey = row.empty() ? QVariant() : row.front();
            bool whole = false;
            const qlonglong value = newKey.toLongLong(&whole);
            if (!row.empty() && !whole)
                throw EDatabaseError(
                    QStringLiteral("Таблица %1 вернула ключ новой записи «%2», а не целое число.")
                        .arg(table_, newKey.toString()));
            row = ReadBackColumns(std::move(row), table_);
            list_->Append(value);
            NoteOwnChange(value, true);
            PutRow(RowCount() - 1, std::move(row));
            if (key != nullptr)
                *key = QVariant(value);
        });
        return RowCount() - 1;
    }

    void UpdateRow(int row, const QStringList& columns, const QVariantList& values) override {
        if (columns.isEmpty())
            return;
        Writing([&] {
            QStringList sets;
            for (const QString& column : columns)
                sets << connection_.QuoteIdentifier(column) + QStringLiteral(" = ?");
            QVariantList params = values;
            params << Key(row);
            const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                                    .arg(quotedTable_, sets.join(", "), keyExpression_);
            if (connection_.Execute(sql, params) == 0)
                throw RowGone(table_);
            PutRow(row, ReadBack(list_->At(row)));
        });
    }

    void DeleteRow(int row) override {
        Writing([&] {
            const QString sql =
                QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quotedTable_, keyExpression_);
            // A row already deleted by another program is gone just the same.
            const qlonglong key = list_->At(row);
            connection_.Execute(sql, {Key(row)});
            list_->Erase(row);
            NoteOwnChange(key, false);
            // The rows after it move up: every page from there on is out of place.
            ClearPages();
        });
    }

    // The search goes to the engine as one condition per field, ordered by the key; each
    // row it names is then checked the way the data set reads it, so that the answer is the
    // one a scan of the rows would give. The conditions let through every row that can
    // match: a text of exactly the field's width also matches a longer stored text that
    // reads cut to it, and a date matches every stored text of that day.
    int Locate(const std::vector<TLocateTerm>& terms) const override {
        if (!list_->Ascending)
            return TRecordStore::Locate(terms);
        QStringList conditions;
        QVariantList params;
        for (const TLocateTerm& term : terms) {
            const QString column = connection_.QuoteIdentifier(columns_.at(term.Column).Name);
            const QVariant& value = term.Value;
            if (!value.isValid() || value.isNull()) {
                conditions << column + QStringLiteral(" IS NULL");
                continue;
            }
            switch (term.Type) {
            case TFieldType::ftString:
            case TFieldType::ftUnknown: {
                const QString text = value.toString();
                const int length = FieldValues::CharacterCount(text);
                if (term.Width > 0 && length > term.Width)
                    return -1; // the field never reads that long
                if (term.Width > 0 && length == term.Width) {
                    conditions << QStringLiteral("(%1 = ? OR (length(%1) > %2 AND "
                                                 "substr(%1, 1, %2) = ?))")
                                      .arg(column)
                                      .arg(term.Width);
                    params << text << text;
                } else {
                    conditions << column + QStringLiteral(" = ?");
                    params << text;
                }
                break;
            }
            case TFieldType::ftSmallint:
            case TFieldType::ftInteger:
                conditions << column + QStringLiteral(" = ?");
                params << value.toLongLong();
                break;
            case TFieldType::ftBoolean:
                conditions << column + QStringLiteral(" = ?");
                params << value.toBool();
                break;
            case TFieldType::ftDateTime: {
                const QDate day = value.toDateTime().date();
                conditions << QStringLiteral("%1 >= ? AND %1 < ?").arg(column);
                params << day << day.addDays(1);
                break;
            }
            }
        }
        // In batches, each read whole before its rows are checked: reading a row may run
        // another statement, which not every engine allows while a result is still open.
        const int batch = 32;
        QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(keyExpression_, quotedTable_);
        if (!conditions.isEmpty())
            sql += conditions.join(QStringLiteral(" AND ")) + QStringLiteral(" AND ");
        const QString first =
            sql + QStringLiteral("1 = 1 ORDER BY %1 LIMIT %2").arg(keyExpression_).arg(batch);
        const QString next =
            sql + QStringLiteral("%1 > ? ORDER BY %1 LIMIT %2").arg(keyExpression_).arg(batch);
        std::optional<qlonglong> after;
        for (;;) {
            QVariantList batchParams = params;
            if (after)
                batchParams << *after;
            std::vector<qlonglong> candidates;
            {
                auto cursor = connection_.OpenCursor(after ? next : first, batchParams);
                while (cursor->Next())
                    candidates.push_back(cursor->Value(0).toLongLong());
            }
            for (const qlonglong key : candidates) {
                const int row = Position(key);
                if (row < 0)
                    continue; // added by another program after the keys were read
                if (MeetsAll(row, terms))
                    return row;
            }
            if (static_cast<int>(candidates.size()) < batch)
                break;
            after = candidates.back();
        }
        return -1;
    }

private:
    using TPage = TRowPages::TPage;

    // The pages kept with the key list; made afresh when the list was read again.
    TRowPages& Pages() const {
        std::shared_ptr<TRowPages>& rows = list_->Rows;
        if (!rows || rows->PageRows != pageRows_) {
            rows = std::make_shared<TRowPages>();
            rows->PageRows = pageRows_;
        }
        return *rows;
    }

    QString RowSelect() const {
        return QStringLiteral("SELECT %1, * FROM %2").arg(keyExpression_, quotedTable_);
    }

    int Position(qlonglong key) const { return list_->Find(key); }

    // A key this connection added or removed, for the next refresh from the log; past a
    // thousand of them the runs are read again instead.
    void NoteOwnChange(qlonglong key, bool added) {
        TKeyList& list = *list_;
        if (list.LogSeq < 0)
            return;
        if (list.OwnChanges.size() >= 1000) {
            list.LogSeq = -1;
            list.OwnChanges.clear();
            return;
        }
        list.OwnChanges.emplace_back(key, added);
    }

    // Runs a write and keeps the key list's mark: a change by someone else before the write
    // makes the keys unknown; the write's own change is accounted for.
    template <typename F> void Writing(F write) {
        TKeyList& list = *list_;
        if (!list.Mark.isEmpty() && connection_.ChangeMark(table_) != list.Mark)
            list.Mark.clear();
        try {
            write();
        } catch (...) {
            list.Mark.clear();
            throw;
        }
        if (!list.Mark.isEmpty())
            list.Mark = connection_.ChangeMarkAfterWrite(table_, list.Mark);
    }

    // A step to a neighbouring row reads the rest of its page, as a cursor walking the rows
    // goes on to read them; a jump reads only the few rows around the target, as a grid
    // shows them.
    const std::vector<QVariant>& Cells(int row) const {
        TPage& page = PageOf(row);
        const int first = page.Index * pageRows_;
        const size_t offset = static_cast<size_t>(row - first);
        const bool step = lastRow_ >= 0 && std::abs(row - lastRow_) <= 1;
        lastRow_ = row;
        static const std::vector<QVariant> none;
        if (offset >= page.Rows.size())
            return none;
        if (!page.Read[offset]) {
            int low = first, high = first + int(page.Rows.size()); // [low, high)
            if (!step && jumpRows_ < pageRows_) {
                low = std::max(low, row - jumpRows_ / 2);
                high = std::min(high, low + jumpRows_);
                low = std::max(first, high - jumpRows_);
            }
            Fetch(page, low, high);
        }
        return page.Rows[offset];
    }

    // The page of a row, made most recently used; a page not held yet starts with no row read.
    TPage& PageOf(int row) const {
        TRowPages& pages = Pages();
        const int index = row / pageRows_;
        const auto found = pages.Index.find(index);
        if (found != pages.Index.end()) {
            if (found->second != pages.Pages.begin())
                pages.Pages.splice(pages.Pages.begin(), pages.Pages, found->second);
            return pages.Pages.front();
        }
        const int first = index * pageRows_;
        const int last = std::min(first + pageRows_, RowCount());
        TPage page;
        page.Index = index;
        page.Rows.resize(static_cast<size_t>(std::max(0, last - first)));
        page.Read.assign(page.Rows.size(), false);
        pages.Pages.push_front(std::move(page));
        pages.Index[index] = pages.Pages.begin();
        while (static_cast<int>(pages.Pages.size()) > cachedPages_) {
            pages.Index.erase(pages.Pages.back().Index);
            pages.Pages.pop_back();
        }
        return pages.Pages.front();
    }

    // Reads the rows of the page from low to high (not included) that it has not read yet.
    void Fetch(TPage& page, int low, int high) const {
        const TKeyList& keys = *list_;
        const int first = page.Index * pageRows_;
        while (low < high && page.Read[low - first])
            ++low;
        while (high > low && page.Read[high - 1 - first])
            --high;
        if (low >= high)
            return;
        QString sql;
        QVariantList params;
        if (keys.Ascending) {
            if (rangeSelect_.isEmpty())
                rangeSelect_ =
                    RowSelect() + QStringLiteral(" WHERE %1 >= ? AND %1 <= ?").arg(keyExpression_);
            sql = rangeSelect_;
            params << qlonglong(keys.At(low)) << qlonglong(keys.At(high - 1));
        } else {
            sql = RowSelect();
            QStringList marks;
            for (int row = low; row < high; ++row) {
                marks << QStringLiteral("?");
                params << qlonglong(keys.At(row));
            }
            sql += QStringLiteral(" WHERE %1 IN (%2)").arg(keyExpression_, marks.join(", "));
        }
        auto cursor = connection_.OpenCursor(sql, params);
        const int count = static_cast<int>(columns_.size());
        while (cursor->Next()) {
            const qlonglong key = cursor->Value(0).toLongLong();
            std::vector<QVariant> cells;
            cells.reserve(count);
            for (int column = 0; column < count; ++column)
                cells.push_back(cursor->Value(column + 1));
            // Every place of these rows that holds this key (more than one only after an
            // engine handed out a key again); a row read before keeps what it read.
            int place = low;
            while (place < high && (keys.At(place) != key || page.Read[place - first]))
                ++place;
            if (place < high) {
                const int index = place - first;
                page.Rows[index] = std::move(cells);
                for (int row = place + 1; row < high; ++row) {
                    if (keys.At(row) == key && !page.Read[row - first])
                        page.Rows[row - first] = page.Rows[index];
                }
            }
        }
        for (int row = low; row < high; ++row)
            page.Read[row - first] = true;
    }

    // A row written is held as it was read back, so that the next visit to it, after a Close
    // and Open too, needs no statement.
    void PutRow(int row, std::vector<QVariant> cells) {
        TPage& page = PageOf(row);
        const size_t offset = static_cast<size_t>(row - page.Index * pageRows_);
        if (page.Rows.size() <= offset) {
            page.Rows.resize(offset + 1);
            page.Read.resize(offset + 1, false);
        }
        page.Rows[offset] = std::move(cells);
        page.Read[offset] = true;
    }

    void ClearPages() { list_->Rows.reset(); }

    std::vector<QVariant> ReadBack(qlonglong key) {
        return ReadBackColumns(SelectRowByKey(connection_, table_, keyExpression_, key), table_);
    }

    TDriverConnection& connection_;
    QString table_;
    std::shared_ptr<TKeyList> list_;
    const int pageRows_;
    const int defaultJumpRows_;
    int jumpRows_;
    const int cachedPages_;
    mutable int lastRow_ = -1;    // the row read last, to tell a step from a jump
    mutable QString rangeSelect_; // the rows from one key to another, once written
    QString keyExpression_;
    QString quotedTable_;
    std::vector<TColumnInfo> columns_;
};

} // namespace

std::unique_ptr<TRecordStore> OpenWindowedStore(TDriverConnection& connection, const QString& table,
                                                const std::shared_ptr<TKeyList>& keys,
                                                const TWindowOptions& options) {
    auto store = std::make_unique<TWindowedRecordStore>(connection, table, keys, options);
    if (!store->Load())
        return nullptr;
    return store;
}
