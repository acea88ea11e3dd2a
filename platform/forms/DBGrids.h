#pragma once

#include "Controls.h"

#include <QTableView>
#include <memory>
#include <vector>

class TDataSource;
class TDataSet;
class TField;
enum class TDataEvent;
class TGridLink;
class TGridModel;

enum TGridOption {
    dgEditing = 1 << 0,
    dgAlwaysShowEditor = 1 << 1,
    dgTitles = 1 << 2,
    dgIndicator = 1 << 3,
    dgColumnResize = 1 << 4,
    dgColLines = 1 << 5,
    dgRowLines = 1 << 6,
    dgTabs = 1 << 7,
    dgRowSelect = 1 << 8,
    dgAlwaysShowSelection = 1 << 9,
    dgConfirmDelete = 1 << 10,
    dgCancelOnExit = 1 << 11,
};
using TGridOptions = int;

class TColumn {
public:
    QString FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name) { fieldName_ = name; }
    QString TitleCaption() const { return titleCaption_; }
    void SetTitleCaption(const QString& caption) { titleCaption_ = caption; }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment) { alignment_ = alignment; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }

private:
    QString fieldName_;
    QString titleCaption_;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    bool readOnly_ = false;
};

// A grid over a data source: one row per record, one column per TColumn. The grid's
// current row is the data set's current record, both ways: moving in the grid moves the
// data set, and a move of the data set moves the grid.
class TDBGrid : public QTableView, public TControl {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent);
    ~TDBGrid() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions options);
    TColumn* AddColumn();
    const std::vector<std::unique_ptr<TColumn>>& Columns() const { return columns_; }
    // The column of the selected cell, counted from 0.
    int SelectedIndex() const;
    void SetTitleFont(const QFont& font);

    // Keys pressed in the grid before it handles them; setting key to 0 swallows the key.
    std::function<void(TObject* sender, int& key, Qt::KeyboardModifiers shift)> OnKeyDown;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TGridLink;
    friend class TGridModel;
    TDataSet* DataSet() const;
    void DataChanged(TDataEvent event);
    // The user moved to another cell: the data set follows to its record.
    void CurrentMoved(const QModelIndex& current, const QModelIndex& previous);
    // The data set moved: the grid follows to its current record.
    void SyncCurrent();
    // Empties the grid once the events of the moment are over, if its data set stays closed.
    void EmptyWhenClosed();
    bool MoveByTab(bool forward);
    void FitRowHeight();
    void FitColumns();
    // Tells the data set how many records the grid shows, so that a jump reads about those.
    void TellRowsShown();

    std::unique_ptr<TGridLink> link_;
    TGridModel* model_ = nullptr;
    TGridOptions options_ = 0;
    std::vector<std::unique_ptr<TColumn>> columns_;
    bool syncing_ = false;
    bool emptyPending_ = false;
    int fittedColumns_ = -1;
};
