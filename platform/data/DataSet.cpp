/*
 * Keeps a cursor over the rows of an opened store: it binds fields to columns, converts and checks
 * cells, moves, searches, and edits one record at a time. Opening runs OpenStore, BindFields and
 * ReadRecord, then tells the sources and calls AfterOpen; a failure in binding or reading drops
 * the store again. A field's value comes from the calculated values, the pending edits or the
 * store, depending on the field and on state_. Events travel from the data set through its sources
 * to their links, and a master link answers them by reopening its detail. Sources, links, fields
 * and data sets hold plain pointers to each other, so destructors and setters undo both ends.
 */
#include "platform/data/DataSet.h"

#include "platform/data/Exceptions.h"
#include "platform/data/FieldValues.h"
#include "platform/data/RecordStore.h"

#include <QStringList>
#include <algorithm>
#include <climits>

// ---- links and sources -------------------------------------------------------------------

TDataLink::~TDataLink() {
    // Already null if the source was destroyed first, since its destructor clears the pointer in
    // each of its links.
    if (dataSource_ != nullptr)
        dataSource_->RemoveLink(this);
}

// Attaching sends no event: whoever needs the new source's data at once has to fetch it after this
// call.
void TDataLink::SetDataSource(TDataSource* dataSource) {
    if (dataSource == dataSource_)
        return;
    if (dataSource_ != nullptr)
        dataSource_->RemoveLink(this);
    dataSource_ = dataSource;
    if (dataSource_ != nullptr)
        dataSource_->AddLink(this);
}

TDataSet* TDataLink::DataSet() const {
    return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr;
}

bool TDataLink::Active() const {
    const TDataSet* dataSet = DataSet();
    return dataSet != nullptr && dataSet->Active();
}

TDataSource::TDataSource(QObject* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    if (dataSet_ != nullptr)
        dataSet_->RemoveDataSource(this);
    // The pointers are cleared directly, because going through SetDataSource would call RemoveLink
    // and change links_ under the loop.
    for (TDataLink* link : links_)
        link->dataSource_ = nullptr;
    links_.clear();
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_)
        return;
    if (dataSet_ != nullptr)
        dataSet_->RemoveDataSource(this);
    dataSet_ = dataSet;
    if (dataSet_ != nullptr)
        dataSet_->AddDataSource(this);
    // Sent for a null or closed data set as well, so that links let go of what they took from the
    // previous one.
    Notify(TDataEvent::deActiveChange);
}

namespace {

// Calls each of the items there are now, skipping those taken away meanwhile: a link or
// source may unlink itself or others while it handles an event. A single one, as most data
// sets have, is called without a copy of the list.
template <typename T, typename F> void ForEachStillThere(const std::vector<T*>& items, F call) {
    if (items.empty())
        return;
    // Nothing is touched after the call, as the item may have removed itself from the list by
    // then.
    if (items.size() == 1) {
        call(items.front());
        return;
    }
    // The handlers may change the original list, so the loop runs over a copy. An item that has
    // left the list may already be destroyed, hence only its address is compared. Items added
    // during the pass are not called until the next event.
    const std::vector<T*> now = items;
    for (T* item : now) {
        if (std::find(items.begin(), items.end(), item) != items.end())
            call(item);
    }
}

} // namespace

void TDataSource::Notify(TDataEvent event) {
    ForEachStillThere(links_, [event](TDataLink* link) { link->DataEvent(event); });
}

// A link is listed once however often it is added, so it gets each event once.
void TDataSource::AddLink(TDataLink* link) {
    if (std::find(links_.begin(), links_.end(), link) == links_.end())
        links_.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

// The link of a detail data set to its master: every change of the master's current record
// runs the detail again with the master's new values.
class TMasterLink : public TDataLink {
public:
    explicit TMasterLink(TDataSet& detail) : detail_(detail) {}
    // deRecordChange and deStateChange are left out on purpose of the event set: a value typed
    // into the master does not rerun the detail, while Post and Cancel do through deDataSetChange.
    void DataEvent(TDataEvent event) override {
        if (event == TDataEvent::deActiveChange || event == TDataEvent::deDataSetChange ||
            event == TDataEvent::deDataSetScroll)
            detail_.MasterChanged();
    }

private:
    TDataSet& detail_;
};

// ---- the data set ------------------------------------------------------------------------

namespace {

// Puts a data set into dsCalcFields for the time a handler computes calculated fields.
class TStateGuard {
public:
    TStateGuard(TDataSetState& state, TDataSetState during) : state_(state), saved_(state) {
        state_ = during;
    }
    // Runs on an exception too, so a failing handler cannot leave the data set in the temporary
    // state.
    ~TStateGuard() { state_ = saved_; }

private:
    TDataSetState& state_;
    TDataSetState saved_;
};

const char* TypeName(TFieldType type) {
    switch (type) {
    case TFieldType::ftString:
        return "текст";
    case TFieldType::ftSmallint:
        return "16-битное целое (SMALLINT)";
    case TFieldType::ftInteger:
        return "32-битное целое (INTEGER)";
    case TFieldType::ftBoolean:
        return "логическое (BOOLEAN)";
    case TFieldType::ftDateTime:
        return "дата и время (DATE, DATETIME или TIMESTAMP)";
    case TFieldType::ftUnknown:
        break;
    }
    return "неизвестный тип";
}

QString DeclaredText(const TField* field) {
    if (field->DataType() == TFieldType::ftString)
        return QStringLiteral("VARCHAR(%1)").arg(field->Size());
    return QString::fromUtf8(TypeName(field->DataType()));
}

// Two nulls are equal, a null and a value are not. Text equals only text and a boolean only a
// boolean, so the text "1" does not match the number 1. With dateOnly, 2020-03-05 00:00 and
// 2020-03-05 14:30 are the same.
bool SameValue(const QVariant& a, const QVariant& b, bool dateOnly) {
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && !b.isValid();
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
        // Compared as the wall-clock date and time written, whatever time zone each carries.
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x.date() == y.date() && (dateOnly || x.time() == y.time());
    }
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.typeId() == b.typeId() && a.toString() == b.toString();
    if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool)
        return a.typeId() == b.typeId() && a.toBool() == b.toBool();
    return a.toLongLong() == b.toLongLong();
}

} // namespace

