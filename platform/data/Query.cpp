/*
 * Turns SQL text with named parameters into the rows of an open data set. Setting the text parses
 * it once into engine SQL, a list of names and, for the simplest select, a table name; the
 * parameter objects are then matched to those names. Opening collects a value for each place, from
 * the parameter itself or from the master's current row, and picks a windowed or an in-memory
 * store. The query is registered with its database while open, and closing undoes that and decides
 * whether the row keys are kept.
 */
#include "platform/data/Query.h"

#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"
#include "platform/data/FieldValues.h"
#include "platform/data/RecordStore.h"

#include <QRegularExpression>

namespace {

bool IsNameStart(QChar c) {
    return c.isLetter() || c == '_';
}
bool IsNamePart(QChar c) {
    return c.isLetterOrNumber() || c == '_';
}

// Finds the ":Name" parameters of an SQL text, outside quotes and comments, and writes the
// text the engines take, with "?" in their places. "::" (a type cast) is left alone.
void ParseParams(const QString& sql, QString* rewritten, QStringList* names) {
    QString out;
    const int n = sql.size();
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        if (c == '\'' || c == '"') {
            // A quoted text or name; a doubled quote stands for itself.
            int j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed quote leaves j at n, so the end is held to n and the rest of the text is
            // copied as it stands.
            const int end = std::min(j + 1, n);
            out += sql.mid(i, end - i);
            i = end;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            int j = sql.indexOf('\n', i);
            if (j < 0)
                j = n;
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            int j = sql.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += sql.mid(i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            // Both colons are consumed together; otherwise the second one in "x::int" would start
            // a parameter named int.
            out += QStringLiteral("::");
            i += 2;
        } else if (c == ':' && i + 1 < n && IsNameStart(sql[i + 1])) {
            int j = i + 1;
            while (j < n && IsNamePart(sql[j]))
                ++j;
            // A repeated name is listed again: "a = :Id or b = :Id" gives "a = ? or b = ?" and the
            // names Id, Id.
            names->append(sql.mid(i + 1, j - i - 1));
            out += '?';
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    *rewritten = out;
}

// The one form a live result takes: every column of one table.
QString LiveTable(const QString& sql) {
    // The \1 requires a closing quote exactly when there was an opening one. "select * from
    // Orders;" gives Orders, while a WHERE clause or a column list gives an empty string.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*select\\s+\\*\\s+from\\s+(\"?)([A-Za-z_][A-Za-z0-9_]*)\\1\\s*;?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(sql);
    return match.hasMatch() ? match.captured(2) : QString();
}

// Dates without a time go to the engine as dates, the way they are stored.
QVariant BindValue(const QVariant& value) {
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime moment = value.toDateTime();
        if (moment.time() == QTime(0, 0))
            return QVariant(moment.date());
        return QVariant(FieldValues::WallClock(moment.date(), moment.time()));
    }
    return value;
}

} // namespace

TParam* TParams::FindParam(const QString& name) const {
    for (const auto& param : items_) {
        if (param->Name().compare(name, Qt::CaseInsensitive) == 0)
            return param.get();
    }
    return nullptr;
}

TParam* TParams::ParamByName(const QString& name) const {
    TParam* param = FindParam(name);
    if (param == nullptr)
        throw EDatabaseError(QStringLiteral("Параметр %1 не найден.").arg(name));
    return param;
}

TParam* TParams::CreateParam(TFieldType dataType, const QString& name) {
    auto param = std::make_unique<TParam>(name);
    param->SetDataType(dataType);
    // Items are held by pointer, so a TParam* handed out earlier stays valid when the vector
    // grows.
    items_.push_back(std::move(param));
    return items_.back().get();
}

void TParams::Retain(const QStringList& names) {
    std::vector<std::unique_ptr<TParam>> kept;
    for (const QString& name : names) {
        bool already = false;
        for (const auto& param : kept)
            already = already || param->Name().compare(name, Qt::CaseInsensitive) == 0;
        if (already)
            continue;
        // Entries already moved to kept are null here, hence the test before the name is read.
        auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& param) {
            return param && param->Name().compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it != items_.end())
            kept.push_back(std::move(*it));
        else
            kept.push_back(std::make_unique<TParam>(name));
    }
    // Parameters not moved to kept are destroyed here, and pointers to them with them.
    items_ = std::move(kept);
}

