#include "platform/data/RecordStore.h"

#include "platform/data/Exceptions.h"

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

int TRecordStore::Locate(const std::vector<TLocateTerm>& terms) const {
    const int count = RowCount();
    for (int row = 0; row < count; ++row) {
        bool all = true;
        for (const TLocateTerm& term : terms) {
            if (!term.Matches(Value(row, term.Column), row)) {
                all = false;
                break;
            }
        }
        if (all)
            return row;
    }
    return -1;
}

namespace {

class TMemoryRecordStore : public TRecordStore {
public:
    TMemoryRecordStore(TDriverConnection& connection, const QString& liveTable)
        : connection_(connection), table_(liveTable) {}

    void Load(const QString& sql, const QVariantList& params) {
        if (table_.isEmpty()) {
            TDriverResult result = connection_.Select(sql, params);
            columns_ = std::move(result.Columns);
            rows_ = std::move(result.Rows);
            return;
        }
        keyExpression_ = connection_.RowKeyExpression(table_);
        TDriverResult result = connection_.Select(LiveSelect(), {});
        TakeLive(std::move(result));
    }

    const std::vector<TColumnInfo>& Columns() const override { return columns_; }
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    QVariant Value(int row, int column) const override { return rows_.at(row).at(column); }

    bool Live() const override { return !table_.isEmpty(); }
    QString Table() const override { return table_; }
    QVariant Key(int row) const override { return Live() ? keys_.at(row) : QVariant(); }

    int InsertRow(const QStringList& columns, const QVariantList& values, QVariant* key) override {
        RequireLive();
        const QVariant newKey = connection_.InsertRow(table_, columns, values);
        rows_.push_back(ReadBack(newKey));
        keys_.push_back(newKey);
        if (key != nullptr)
            *key = newKey;
        return RowCount() - 1;
    }

    void UpdateRow(int row, const QStringList& columns, const QVariantList& values) override {
        RequireLive();
        if (columns.isEmpty())
            return;
        QStringList sets;
        for (const QString& column : columns)
            sets << connection_.QuoteIdentifier(column) + QStringLiteral(" = ?");
        QVariantList params = values;
        params << keys_.at(row);
        const QString sql =
            QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                .arg(connection_.QuoteIdentifier(table_), sets.join(", "), keyExpression_);
        if (connection_.Execute(sql, params) == 0)
            throw EDatabaseError(
                QStringLiteral("Запись таблицы %1 не сохранена: её уже нет в базе данных "
                               "(удалена другой программой). Откройте запрос заново.")
                    .arg(table_));
        rows_.at(row) = ReadBack(keys_.at(row));
    }

    void DeleteRow(int row) override {
        RequireLive();
        const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                .arg(connection_.QuoteIdentifier(table_), keyExpression_);
        // A row already deleted by another program is gone just the same.
        connection_.Execute(sql, {keys_.at(row)});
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
        columns_.assign(result.Columns.begin() + 1, result.Columns.end());
        for (auto& row : result.Rows) {
            keys_.push_back(row.front());
            row.erase(row.begin());
            rows_.push_back(std::move(row));
        }
    }

    std::vector<QVariant> ReadBack(const QVariant& key) {
        TDriverResult result = connection_.Select(
            LiveSelect() + QStringLiteral(" WHERE %1 = ?").arg(keyExpression_), {key});
        if (result.Rows.empty())
            throw EDatabaseError(
                QStringLiteral("Записанная строка таблицы %1 не найдена при повторном чтении.")
                    .arg(table_));
        std::vector<QVariant> row = std::move(result.Rows.front());
        row.erase(row.begin());
        return row;
    }

    void RequireLive() const {
        if (!Live())
            throw EDatabaseError(QStringLiteral("Результат запроса только для чтения."));
    }

    TDriverConnection& connection_;
    QString table_;
    QString keyExpression_;
    std::vector<TColumnInfo> columns_;
    std::vector<std::vector<QVariant>> rows_;
    std::vector<QVariant> keys_;
};

} // namespace

std::unique_ptr<TRecordStore> OpenMemoryStore(TDriverConnection& connection, const QString& sql,
                                              const QVariantList& params,
                                              const QString& liveTable) {
    auto store = std::make_unique<TMemoryRecordStore>(connection, liveTable);
    store->Load(sql, params);
    return store;
}