TDataSet::TDataSet(QObject* owner)
    : TComponent(owner), masterLink_(std::make_unique<TMasterLink>(*this)) {}

// The store goes first, because DropStore still needs fields_ to delete the fields made for this
// opening. Declared fields and sources are not deleted here; they only lose their pointer back.
TDataSet::~TDataSet() {
    DropStore();
    masterLink_.reset();
    for (TDataSource* source : sources_)
        source->dataSet_ = nullptr;
    sources_.clear();
    for (TField* field : fields_)
        field->dataSet_ = nullptr;
    fields_.clear();
}

void TDataSet::Fail(const QString& what) const {
    const QString name = Name().isEmpty() ? QStringLiteral("(без имени)") : Name();
    throw EDatabaseError(QStringLiteral("Запрос %1: %2").arg(name, what));
}

void TDataSet::RequireActive(const char* action) const {
    if (!Active())
        Fail(QStringLiteral("запрос закрыт, %1 невозможно.").arg(QString::fromUtf8(action)));
}

void TDataSet::RequireLive(const char* action) const {
    RequireActive(action);
    if (!store_->Live())
        Fail(QStringLiteral("результат только для чтения, %1 невозможно (изменять можно только "
                            "живой результат вида «select * from Таблица»).")
                 .arg(QString::fromUtf8(action)));
}

void TDataSet::SetActive(bool active) {
    if (!active)
        rerunPending_ = false; // closed on purpose: it no longer follows its master
    if (active == Active())
        return;
    if (!active) {
        DropStore();
        NotifySources(TDataEvent::deActiveChange);
        return;
    }
    // If this throws, store_ is still empty and the state still inactive, so there is nothing to
    // undo.
    store_ = OpenStore();
    // A count set while the data set was closed has only been remembered; the new store gets it
    // before the first record is read.
    if (rowsShown_ > 0)
        store_->SetJumpRows(rowsShown_);
    try {
        // On failure the store is dropped without an event, since no source has been told of the
        // opening yet.
        BindFields();
    } catch (...) {
        DropStore();
        throw;
    }
    state_ = TDataSetState::dsBrowse;
    // An index of -1 means there is no current record. An empty result is at both ends at once;
    // one with rows starts at the beginning only.
    current_ = store_->RowCount() > 0 ? 0 : -1;
    bof_ = true;
    eof_ = current_ < 0;
    try {
        ReadRecord();
    } catch (...) {
        DropStore();
        throw;
    }
    rerunPending_ = false;
    NotifySources(TDataEvent::deActiveChange);
    if (AfterOpen)
        AfterOpen(this);
}

void TDataSet::CloseQuietly() {
    DropStore();
}

// Tells no source about the closing; SetActive does that where it is wanted, while CloseQuietly
// leaves it out.
void TDataSet::DropStore() {
    // Both are tested because an opening that fails in BindFields has a store while the state is
    // still dsInactive.
    if (!store_ && state_ == TDataSetState::dsInactive)
        return;
    // Changes not posted are dropped with the rows, as on Cancel.
    edits_.clear();
    calcValues_.clear();
    calcError_ = nullptr;
    state_ = TDataSetState::dsInactive;
    current_ = -1;
    bof_ = eof_ = true;
    store_.reset();
    // Fields made from the columns last for one opening, and the next builds them anew. Their
    // bindings go first, being keyed by pointers about to be deleted. Declared fields keep theirs
    // for reuse.
    if (defaultFields_) {
        bindings_.clear();
        const std::vector<TField*> fields = fields_;
        fields_.clear();
        for (TField* field : fields) {
            // The field is out of the list and no longer points back here when its destructor
            // runs.
            field->dataSet_ = nullptr;
            delete field;
        }
        defaultFields_ = false;
    }
    StoreClosed();
}