TQuery::TQuery(QObject* owner) : TDataSet(owner) {}

TQuery::~TQuery() {
    // Closing has to happen here: once this destructor ends, a virtual call no longer reaches
    // TQuery's StoreClosed.
    CloseQuietly();
}

void TQuery::SetSQL(const QStringList& lines) {
    if (Active())
        throw EDatabaseError(
            QStringLiteral("Запрос %1: текст SQL нельзя менять, пока запрос открыт.").arg(Name()));
    sql_ = lines;
    // Read once here rather than at every opening: a detail opens at each move of its master.
    const QString sql = sql_.join('\n');
    engineSql_.clear();
    // ParseParams appends to this list, so names left from the old text would put values in the
    // wrong places.
    paramNames_.clear();
    ParseParams(sql, &engineSql_, &paramNames_);
    liveTable_ = LiveTable(sql);
    params_.Retain(paramNames_);
}

std::unique_ptr<TRecordStore> TQuery::OpenStore() {
    TDatabase* database = TDatabase::Find(databaseName_);
    if (database == nullptr)
        throw EDatabaseError(QStringLiteral("Запрос %1 не открыт: база данных «%2» не подключена.")
                                 .arg(Name(), databaseName_));
    // One value per "?", not per parameter: a name used twice is bound twice, in the order of the
    // places.
    QVariantList values;
    values.reserve(paramNames_.size());
    for (const QString& name : paramNames_) {
        // Params() gives callers the list itself, which they may have cleared, so a missing
        // parameter is declared again.
        TParam* param = params_.FindParam(name);
        if (param == nullptr)
            param = params_.CreateParam(TFieldType::ftUnknown, name);
        // A parameter set to null counts as bound and does not fall back to the master.
        if (param->Bound()) {
            values << BindValue(param->Value());
            continue;
        }
        TDataSource* master = DataSource();
        if (master == nullptr)
            throw EDatabaseError(QStringLiteral("Запрос %1 не открыт: у параметра %2 нет значения.")
                                     .arg(Name(), name));
        TDataSet* masterSet = master->DataSet();
        QVariant value;
        // With no master data set, or a closed one, the value stays invalid and is bound as null.
        if (masterSet != nullptr && masterSet->Active()) {
            TField* field = masterSet->FindField(name);
            if (field == nullptr)
                throw EDatabaseError(
                    QStringLiteral("Запрос %1 не открыт: у главного запроса %2 нет поля %3 для "
                                   "параметра %3.")
                        .arg(Name(), masterSet->Name(), name));
            // The type is stored but the value is not: the parameter stays unbound, so the next
            // opening reads the master's row again.
            param->SetDataType(field->DataType());
            // No current record in the master gives null: the detail then has no rows.
            value = field->Value();
        }
        values << BindValue(value);
    }

    const QString live = requestLive_ ? liveTable_ : QString();
    std::unique_ptr<TRecordStore> store;
    try {
        if (!live.isEmpty()) {
            if (!keys_)
                keys_ = std::make_shared<TKeyList>();
            // Gives null when the table's keys are not whole numbers; the memory store below then
            // takes over, still live.
            store = OpenWindowedStore(*database->Connection(), live, keys_);
        }
        if (!store)
            store = OpenMemoryStore(*database->Connection(), engineSql_, values, live);
    } catch (const EDatabaseError& error) {
        // Thrown again with the query's name in front, keeping the SQL of the original error.
        throw EDatabaseError(QStringLiteral("Запрос %1 не открыт: %2").arg(Name(), error.Message()),
                             error.Sql());
    }
    // Reached after a store was obtained, so a failed opening leaves nothing registered.
    database->AddDataSet(this);
    openedOn_ = database;
    return store;
}

void TQuery::StoreClosed() {
    // The keys are kept only for opening again on the same connection; a connection that
    // closes takes them with it.
    if (keys_ && (openedOn_ == nullptr || TDatabase::Find(databaseName_) != openedOn_))
        keys_.reset();
    // Uses the connection the rows came from, since DatabaseName may name another by now; the
    // QPointer is null if that database was destroyed.
    if (openedOn_ != nullptr)
        openedOn_->RemoveDataSet(this);
    openedOn_ = nullptr;
}
