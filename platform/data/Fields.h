#pragma once

#include "Component.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

class TDataSet;

enum class TFieldType { ftUnknown, ftString, ftSmallint, ftInteger, ftBoolean, ftDateTime };
enum class TFieldKind { fkData, fkCalculated };

// One column of a data set. A field holds no value of its own: it reads and writes the data
// set's current record. Null and "no current record" read as 0, empty text or false.
//
// Values read from the database are checked against the field's type: text in a number
// column, a number beyond the field's range, a date that does not parse or a boolean other
// than 0 and 1 is an error naming the query, the field and the record. Text wider than the
// field reads cut to its width, and invalid UTF-8 reads with replacement characters (U+FFFD).
class TField : public TComponent {
    Q_OBJECT
public:
    TField(QObject* owner, TFieldType dataType);
    ~TField() override;

    QString FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name) { fieldName_ = name; }
    TFieldType DataType() const { return dataType_; }
    // Width in characters of a text field; 0 for the other types.
    int Size() const { return size_; }
    QString Origin() const { return origin_; }
    void SetOrigin(const QString& origin) { origin_ = origin; }
    TFieldKind FieldKind() const { return fieldKind_; }
    bool Calculated() const { return fieldKind_ == TFieldKind::fkCalculated; }
    void SetCalculated(bool calculated);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

    // Declares the field in a data set, after the fields declared before it. A data set with
    // declared fields exposes exactly those, whatever further columns its result has.
    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    int Index() const;

    bool IsNull() const;
    void Clear();
    // The typed value: QString, int, bool or QDateTime; an invalid QVariant is null. A date
    // and time is the one written, in no time zone (FieldValues::WallClock).
    QVariant Value() const;
    void SetValue(const QVariant& value);

    QString AsString() const;
    void SetAsString(const QString& value);
    int AsInteger() const;
    void SetAsInteger(int value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);
    QDateTime AsDateTime() const;
    // A null value clears the field; one that is not null but invalid (a local midnight the
    // clocks skipped) is refused rather than stored as nothing.
    void SetAsDateTime(const QDateTime& value);
    // The date alone, never turned into a local time: no time zone, no time of day.
    QDate AsDate() const { return AsDateTime().date(); }
    void SetAsDate(const QDate& value);

    // The text a grid shows for the current record.
    QString DisplayText() const { return FormatValue(Value()); }
    // The same text for any value of this field's type (a grid row that is not current).
    virtual QString FormatValue(const QVariant& value) const;

    // Turns a value into this field's type, cutting text to the width; throws EDatabaseError
    // naming the data set and the field when the value cannot be held.
    virtual QVariant Coerce(const QVariant& value) const;
    // The value turned into this field's type for a comparison (Locate): neither cut to the
    // width nor checked against the range, so that a longer text or a larger number simply
    // matches nothing. Throws when the value cannot be read as the type at all.
    QVariant CompareValue(const QVariant& value) const;

protected:
    void SetSize(int size) { size_ = size; }
    [[noreturn]] void Fail(const QString& what) const;

private:
    QString fieldName_;
    TFieldType dataType_;
    int size_ = 0;
    QString origin_;
    TFieldKind fieldKind_ = TFieldKind::fkData;
    bool readOnly_ = false;
    friend class TDataSet; // clears dataSet_ when the data set goes first
    TDataSet* dataSet_ = nullptr;
};

class TStringField : public TField {
    Q_OBJECT
public:
    explicit TStringField(QObject* owner);
    using TField::SetSize;
    QVariant Coerce(const QVariant& value) const override;
};

// A 16-bit signed integer: writing a value outside -32768..32767 fails.
class TSmallintField : public TField {
    Q_OBJECT
public:
    explicit TSmallintField(QObject* owner);
    QVariant Coerce(const QVariant& value) const override;
};

class TIntegerField : public TField {
    Q_OBJECT
public:
    explicit TIntegerField(QObject* owner);
    QVariant Coerce(const QVariant& value) const override;
};

class TBooleanField : public TField {
    Q_OBJECT
public:
    explicit TBooleanField(QObject* owner);
    QVariant Coerce(const QVariant& value) const override;
};

class TDateTimeField : public TField {
    Q_OBJECT
public:
    explicit TDateTimeField(QObject* owner);
    // A date pattern in the program's own notation: d, dd, m, mm, yy, yyyy, h, hh, nn, ss;
    // "dd.mm.yyyy" shows 05.03.1980. Empty means the locale's short date and time.
    QString DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(const QString& format) { displayFormat_ = format; }
    QString FormatValue(const QVariant& value) const override;
    QVariant Coerce(const QVariant& value) const override;

private:
    QString displayFormat_;
};