// Gives each field its column and checks the declaration against the database, so that a mismatch
// stops the opening instead of surfacing at some later cell.
void TDataSet::BindFields() {
    const auto& columns = store_->Columns();
    // Spares a detail the full check each time it is run again for another master record.
    if (!fields_.empty() && DeclaredFieldsBoundTo(columns))
        return; // the same columns as at the last opening: bound as they were then
    bindings_.clear();
    boundColumns_.reset();
    boundFields_.clear();
    if (fields_.empty()) {
        // No declared fields: one field per column, under the column's own name.
        defaultFields_ = true;
        // defaultFields_ is already set at this point, so if anything throws midway DropStore
        // deletes the fields made so far.
        for (const TColumnInfo& column : columns) {
            TField* field = nullptr;
            switch (column.Type) {
            case TFieldType::ftSmallint:
                field = new TSmallintField(this);
                break;
            case TFieldType::ftInteger:
                field = new TIntegerField(this);
                break;
            case TFieldType::ftBoolean:
                field = new TBooleanField(this);
                break;
            case TFieldType::ftDateTime:
                field = new TDateTimeField(this);
                break;
            // A column of unknown type is read as text too, rather than making the opening fail.
            case TFieldType::ftString:
            case TFieldType::ftUnknown: {
                auto* text = new TStringField(this);
                text->SetSize(column.Width);
                field = text;
                break;
            }
            }
            field->SetName(Name() + column.Name);
            field->SetFieldName(column.Name);
            if (!column.Table.isEmpty())
                field->SetOrigin(column.Table + '.' + column.Name);
            field->dataSet_ = this;
            fields_.push_back(field);
        }
    }
    // Letter case is ignored because FindField falls back to ignoring it: "Name" and "NAME" side
    // by side would be ambiguous.
    QStringList seen;
    for (TField* field : fields_) {
        if (seen.contains(field->FieldName(), Qt::CaseInsensitive))
            Fail(QStringLiteral("поле %1 объявлено дважды.").arg(field->FieldName()));
        seen << field->FieldName();
        TBinding binding;
        // A calculated field needs no column in the result and skips all checks against one.
        if (field->Calculated()) {
            bindings_[field] = binding;
            continue;
        }
        binding.Column = store_->ColumnIndex(field->FieldName());
        if (binding.Column < 0)
            Fail(QStringLiteral("поле %1: в результате нет столбца %1 (нет такого столбца в "
                                "таблице?).")
                     .arg(field->FieldName()));
        const TColumnInfo& column = columns[binding.Column];
        const auto found = [&column] {
            return column.DeclaredType.isEmpty()
                       ? QStringLiteral("столбец без объявленного типа")
                       : QStringLiteral("столбец типа %1").arg(column.DeclaredType);
        };
        // Fields made from the columns agree with them by construction, so only declared ones are
        // compared. The match is exact: a SMALLINT field over an INTEGER column is refused at
        // once, not when a value above 32767 turns up.
        if (!defaultFields_) {
            if (column.Type != field->DataType())
                Fail(QStringLiteral("поле %1 объявлено как %2, а в базе данных %3.")
                         .arg(field->FieldName(), DeclaredText(field), found()));
            if (field->DataType() == TFieldType::ftString && column.Width != field->Size())
                Fail(QStringLiteral("поле %1 объявлено шириной %2 символов (VARCHAR(%2)), а в "
                                    "базе данных %3.")
                         .arg(field->FieldName())
                         .arg(field->Size())
                         .arg(found()));
        }
        // Only a type declared as plain DATE counts. The flag makes Locate ignore the time of day
        // and Post store the date alone.
        binding.DateOnly =
            column.DeclaredType.trimmed().compare(QLatin1String("DATE"), Qt::CaseInsensitive) == 0;
        bindings_[field] = binding;
    }
    if (defaultFields_)
        return;
    // Recorded only after every field has passed. A failure above leaves this empty, and the next
    // opening checks everything again.
    boundColumns_ = store_->SharedColumns();
    for (const TField* field : fields_)
        boundFields_.push_back({field->FieldName(), field->Size(), field->Calculated()});
}

// Whether the declared fields, as they are now, were bound to exactly these columns at the
// last opening, so that their bindings hold as they are.
bool TDataSet::DeclaredFieldsBoundTo(const std::vector<TColumnInfo>& columns) const {
    // The very description kept since then is the same one; any other is compared in full.
    if (!boundColumns_ || boundFields_.size() != fields_.size() ||
        (boundColumns_.get() != &columns && *boundColumns_ != columns))
        return false;
    // Name, size and the calculated flag are compared in case they changed while closed. Adding or
    // removing a field needs no test here, as it has already cleared the record through
    // ForgetBindings.
    for (size_t i = 0; i < fields_.size(); ++i) {
        const TBoundField& bound = boundFields_[i];
        const TField* field = fields_[i];
        if (bound.Calculated != field->Calculated() || bound.Size != field->Size() ||
            bound.Name != field->FieldName())
            return false;
    }
    return true;
}

