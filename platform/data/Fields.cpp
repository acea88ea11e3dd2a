/*
 * Fields are typed views of a data set's columns and hold no value themselves: reads and writes go
 * through dataSet_. A write runs from SetAs* to SetValue, then through Coerce, which converts with
 * CompareValue and applies the type's limits, and only then reaches the data set. A read takes
 * Value and converts it to the type asked for. The field and its data set refer to each other, so
 * SetDataSet and the destructor must keep both sides in step.
 */
#include "platform/data/Fields.h"

#include "platform/data/DataSet.h"
#include "platform/data/Exceptions.h"
#include "platform/data/FieldValues.h"

#include <QLocale>

TField::TField(QObject* owner, TFieldType dataType) : TComponent(owner), dataType_(dataType) {}

// The data set lists its fields by pointer, so the field takes itself off before that pointer
// dangles.
TField::~TField() {
    if (dataSet_ != nullptr)
        dataSet_->RemoveField(this);
}

void TField::SetCalculated(bool calculated) {
    fieldKind_ = calculated ? TFieldKind::fkCalculated : TFieldKind::fkData;
}

void TField::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_)
        return;
    // Both the data set left and the one joined must be closed. Checked before anything changes,
    // so a refusal leaves the field where it was.
    if ((dataSet_ != nullptr && dataSet_->Active()) || (dataSet != nullptr && dataSet->Active()))
        Fail(QStringLiteral("поля нельзя добавлять в открытый запрос или убирать из него"));
    if (dataSet_ != nullptr)
        dataSet_->RemoveField(this);
    // Cleared before AddField and set only once it has returned: if AddField throws, the field
    // belongs to no data set instead of still pointing at the old one.
    dataSet_ = nullptr;
    if (dataSet != nullptr) {
        dataSet->AddField(this);
        dataSet_ = dataSet;
    }
}

int TField::Index() const {
    if (dataSet_ == nullptr)
        return -1;
    const auto& fields = dataSet_->Fields();
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
        if (fields[i] == this)
            return i;
    }
    return -1;
}

// Null is an invalid QVariant; empty text in a string field is a value.
bool TField::IsNull() const {
    return !Value().isValid();
}
void TField::Clear() {
    SetValue(QVariant());
}

QVariant TField::Value() const {
    return dataSet_ == nullptr ? QVariant() : dataSet_->FieldValue(this);
}

// Without a data set a write throws, although a read gives null. Coerce runs first, so a refused
// value never reaches the data set.
void TField::SetValue(const QVariant& value) {
    if (dataSet_ == nullptr)
        Fail(QStringLiteral("поле не принадлежит ни одному запросу"));
    dataSet_->SetFieldValue(this, Coerce(value));
}

QString TField::AsString() const {
    const QVariant value = Value();
    if (!value.isValid())
        return QString();
    // Dates follow the field's display format; other types take the plain text form.
    if (dataType_ == TFieldType::ftDateTime)
        return FormatValue(value);
    return FieldValues::Text(value);
}

void TField::SetAsString(const QString& value) {
    SetValue(value);
}

// Null reads as 0, so a caller that must tell them apart asks IsNull. A text value is parsed, and
// "12" gives 12.
int TField::AsInteger() const {
    const QVariant value = Value();
    if (!value.isValid())
        return 0;
    if (value.typeId() == QMetaType::Int) // as the integer fields read
        return qvariant_cast<int>(value);
    QString problem;
    const QVariant number = FieldValues::ToInteger(value, &problem);
    if (!number.isValid())
        Fail(QStringLiteral("значение «%1» не является целым числом").arg(AsString()));
    const qlonglong n = number.toLongLong();
    // Checked before narrowing: 3000000000 is refused instead of wrapping to -1294967296.
    if (n < INT_MIN || n > INT_MAX)
        Fail(QStringLiteral("число %1 не помещается в 32-битное целое").arg(n));
    return int(n);
}

void TField::SetAsInteger(int value) {
    SetValue(value);
}

bool TField::AsBoolean() const {
    const QVariant value = Value();
    if (!value.isValid())
        return false;
    QString problem;
    const QVariant flag = FieldValues::ToBoolean(value, &problem);
    if (!flag.isValid())
        Fail(QStringLiteral("значение «%1» не является логическим").arg(AsString()));
    return flag.toBool();
}

void TField::SetAsBoolean(bool value) {
    SetValue(value);
}

QDateTime TField::AsDateTime() const {
    const QVariant value = Value();
    if (!value.isValid())
        return QDateTime();
    QString problem;
    const QVariant moment = FieldValues::ToDateTime(value, &problem);
    if (!moment.isValid())
        Fail(QStringLiteral("значение «%1» не является датой").arg(AsString()));
    return moment.toDateTime();
}

void TField::SetAsDateTime(const QDateTime& value) {
    // A null moment must become an invalid QVariant to clear the field; wrapped as it is, it would
    // reach ToDateTime and be refused as no date.
    SetValue(value.isNull() ? QVariant() : QVariant(value));
}

void TField::SetAsDate(const QDate& value) {
    SetValue(value.isNull() ? QVariant() : QVariant(value));
}

