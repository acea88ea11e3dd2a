#pragma once

#include "Component.h"
#include "Driver.h"
#include "Fields.h"

#include <QPointer>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TDataSet;
class TDataSource;
class TRecordStore;
class TMasterLink;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };

// What a data set tells the controls and detail queries that watch it.
enum class TDataEvent {
    deActiveChange,  // opened or closed
    deDataSetChange, // the rows changed as a whole: re-read, a record stored or deleted
    deDataSetScroll, // the current record moved
    deRecordChange,  // a field of the current record changed
    deStateChange    // browse, edit or insert mode changed
};

// Watches a data source. Detail queries and data-aware controls own one each.
class TDataLink {
public:
    TDataLink() = default;
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;
    virtual ~TDataLink();

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* dataSource);
    TDataSet* DataSet() const;
    bool Active() const;

    virtual void DataEvent(TDataEvent event) = 0;

private:
    friend class TDataSource; // clears dataSource_ when the source goes first
    TDataSource* dataSource_ = nullptr;
};

class TDataSource : public TComponent {
    Q_OBJECT
public:
    explicit TDataSource(QObject* owner = nullptr);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    void SetDataSet(TDataSet* dataSet);
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool autoEdit) { autoEdit_ = autoEdit; }

    // Used by the data set and the links.
    void Notify(TDataEvent event);
    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);

private:
    friend class TDataSet; // clears dataSet_ when the data set goes first
    TDataSet* dataSet_ = nullptr;
    bool autoEdit_ = true;
    std::vector<TDataLink*> links_;
};

// A set of records with a current record, read and written through its fields.
class TDataSet : public TComponent {
    Q_OBJECT
public:
    explicit TDataSet(QObject* owner = nullptr);
    ~TDataSet() override;

    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool active);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return state_; }

    // Moving. RecNo counts from 1 and is 0 when there is no current record.
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Bof() const;
    bool Eof() const;
    bool IsEmpty() const;
    int RecordCount() const;
    int RecNo() const;
    void SetRecNo(int recNo);

    // Editing a live result; every Post writes to the database at once.
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();

    // Makes the first record, in the data set's order, whose fields equal the values current.
    // keyFields is one name or several separated by ";"; keyValues is one value or a
    // QVariantList with one value per name. Exact and whole, letter case included.
    bool Locate(const QString& keyFields, const QVariant& keyValues);

    TField* FieldByName(const QString& name) const; // throws, naming the data set and field
    TField* FindField(const QString& name) const;   // nullptr when absent
    const std::vector<TField*>& Fields() const { return fields_; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }

    // The database key of the current row of a live result (rowid or primary key), the key
    // of the row that this data set inserted last (kept across Close and Open), and a move
    // to the row with a given key.
    QVariant RowKey() const;
    QVariant LastInsertedKey() const { return lastInsertedKey_; }
    bool LocateKey(const QVariant& key);

    // A record's value without moving to it, for data-aware controls; recNo counts from 1.
    // Calculated fields are computed for that record.
    QVariant ValueAt(int recNo, const TField* field) const;
    QString DisplayTextAt(int recNo, const TField* field) const;
    // How many records a data-aware grid shows at once: a large result read in pages reads
    // about that many around a record reached by a jump. 0 leaves it to the result.
    void SetRowsShown(int rows);
    int RowsShown() const { return rowsShown_; }

    std::function<void(TDataSet*)> AfterOpen;
    std::function<void(TDataSet*)> AfterScroll;
    std::function<void(TDataSet*)> OnCalcFields;

    // The master of a detail query; its unbound parameters take the master's field values.
    TDataSource* DataSource() const { return masterSource_; }
    void SetDataSource(TDataSource* dataSource);

    // Used by the fields.
    QVariant FieldValue(const TField* field) const;
    void SetFieldValue(const TField* field, const QVariant& value);
    void AddField(TField* field);
    void RemoveField(TField* field);
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);

    // Closes without telling anyone: for a data set or its connection being destroyed, when
    // nothing may be run again.
    void CloseQuietly();

protected:
    // Opens the underlying result and hands over its rows; called by SetActive(true).
    virtual std::unique_ptr<TRecordStore> OpenStore() = 0;
    // Called after the rows are dropped on closing.
    virtual void StoreClosed() {}
    TRecordStore* Store() const { return store_.get(); }
    void NotifySources(TDataEvent event);

private:
    friend class TMasterLink;
    struct TBinding {
        int Column = -1;       // in the store; -1 for a calculated field
        bool DateOnly = false; // a DATE column: dates are stored and compared without time
    };

    void BindFields();
    bool DeclaredFieldsBoundTo(const std::vector<TColumnInfo>& columns) const;
    void ForgetBindings();
    void DropStore();
    void RequireActive(const char* action) const;
    void RequireLive(const char* action) const;
    void CheckBrowseMode();
    void MoveTo(int row, bool alwaysScroll);
    void ReadRecord();
    void RunCalcFields(int row) const;
    QVariant ReadCell(const TField* field, int row) const;
    // A raw value of the store read as the field reads it; row is for the message.
    QVariant CellValue(const TField* field, const QVariant& raw, int row) const;
    QVariant StoredValue(const TField* field, const QVariant& value) const;
    void MasterChanged();
    [[noreturn]] void Fail(const QString& what) const;

    TDataSetState state_ = TDataSetState::dsInactive;
    std::unique_ptr<TRecordStore> store_;
    std::vector<TField*> fields_;
    std::vector<TDataSource*> sources_;
    QPointer<TDataSource> masterSource_;
    std::unique_ptr<TMasterLink> masterLink_;
    QVariant lastInsertedKey_;
    bool rerunPending_ = false; // a detail closed by a failed run, to be run again

    std::unordered_map<const TField*, TBinding> bindings_;
    // What the declared fields were bound to at the last opening, kept across Close for the
    // next: the columns, and each field's name, width and kind as they were then.
    struct TBoundField {
        QString Name;
        int Size = 0;
        bool Calculated = false;
    };
    TColumnsShared boundColumns_; // null while nothing is bound
    std::vector<TBoundField> boundFields_;
    bool defaultFields_ = false; // fields made from the result's columns, owned here
    int current_ = -1;           // row of the current record in the store, -1 for none
    int insertReturn_ = -1;      // where Cancel goes back to from an append
    bool bof_ = true;
    bool eof_ = true;
    std::unordered_map<const TField*, QVariant> edits_; // changed values of Edit/Append
    // Calculated values of the record being read, and which row that is while
    // ValueAt computes them for a record that is not current (-1: the current one).
    mutable std::unordered_map<const TField*, QVariant> calcValues_;
    mutable int calcRow_ = -1;
    mutable std::exception_ptr calcError_; // why OnCalcFields failed for that record
    int rowsShown_ = 0;
    mutable TDataSetState calcSavedState_ = TDataSetState::dsInactive;
};