void TDataSet::NotifySources(TDataEvent event) {
    ForEachStillThere(sources_, [event](TDataSource* source) { source->Notify(event); });
}

// ---- reading -----------------------------------------------------------------------------

QVariant TDataSet::ReadCell(const TField* field, int row) const {
    const auto it = bindings_.find(field);
    if (it == bindings_.end() || it->second.Column < 0)
        return QVariant();
    return CellValue(field, store_->Value(row, it->second.Column), row);
}

// Turns a stored cell into a value of the field's type or throws with the query, field and record
// number, counted from 1. Locate compares through this function as well, so a search sees the same
// values as a reader.
QVariant TDataSet::CellValue(const TField* field, const QVariant& raw, int row) const {
    // Both forms of null become an invalid QVariant, the one form of null that SameValue tests
    // for.
    if (!raw.isValid() || raw.isNull())
        return QVariant();
    const auto bad = [&](const QString& what) -> QVariant {
        throw EDatabaseError(QStringLiteral("Запрос %1, поле %2, запись %3: %4.")
                                 .arg(Name(), field->FieldName())
                                 .arg(row + 1)
                                 .arg(what));
    };
    // The stored value as a message quotes it, made only for a message: every cell read
    // passes here.
    const auto shown = [&] { return FieldValues::CutToWidth(FieldValues::Text(raw), 40); };
    const int type = raw.typeId();
    switch (field->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftUnknown:
        // A stored text no longer than the field is its value as it is.
        if (type == QMetaType::QString &&
            (field->Size() <= 0 ||
             static_cast<const QString*>(raw.constData())->size() <= field->Size()))
            return raw;
        return FieldValues::CutToWidth(FieldValues::Text(raw), field->Size());
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger: {
        // SQLite can keep text in a column declared as a number. Such a cell is refused even if it
        // consists of digits.
        if (type == QMetaType::QString || type == QMetaType::QByteArray)
            return bad(QStringLiteral("в базе данных вместо числа текст «%1»").arg(shown()));
        qlonglong n = 0;
        if (type == QMetaType::LongLong) { // a whole number, as the engines give them
            n = qvariant_cast<qlonglong>(raw);
        } else {
            QString problem;
            const QVariant number = FieldValues::ToInteger(raw, &problem);
            if (!number.isValid())
                return bad(QStringLiteral("в базе данных %1").arg(problem));
            n = number.toLongLong();
        }
        // The value 40000 fits an INTEGER field but not a SMALLINT one, whose limits are -32768
        // and 32767. Both types then yield an int.
        const bool small = field->DataType() == TFieldType::ftSmallint;
        const qlonglong low = small ? -32768 : INT_MIN, high = small ? 32767 : INT_MAX;
        if (n < low || n > high)
            return bad(QStringLiteral("число %1 в базе данных не помещается в %2")
                           .arg(n)
                           .arg(QString::fromUtf8(TypeName(field->DataType()))));
        return QVariant(int(n));
    }
    case TFieldType::ftBoolean: {
        // Booleans are accepted as the numbers 0 and 1 alone; a 2 or a text such as "true" ends in
        // the error.
        if (type == QMetaType::LongLong || type == QMetaType::Double) {
            const double d = raw.toDouble();
            if (d == 0 || d == 1)
                return QVariant(d == 1);
        }
        return bad(QStringLiteral("логическое значение в базе данных должно быть 0 или 1, а там "
                                  "«%1»")
                       .arg(shown()));
    }
    case TFieldType::ftDateTime: {
        if (type == QMetaType::QString) {
            const QDateTime moment = FieldValues::ParseIsoDateTime(raw.toString().trimmed());
            if (moment.isValid())
                return QVariant(moment);
        }
        return bad(QStringLiteral("в базе данных «%1» вместо даты ГГГГ-ММ-ДД").arg(shown()));
    }
    }
    return QVariant();
}

// Looks in a fixed order: calculated values, then the pending edits, then the stored row.
QVariant TDataSet::FieldValue(const TField* field) const {
    if (!Active())
        return QVariant();
    if (field->Calculated()) {
        // A failure kept by RunCalcFields comes up here, and again at each further read until the
        // fields are recalculated.
        if (calcError_)
            std::rethrow_exception(calcError_);
        const auto it = calcValues_.find(field);
        return it == calcValues_.end() ? QVariant() : it->second;
    }
    // A negative calcRow_ means the current record is meant, not another one visited by ValueAt.
    // During dsCalcFields the edits count if the calculation began in edit or insert mode, so the
    // handler sees values not yet posted.
    if (calcRow_ < 0 &&
        (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert ||
         (state_ == TDataSetState::dsCalcFields && (calcSavedState_ == TDataSetState::dsEdit ||
                                                    calcSavedState_ == TDataSetState::dsInsert)))) {
        const auto it = edits_.find(field);
        if (it != edits_.end())
            return it->second;
        // A new record has no stored row yet, so a field not set is null; falling through would
        // read the row that was current before Append.
        if (state_ == TDataSetState::dsInsert || calcSavedState_ == TDataSetState::dsInsert)
            return QVariant();
    }
    const int row = calcRow_ >= 0 ? calcRow_ : current_;
    if (row < 0)
        return QVariant();
    return ReadCell(field, row);
}