QString TField::FormatValue(const QVariant& value) const {
    return value.isValid() ? FieldValues::Text(value) : QString();
}

QVariant TField::Coerce(const QVariant& value) const {
    return CompareValue(value);
}

// Converts to the field's type without the limits that Coerce adds: 40000 passes here for a
// smallint field, and text longer than Size() stays whole. Whole numbers come back as qlonglong,
// while Coerce of the integer fields gives int.
QVariant TField::CompareValue(const QVariant& value) const {
    // Null has to leave here, as the conversions below would report it as an error.
    if (!value.isValid() || value.isNull())
        return QVariant();
    // Empty text is no number, date or truth value: it clears the field.
    if (dataType_ != TFieldType::ftString && dataType_ != TFieldType::ftUnknown &&
        value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty())
        return QVariant();
    QString problem;
    QVariant result;
    switch (dataType_) {
    case TFieldType::ftString:
    case TFieldType::ftUnknown:
        return FieldValues::Text(value);
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
        result = FieldValues::ToInteger(value, &problem);
        break;
    case TFieldType::ftBoolean:
        result = FieldValues::ToBoolean(value, &problem);
        break;
    case TFieldType::ftDateTime:
        result = FieldValues::ToDateTime(value, &problem);
        break;
    }
    if (!result.isValid())
        Fail(problem);
    return result;
}

// Always throws, so callers rely on it not returning.
void TField::Fail(const QString& what) const {
    const QString owner = dataSet_ != nullptr && !dataSet_->Name().isEmpty()
                              ? QStringLiteral("Запрос %1, поле %2: ").arg(dataSet_->Name())
                              : QStringLiteral("Поле %2: ");
    // QString::arg fills the lowest number left, which is %2 in both templates. The reason is
    // appended afterwards, so a percent sign in it stays as it is.
    throw EDatabaseError(owner.arg(fieldName_) + what + '.');
}

TStringField::TStringField(QObject* owner) : TField(owner, TFieldType::ftString) {}

// Text that is too long is cut without an error: with Size() 3, "abcd" is stored as "abc". Size 0
// sets no limit.
QVariant TStringField::Coerce(const QVariant& value) const {
    const QVariant text = CompareValue(value);
    if (!text.isValid())
        return text;
    return FieldValues::CutToWidth(text.toString(), Size());
}

namespace {

// Lets null through and throws when the number lies outside low to high, naming both limits.
// Callers pass limits within 32 bits, which the cast to int at the end depends on.
QVariant IntegerInRange(const TField& field, const QVariant& number, qlonglong low, qlonglong high,
                        const char* kind) {
    if (!number.isValid())
        return number;
    const qlonglong n = number.toLongLong();
    if (n < low || n > high)
        throw EDatabaseError(
            QStringLiteral("%1поле %2: число %3 не помещается в %4 (допустимо от %5 до %6).")
                .arg(field.DataSet() != nullptr && !field.DataSet()->Name().isEmpty()
                         ? QStringLiteral("Запрос %1, ").arg(field.DataSet()->Name())
                         : QString(),
                     field.FieldName())
                .arg(n)
                .arg(QString::fromUtf8(kind))
                .arg(low)
                .arg(high));
    return QVariant(int(n));
}

} // namespace

TSmallintField::TSmallintField(QObject* owner) : TField(owner, TFieldType::ftSmallint) {}

// 40000 converts without trouble but exceeds 32767, so the write throws and the old value stays.
QVariant TSmallintField::Coerce(const QVariant& value) const {
    return IntegerInRange(*this, CompareValue(value), -32768, 32767, "16-битное целое");
}

TIntegerField::TIntegerField(QObject* owner) : TField(owner, TFieldType::ftInteger) {}

QVariant TIntegerField::Coerce(const QVariant& value) const {
    return IntegerInRange(*this, CompareValue(value), INT_MIN, INT_MAX, "32-битное целое");
}

TBooleanField::TBooleanField(QObject* owner) : TField(owner, TFieldType::ftBoolean) {}

QVariant TBooleanField::Coerce(const QVariant& value) const {
    return CompareValue(value);
}

TDateTimeField::TDateTimeField(QObject* owner) : TField(owner, TFieldType::ftDateTime) {}

QVariant TDateTimeField::Coerce(const QVariant& value) const {
    return CompareValue(value);
}

QString TDateTimeField::FormatValue(const QVariant& value) const {
    if (!value.isValid())
        return QString();
    QString problem;
    // A value that cannot be read as a date shows as empty text; problem is dropped, so displaying
    // never throws for it.
    const QDateTime moment = FieldValues::ToDateTime(value, &problem).toDateTime();
    if (!moment.isValid())
        return QString();
    if (displayFormat_.isEmpty()) {
        const QLocale locale;
        // Midnight stands for a date without a time, so only the date is shown; a moment that
        // really falls at 00:00 looks the same.
        if (moment.time() == QTime(0, 0))
            return locale.toString(moment.date(), QLocale::ShortFormat);
        return locale.toString(moment, QLocale::ShortFormat);
    }
    return FieldValues::FormatDateTime(moment, displayFormat_);
}
