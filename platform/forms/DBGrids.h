#pragma once

#include "Controls.h"

#include <QAbstractScrollArea>
#include <map>
#include <memory>
#include <vector>

class TDataSource;
class TDataSet;
class TField;
enum class TDataEvent;
class TGridLink;
class TTitleModel;
class QHeaderView;
class QLineEdit;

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
//
// It draws only the rows on screen and keeps nothing per record: its vertical scroll bar
// counts records, so that opening, moving and drawing cost the same in a table of any size.
// Rows and columns count from 0; row r shows record number r + 1.
class TDBGrid : public QAbstractScrollArea, public TControl {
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
    // The column of the selected cell.
    int SelectedIndex() const { return currentColumn_; }
    void SetTitleFont(const QFont& font);

    // What the grid shows, as its user reads it.
    int RowCount() const { return rows_; }
    int ColumnCount() const { return static_cast<int>(shown_.size()); }
    QString Title(int column) const;
    Qt::Alignment CellAlignment(int column) const;
    // The text of a cell; empty, with the reason in CellFault, when its value cannot be read.
    QString CellText(int row, int column) const;
    QString CellFault(int row, int column) const;
    // The current row, -1 when there is none (an empty or closed data set).
    int Row() const;
    // Selects a cell as a click on it does: the data set follows to its record.
    void SelectCell(int row, int column);
    // The first row on screen, and where a cell or a title is drawn: a cell in viewport()
    // coordinates, a title in the grid's own; empty when it is not on screen.
    int TopRow() const { return topRow_; }
    QRect CellRect(int row, int column) const;
    QRect TitleRect(int column) const;
    int ColumnWidth(int column) const;
    int RowHeight() const { return rowHeight_; }

    // Keys pressed in the grid before it handles them; setting key to 0 swallows the key.
    std::function<void(TObject* sender, int& key, Qt::KeyboardModifiers shift)> OnKeyDown;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TGridLink;
    friend class TGridAccessible;
    // A column as shown: its field, title, alignment and whether it is read-only, fixed
    // until the columns change.
    struct Shown {
        QString fieldName;
        QString title;
        TAlignment alignment;
        bool readOnly;

        bool operator==(const Shown& other) const {
            return fieldName == other.fieldName && title == other.title &&
                   alignment == other.alignment && readOnly == other.readOnly;
        }
    };

    TDataSet* DataSet() const;
    TField* FieldOf(int column) const;
    QString ReadCell(int row, int column, TField* field) const;
    void DataChanged(TDataEvent event);
    // Brings the rows and columns up to date with the data set; nothing per row.
    void UpdateRows();
    std::vector<Shown> CurrentColumns() const;
    int RecordCount() const;
    // The user moved to a cell: the data set follows to its record.
    void MoveTo(int row, int column);
    // The data set moved: the grid follows to its current record.
    void SyncCurrent();
    // Scrolls so that the current cell is on screen.
    void ShowCurrent();
    // Empties the grid once the events of the moment are over, if its data set stays closed.
    void EmptyWhenClosed();
    bool MoveByTab(bool forward);
    // With dgEditing, a cell of a column and field that may be written takes typing in an
    // editor over it; the text is stored when the editor is left, unless with Esc.
    bool Editable(int column) const;
    bool StartEditing(const QString& typed);
    void StopEditing(bool store);
    // The current cell as a screen reader says it, and telling it (and the cell's focus) one
    // that listens.
    QString CurrentCellSpoken() const;
    void TellCurrentCell();
    // The move a navigation key asks for; false for any other key.
    bool MoveByKey(int key, Qt::KeyboardModifiers modifiers);
    int RowsOnScreen() const;
    int LastRowOnScreen() const;
    int IndicatorWidth() const;
    int CellAt(const QPoint& point, int* column) const;
    void UpdateScrollBars();
    void LayOutTitles();
    void FitRowHeight();
    void FitColumns();
    // Tells the data set how many records the grid shows, so that a jump reads about those.
    void TellRowsShown();
    void PaintIndicator(QPainter& painter, int firstRow, int lastRow);
    // Drawing must not show a box; the failure is shown once drawing is over.
    void ReportLater(const QString& message) const;
    void ForgetFaults();
    void ForgetFaultsOfRow(int row);

    std::unique_ptr<TGridLink> link_;
    TTitleModel* titleModel_ = nullptr;
    QLineEdit* editor_ = nullptr;
    int editedRow_ = -1;
    int editedColumn_ = -1;
    QHeaderView* titles_ = nullptr;
    TGridOptions options_ = 0;
    std::vector<std::unique_ptr<TColumn>> columns_;
    std::vector<Shown> shown_;
    int rows_ = 0;
    int topRow_ = 0;
    int currentColumn_ = 0;
    int rowHeight_ = 1;
    bool emptyPending_ = false;
    int fittedColumns_ = -1;
    // The cells whose values could not be read, by row and column, with the reason. Each
    // reading of the records reports its first bad cell only: the box's going away repaints
    // the grid, and the other bad cells are marked.
    mutable std::map<std::pair<int, int>, QString> faults_;
    mutable bool reported_ = false;
    long long boxesAtReading_ = 0; // the boxes shown before the records were last read
};