void TDataSet::SetFieldValue(const TField* field, const QVariant& value) {
    RequireActive("изменение поля");
    if (field->Calculated()) {
        if (state_ != TDataSetState::dsCalcFields)
            Fail(QStringLiteral("вычисляемое поле %1 можно задать только при вычислении полей "
                                "(OnCalcFields).")
                     .arg(field->FieldName()));
        // Calculated values go into their own map, are never sent to the store and raise no event,
        // since they are set while a record is being read.
        calcValues_[field] = value;
        return;
    }
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        Fail(QStringLiteral("запись не в режиме правки: поле %1 можно изменить только после "
                            "Edit или Append.")
                 .arg(field->FieldName()));
    if (field->ReadOnly())
        Fail(QStringLiteral("поле %1 только для чтения.").arg(field->FieldName()));
    // The store is not touched until Post. Calculated fields are not recomputed here but when the
    // record is next read.
    edits_[field] = value;
    NotifySources(TDataEvent::deRecordChange);
}

// The row serves only to tell whether there is a record at all. Which row the handler actually
// reads is decided in FieldValue by calcRow_ and current_, so these must be set before the call.
void TDataSet::RunCalcFields(int row) const {
    calcValues_.clear();
    calcError_ = nullptr;
    if (!OnCalcFields || row < 0)
        return;
    // ValueAt is const and ends up here, while the handler takes a non-const data set. The change
    // to state_ is undone by the guard before returning.
    auto* self = const_cast<TDataSet*>(this);
    // Remembered because the guard hides the state, and FieldValue has to know whether edits are
    // pending.
    calcSavedState_ = state_;
    TStateGuard guard(self->state_, TDataSetState::dsCalcFields);
    // A record with a value the calculation cannot read is still read, moved to and stored:
    // the failure comes up where its calculated fields are read.
    try {
        OnCalcFields(self);
    } catch (...) {
        calcError_ = std::current_exception();
    }
}

void TDataSet::ReadRecord() {
    // For a new record any index that is not negative will do: in an empty table current_ is -1
    // and the handler would otherwise be skipped.
    const int row = state_ == TDataSetState::dsInsert ? 0 : current_;
    RunCalcFields(row);
}

QVariant TDataSet::ValueAt(int recNo, const TField* field) const {
    if (!Active() || field == nullptr || field->DataSet() != this)
        return QVariant();
    const int row = recNo - 1;
    // The current record goes through FieldValue to include its pending edits. During an insert
    // current_ still names the old row while FieldValue answers for the new record, so that case
    // reads the store instead.
    if (row == current_ && state_ != TDataSetState::dsInsert)
        return FieldValue(field);
    if (row < 0 || row >= store_->RowCount())
        return QVariant();
    if (!field->Calculated())
        return ReadCell(field, row);
    // Computes that record's calculated fields, keeping those of the current record.
    const auto saved = calcValues_;
    const int savedRow = calcRow_;
    const std::exception_ptr savedError = calcError_;
    // Points FieldValue at the other row while the handler runs; without it the handler would
    // calculate from the current record.
    calcRow_ = row;
    RunCalcFields(row);
    const std::exception_ptr error = calcError_;
    QVariant value;
    const auto it = calcValues_.find(field);
    if (it != calcValues_.end())
        value = it->second;
    calcValues_ = saved;
    calcRow_ = savedRow;
    calcError_ = savedError;
    // Thrown only after the saved state is back, so the failure of another record does not stick
    // to the current one.
    if (error)
        std::rethrow_exception(error);
    return value;
}

void TDataSet::SetRowsShown(int rows) {
    rowsShown_ = std::max(0, rows);
    if (store_)
        store_->SetJumpRows(rowsShown_);
}

QString TDataSet::DisplayTextAt(int recNo, const TField* field) const {
    return field == nullptr ? QString() : field->FormatValue(ValueAt(recNo, field));
}

// ---- moving ------------------------------------------------------------------------------

void TDataSet::CheckBrowseMode() {
    // Leaving a record stores it. If Post throws, the caller's move or search does not happen and
    // the edit stays open.
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert)
        Post();
}

