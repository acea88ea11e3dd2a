#pragma once

#include "DataSet.h"
#include "Database.h"

#include <QStringList>
#include <memory>
#include <vector>

// A parameter of a query, written ":Name" in its SQL. An unbound parameter of a detail
// query takes the value and type of the master's current field of the same name.
class TParam {
public:
    explicit TParam(const QString& name) : name_(name) {}

    QString Name() const { return name_; }
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType dataType) { dataType_ = dataType; }
    bool Bound() const { return bound_; }
    void SetBound(bool bound) { bound_ = bound; }
    bool IsNull() const { return value_.isNull(); }
    QVariant Value() const { return value_; }
    void SetValue(const QVariant& value) {
        value_ = value;
        bound_ = true;
    }
    void Clear() { value_ = QVariant(); }
    int AsInteger() const { return value_.toInt(); }
    void SetAsInteger(int value) {
        SetValue(value);
        dataType_ = TFieldType::ftInteger;
    }

private:
    QString name_;
    TFieldType dataType_ = TFieldType::ftUnknown;
    QVariant value_;
    bool bound_ = false;
};

class TParams {
public:
    TParam* FindParam(const QString& name) const;   // letter case ignored
    TParam* ParamByName(const QString& name) const; // throws when absent
    int Count() const { return static_cast<int>(items_.size()); }
    TParam* Items(int index) const { return items_.at(index).get(); }
    TParam* CreateParam(TFieldType dataType, const QString& name);
    void Clear() { items_.clear(); }
    // Keeps exactly the named parameters, in that order: the declarations of names already
    // there survive, new names come undeclared.
    void Retain(const QStringList& names);

private:
    std::vector<std::unique_ptr<TParam>> items_;
};

// An SQL query over the connection named by DatabaseName. RequestLive makes a single-table
// select editable: Append, Edit and Post write to the table at once.
//
// Parameters are bound, never spliced into the SQL. RequestLive takes effect for the form
// "select * from Table" only; any other query stays read-only and refuses editing. A live
// result holds its rows' keys and reads the rows it visits in pages, so that opening,
// moving and finding stay fast in a large table; other results are read whole.
struct TKeyList;

class TQuery : public TDataSet {
    Q_OBJECT
public:
    explicit TQuery(QObject* owner = nullptr);
    ~TQuery() override;

    QString DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const QString& name) { databaseName_ = name; }
    // The SQL lines, joined by line breaks when run; setting them declares the ":Name"
    // parameters found in them, keeping the declarations of names already there.
    QStringList SQL() const { return sql_; }
    void SetSQL(const QStringList& lines);
    bool RequestLive() const { return requestLive_; }
    void SetRequestLive(bool live) { requestLive_ = live; }

    TParams& Params() { return params_; }
    TParam* ParamByName(const QString& name) const { return params_.ParamByName(name); }

protected:
    std::unique_ptr<TRecordStore> OpenStore() override;
    void StoreClosed() override;

private:
    QPointer<TDatabase> openedOn_; // the connection the open rows come from
    QString databaseName_;
    QStringList sql_;
    QString engineSql_;      // the SQL with "?" in the places of its parameters
    QStringList paramNames_; // the parameters in the order of their places
    QString liveTable_;      // the table of "select * from Table", empty for any other SQL
    bool requestLive_ = false;
    TParams params_;
    // The row keys of the last live result, for opening again without reading them anew.
    std::shared_ptr<TKeyList> keys_;
};