// With alwaysScroll the record is read and announced even if it is already current, as Locate and
// LocateKey want for a record they find.
void TDataSet::MoveTo(int row, bool alwaysScroll) {
    if (!alwaysScroll && row == current_)
        return;
    current_ = row;
    ReadRecord();
    NotifySources(TDataEvent::deDataSetScroll);
    if (AfterScroll)
        AfterScroll(this);
}

void TDataSet::First() {
    RequireActive("переход к записи");
    CheckBrowseMode();
    // The flags are set before MoveTo so that scroll handlers see them. Eof stays false even for a
    // single row, so that a loop running until Eof visits it.
    bof_ = true;
    eof_ = IsEmpty();
    if (!IsEmpty())
        MoveTo(0, false);
}

void TDataSet::Last() {
    RequireActive("переход к записи");
    CheckBrowseMode();
    eof_ = true;
    bof_ = IsEmpty();
    if (!IsEmpty())
        MoveTo(store_->RowCount() - 1, false);
}

void TDataSet::Next() {
    MoveBy(1);
}
void TDataSet::Prior() {
    MoveBy(-1);
}

int TDataSet::MoveBy(int distance) {
    RequireActive("переход к записи");
    CheckBrowseMode();
    const int count = store_->RowCount();
    if (count == 0) {
        bof_ = eof_ = true;
        return 0;
    }
    // Added in 64 bits, because current_ plus a distance near INT_MAX would overflow an int.
    const long long wanted = static_cast<long long>(current_) + distance;
    const int target = static_cast<int>(std::clamp<long long>(wanted, 0, count - 1));
    if (distance > 0) {
        bof_ = false;
        // Eof comes only with a step beyond the last row. With 3 rows, Next from index 1 wants 2
        // and Eof is false; Next again wants 3, stays on 2 and sets Eof. A loop until Eof
        // therefore still handles the last row.
        eof_ = wanted > count - 1;
    } else if (distance < 0) {
        eof_ = false;
        bof_ = wanted < 0;
    }
    // Taken before MoveTo changes current_. It can be shorter than asked: from index 2, a distance
    // of -5 stops at 0 and returns -2.
    const int moved = target - current_;
    MoveTo(target, false);
    return moved;
}

bool TDataSet::Bof() const {
    return !Active() || bof_;
}
bool TDataSet::Eof() const {
    return !Active() || eof_;
}

// A new record being entered counts, so a table without rows is not empty during an insert.
bool TDataSet::IsEmpty() const {
    return !Active() || (store_->RowCount() == 0 && state_ != TDataSetState::dsInsert);
}

int TDataSet::RecordCount() const {
    return Active() ? store_->RowCount() : 0;
}

int TDataSet::RecNo() const {
    if (!Active())
        return 0;
    // The new record is numbered after the stored ones: with 5 rows it is 6, wherever the cursor
    // stood before.
    if (state_ == TDataSetState::dsInsert)
        return store_->RowCount() + 1;
    return current_ + 1;
}

void TDataSet::SetRecNo(int recNo) {
    RequireActive("переход к записи");
    CheckBrowseMode();
    const int count = store_->RowCount();
    if (count == 0)
        return;
    bof_ = eof_ = false;
    // A number out of range goes to the nearest end: with 10 records, 0 selects the first and 50
    // the tenth.
    MoveTo(std::clamp(recNo, 1, count) - 1, false);
}

// ---- finding -----------------------------------------------------------------------------

bool TDataSet::Locate(const QString& keyFields, const QVariant& keyValues) {
    RequireActive("поиск");
    // One name with one value, as most finds are, is used where it is, without lists.
    const bool severalNames = keyFields.contains(';');
    QStringList names;
    if (severalNames) {
        names = keyFields.split(';');
        for (QString& name : names)
            name = name.trimmed();
    }
    const QString onlyName = severalNames ? QString() : keyFields.trimmed();
    const qsizetype nameCount = severalNames ? names.size() : 1;
    // A list is unpacked even for one name and must then hold exactly one value. "A;B" needs a
    // list of two, in the same order as the names.
    const bool single = nameCount == 1 && keyValues.typeId() != QMetaType::QVariantList;
    const QVariantList list = single ? QVariantList() : keyValues.toList();
    const qsizetype count = single ? 1 : list.size();
    if (count != nameCount)
        Fail(QStringLiteral("поиск по %1 полям (%2) получил %3 значений.")
                 .arg(nameCount)
                 .arg(keyFields)
                 .arg(count));

    // What each term compares, held here for the time of the search: the terms' functions
    // point to it rather than each carrying a copy.
    struct TSought {
        const TField* Field = nullptr;
        QVariant Target;
        bool DateOnly = false;
    };
    // Sized in full here and not to be resized later: the terms keep pointers to its elements.
    std::vector<TSought> sought(static_cast<size_t>(count));
    std::vector<TRecordStore::TLocateTerm> terms;
    terms.reserve(sought.size());
    bool anyCalculated = false;
    for (qsizetype i = 0; i < count; ++i) {
        TField* field = FieldByName(severalNames ? names[i] : onlyName);
        TSought& one = sought[static_cast<size_t>(i)];
        one.Field = field;
        one.Target = field->CompareValue(single ? keyValues : list[i]);
        // A calculated field has no column the store could search, so it gets no term and is
        // compared row by row below.
        if (field->Calculated()) {
            anyCalculated = true;
            continue;
        }
        const TBinding& binding = bindings_.at(field);
        one.DateOnly = binding.DateOnly;
        TRecordStore::TLocateTerm& term = terms.emplace_back();
        term.Column = binding.Column;
        term.Type = field->DataType();
        term.Value = one.Target;
        term.Width = field->DataType() == TFieldType::ftString ? field->Size() : 0;
        term.DateOnly = one.DateOnly;
        const TSought* what = &one;
        term.Read = [this, what](int row) { return ReadCell(what->Field, row); };
        // The raw cell is converted before comparing, so a text longer than the field is compared
        // as it reads, cut to the field's width.
        term.Matches = [this, what](const QVariant& raw, int row) {
            return SameValue(CellValue(what->Field, raw, row), what->Target, what->DateOnly);
        };
    }
    // Placed after the names and values are checked, so a misspelt field throws with the edit
    // still open, and before the search, so that the search covers the changes just stored.
    CheckBrowseMode();

    int found = -1;
    if (!anyCalculated) {
        found = store_->Locate(terms);
    } else {
        // Rows are tried in order. Terms on stored columns come first, so the calculation handler
        // runs only for rows that meet those.
        for (int row = 0; row < store_->RowCount() && found < 0; ++row) {
            bool all = store_->MeetsAll(row, terms);
            for (size_t k = 0; all && k < sought.size(); ++k) {
                if (sought[k].Field->Calculated())
                    all = SameValue(ValueAt(row + 1, sought[k].Field), sought[k].Target, false);
            }
            if (all)
                found = row;
        }
    }
    // Without a match the position and the Bof and Eof flags stay as they were, though a pending
    // edit has been posted.
    if (found < 0)
        return false;
    bof_ = eof_ = false;
    MoveTo(found, true);
    return true;
}

// Gives null when there is no stored current row, and so during an insert as well. A key can be
// handed to LocateKey to return to the record.
QVariant TDataSet::RowKey() const {
    if (!Active() || current_ < 0 || state_ == TDataSetState::dsInsert)
        return QVariant();
    return store_->Key(current_);
}

bool TDataSet::LocateKey(const QVariant& key) {
    RequireActive("поиск");
    CheckBrowseMode();
    const int row = store_->FindKey(key);
    if (row < 0)
        return false;
    bof_ = eof_ = false;
    MoveTo(row, true);
    return true;
}

TField* TDataSet::FindField(const QString& name) const {
    // Names come mostly as declared: those are told apart without folding letter case.
    for (TField* field : fields_) {
        if (field->FieldName() == name)
            return field;
    }
    for (TField* field : fields_) {
        if (field->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field;
    }
    return nullptr;
}

TField* TDataSet::FieldByName(const QString& name) const {
    TField* field = FindField(name);
    if (field == nullptr)
        Fail(QStringLiteral("поле %1 не найдено.").arg(name));
    return field;
}

// ---- editing -----------------------------------------------------------------------------

void TDataSet::Append() {
    RequireLive("добавление записи");
    CheckBrowseMode();
    // Read after CheckBrowseMode, because posting an earlier insert moves current_ to the row just
    // added. Cancel returns to this position.
    insertReturn_ = current_;
    edits_.clear();
    state_ = TDataSetState::dsInsert;
    eof_ = true;
    calcValues_.clear();
    ReadRecord();
    // A state change alone, so details of this data set are not run again until the record is
    // posted or cancelled.
    NotifySources(TDataEvent::deStateChange);
}

void TDataSet::Edit() {
    RequireLive("правка записи");
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert)
        return;
    if (current_ < 0) {
        // Nothing to edit yet: as in an empty table, the edit starts a new record.
        Append();
        return;
    }
    edits_.clear();
    state_ = TDataSetState::dsEdit;
    NotifySources(TDataEvent::deStateChange);
}

// Prepares an edited value for the store. For a DATE column 2020-03-05 14:30 becomes the date
// 2020-03-05; other date columns keep the time.
QVariant TDataSet::StoredValue(const TField* field, const QVariant& value) const {
    if (!value.isValid())
        return QVariant();
    if (field->DataType() == TFieldType::ftDateTime) {
        const QDateTime moment = value.toDateTime();
        if (bindings_.at(field).DateOnly)
            return QVariant(moment.date());
        // Wall-clock time as written, without a time zone.
        return QVariant(FieldValues::WallClock(moment.date(), moment.time()));
    }
    return value;
}

void TDataSet::Post() {
    RequireActive("сохранение записи");
    // With nothing being edited Post does nothing on a live result, but on a read-only one it is
    // still an error.
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) {
        if (!store_->Live())
            RequireLive("сохранение записи");
        return;
    }
    const auto& columns = store_->Columns();
    QStringList names;
    QVariantList values;
    for (TField* field : fields_) {
        if (field->Calculated())
            continue;
        const auto edit = edits_.find(field);
        const bool changed = edit != edits_.end();
        // An edit sends only the changed columns. An insert names every field that is not
        // calculated, with null for those never set.
        if (state_ == TDataSetState::dsEdit && !changed)
            continue;
        names << columns[bindings_.at(field).Column].Name;
        values << (changed ? StoredValue(field, edit->second) : QVariant());
    }
    // On a failure the record stays in edit or insert mode with every change kept.
    if (state_ == TDataSetState::dsInsert) {
        QVariant key;
        // The store returns the index of the new row. If it throws, the assignments here do not
        // happen and current_ and lastInsertedKey_ keep their values.
        current_ = store_->InsertRow(names, values, &key);
        lastInsertedKey_ = key;
    } else {
        store_->UpdateRow(current_, names, values);
    }
    // Reached only once the store has accepted the record. The state has to be dsBrowse before
    // ReadRecord, so that calculated fields come from the stored row and not from the edits.
    edits_.clear();
    state_ = TDataSetState::dsBrowse;
    bof_ = eof_ = false;
    ReadRecord();
    NotifySources(TDataEvent::deStateChange);
    // This second event is the one that makes details run again, now with the stored values.
    NotifySources(TDataEvent::deDataSetChange);
}

void TDataSet::Cancel() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
        return;
    // The limit is the last row, which is -1 in an empty table: cancelling the first record there
    // leaves no current record.
    if (state_ == TDataSetState::dsInsert)
        current_ = std::min(insertReturn_, store_->RowCount() - 1);
    edits_.clear();
    state_ = TDataSetState::dsBrowse;
    ReadRecord();
    NotifySources(TDataEvent::deStateChange);
    NotifySources(TDataEvent::deDataSetChange);
}

void TDataSet::Delete() {
    RequireLive("удаление записи");
    // A new record is not in the store yet, so deleting it just means giving it up.
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (current_ < 0)
        Fail(QStringLiteral("нет записи для удаления."));
    edits_.clear();
    state_ = TDataSetState::dsBrowse;
    store_->DeleteRow(current_);
    const int count = store_->RowCount();
    // The index stays and so names the following record. After the last of 5 rows is deleted,
    // index 4 is limited to 3; after the only row, it becomes -1.
    current_ = count == 0 ? -1 : std::min(current_, count - 1);
    bof_ = current_ <= 0;
    eof_ = count == 0;
    ReadRecord();
    NotifySources(TDataEvent::deDataSetChange);
    // Called even if the index is the same as before, because a different record now stands there.
    if (AfterScroll)
        AfterScroll(this);
}

// ---- fields, sources and the master ------------------------------------------------------

void TDataSet::AddField(TField* field) {
    // Bindings are made on opening, so a field added to an open data set would have none.
    if (Active())
        Fail(QStringLiteral("поле %1 нельзя добавить в открытый запрос.").arg(field->FieldName()));
    if (std::find(fields_.begin(), fields_.end(), field) == fields_.end())
        fields_.push_back(field);
    ForgetBindings();
}

void TDataSet::RemoveField(TField* field) {
    fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
    ForgetBindings();
    // Both maps are keyed by the field's address, which must not remain after the field is gone.
    edits_.erase(field);
    calcValues_.erase(field);
}

void TDataSet::ForgetBindings() {
    bindings_.clear();
    // Without a kept column description the next opening cannot take the short way in BindFields
    // and checks each field again.
    boundColumns_.reset();
    boundFields_.clear();
}

void TDataSet::AddDataSource(TDataSource* source) {
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end())
        sources_.push_back(source);
}

void TDataSet::RemoveDataSource(TDataSource* source) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
}

void TDataSet::SetDataSource(TDataSource* dataSource) {
    // Its own opening would count as a change of the master and make it open again without end.
    if (dataSource != nullptr && dataSource->DataSet() == this)
        Fail(QStringLiteral("запрос не может быть главным сам для себя."));
    masterSource_ = dataSource;
    masterLink_->SetDataSource(dataSource);
    // An open detail still shows rows for the old master, so it is run again at once; a closed one
    // stays closed.
    if (Active())
        MasterChanged();
}

void TDataSet::MasterChanged() {
    // A detail whose run failed (the connection lost, say) is left closed; it runs again at
    // the master's next change instead of reading as empty from then on.
    if (!Active() && !rerunPending_)
        return;
    // Run again with the master's new current record; stands on its first row.
    SetActive(false);
    // The order matters: SetActive(false) clears this flag, so it is set afterwards. A successful
    // opening clears it again, while one that throws leaves it set for the master's next change.
    rerunPending_ = true;
    SetActive(true);
}
