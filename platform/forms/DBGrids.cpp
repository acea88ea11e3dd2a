/*
 * Shows the records of a data set as rows of cells and turns keys, clicks and typed text into
 * moves and edits of that data set. Its events come in through TGridLink to DataChanged, where
 * UpdateRows first takes over columns and row count and SyncCurrent then brings the current cell
 * into line with them. Cell texts are not kept: they are read when painted, edited or spoken, and
 * a failed read is noted in faults_. The current row is not stored either, but derived from RecNo;
 * rows count from 0 here, records from 1. Keys and clicks move through MoveTo, which first stores
 * an open edit.
 */
#include "platform/forms/DBGrids.h"

#include "platform/data/DataSet.h"
#include "platform/data/Fields.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ScrollBars.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QGlyphRun>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRawFont>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <limits>

// Watches the grid's data source and passes its events to the grid.
class TGridLink : public TDataLink {
public:
    explicit TGridLink(TDBGrid* grid) : grid_(grid) {}
    void DataEvent(TDataEvent event) override { grid_->DataChanged(event); }

private:
    // A plain pointer is enough: the grid owns this link through link_ and drops it first in its
    // destructor, so no event is passed on to a grid that is going away.
    TDBGrid* grid_;
};

// One cell as a screen reader sees it: only its place; its text, its rectangle and whether it
// is selected are read from the grid when asked, so that they are never stale.
class TCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    TCellAccessible(TDBGrid* grid, int row, int column) : grid_(grid), row_(row), column_(column) {}

    bool isValid() const override {
        // False once the grid is gone (the QPointer is then null) or has shrunk to fewer rows or
        // columns than this place needs. text, rect and isSelected ask this first, so an interface
        // that a screen reader still holds answers with empty values.
        return grid_ && row_ < grid_->RowCount() && column_ < grid_->ColumnCount();
    }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(grid_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name && isValid() ? grid_->CellText(row_, column_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect cell = grid_->CellRect(row_, column_);
        // CellRect answers in viewport coordinates and gives an empty rectangle for a cell
        // scrolled out of sight, while accessibility wants screen coordinates. The empty answer is
        // passed on unmapped, because state() takes it as the sign of an offscreen cell.
        return cell.isValid() ? QRect(grid_->viewport()->mapToGlobal(cell.topLeft()), cell.size())
                              : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.selectable = true;
        state.focusable = true;
        state.selected = isSelected();
        // A selected cell has passed isValid, so grid_ is not null by the time hasFocus is called.
        state.focused = state.selected && grid_->hasFocus();
        state.offscreen = !rect().isValid();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The result is a bare void pointer, so the cast to the second base class has to be made
        // here: that base lies at another address than the object's first one.
        return type == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    bool isSelected() const override {
        return isValid() && grid_->Row() == row_ && grid_->SelectedIndex() == column_;
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<TDBGrid> grid_;
    int row_;
    int column_;
};

// The grid as a screen reader sees it: a table of its records and columns, one cell selected
// (the current one), whose value is that cell with its column's title. Cells are made as they
// are asked for and forgotten when the rows are read again.
class TGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TGridAccessible(TDBGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    ~TGridAccessible() override { ForgetCells(); }

    static QAccessibleInterface* Make(const QString& className, QObject* object) {
        // Qt offers this factory an object with the name of its class and then of its base
        // classes. Null for other names lets the remaining factories have their turn; the
        // interface returned belongs to Qt's accessibility cache.
        if (className == QLatin1String("TDBGrid") && object && object->isWidgetType())
            return new TGridAccessible(static_cast<TDBGrid*>(object));
        return nullptr;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return Grid()->CurrentCellSpoken();
        return QAccessibleWidget::text(kind);
    }

    // The cells are the children, row by row.
    int childCount() const override {
        // Multiplied in 64 bits and then capped, since the interface counts in int: 30,000,000
        // rows of 100 columns make 3,000,000,000 cells, more than the 2,147,483,647 an int holds.
        return static_cast<int>(std::min<qint64>(qint64(Grid()->RowCount()) * Grid()->ColumnCount(),
                                                 std::numeric_limits<int>::max()));
    }
    QAccessibleInterface* child(int index) const override {
        // Children are numbered row by row: with 4 columns, child 9 is row 2, column 1. The check
        // for columns keeps the division from meeting a zero, and cellAt turns away an index past
        // the last row.
        const int columns = Grid()->ColumnCount();
        return columns > 0 && index >= 0 ? cellAt(index / columns, index % columns) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Asking for the cell interface is not a const call in Qt, hence the cast. The number
        // given back is the inverse of child(): row 2, column 1 of 4 columns is 9 again, and
        // TellCurrentCell counts in the same way for its focus event.
        QAccessibleTableCellInterface* cell =
            child ? const_cast<QAccessibleInterface*>(child)->tableCellInterface() : nullptr;
        return cell ? cell->rowIndex() * Grid()->ColumnCount() + cell->columnIndex() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        int column = -1;
        // Screen coordinates become viewport coordinates first, the ones CellAt works in. It
        // answers -1 beside the cells, and column is read after a hit only.
        const int row = Grid()->CellAt(Grid()->viewport()->mapFromGlobal(QPoint(x, y)), &column);
        return row >= 0 ? cellAt(row, column) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const int row = Grid()->Row();
        return row >= 0 ? cellAt(row, Grid()->SelectedIndex()) : nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || row >= Grid()->RowCount() || column >= Grid()->ColumnCount())
            return nullptr;
        // A place asked for the first time gets a new entry with id 0, which stands for "not made
        // yet". Registering hands the cell to Qt's cache, which then owns it; later calls for the
        // same place find the id and give back the same interface until ForgetCells.
        QAccessible::Id& id = cells_[{row, column}];
        if (id == 0)
            id = QAccessible::registerAccessibleInterface(new TCellAccessible(Grid(), row, column));
        return QAccessible::accessibleInterface(id);
    }
    int selectedCellCount() const override { return Grid()->Row() >= 0 ? 1 : 0; }
    QList<QAccessibleInterface*> selectedCells() const override {
        if (QAccessibleInterface* cell = focusChild())
            return {cell};
        return {};
    }
    QString columnDescription(int column) const override { return Grid()->Title(column); }
    // Counted from 1, like the record numbers painted at the left of the grid.
    QString rowDescription(int row) const override { return QString::number(row + 1); }
    int columnCount() const override { return Grid()->ColumnCount(); }
    int rowCount() const override { return Grid()->RowCount(); }
    // One cell is selected at a time, never a whole row or column.
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Qt calls this when UpdateRows sends its ModelReset event. The cells hold places in the old
    // set of rows, so they are dropped and made anew on demand.
    void modelChange(QAccessibleTableModelChangeEvent*) override { ForgetCells(); }

private:
    TDBGrid* Grid() const { return static_cast<TDBGrid*>(widget()); }
    void ForgetCells() const {
        // Deleting by id destroys the interface objects too, so pointers got from cellAt earlier
        // are dead after this. The map has to be emptied with them, or cellAt would look up ids
        // that no longer exist.
        for (const auto& cell : cells_)
            QAccessible::deleteAccessibleInterface(cell.second);
        cells_.clear();
    }

    // From {row, column} to the id of the registered cell. Mutable because the const cellAt fills
    // it as cells are asked for.
    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

// The column titles for the title row: a header of columns only, no rows.
class TTitleModel : public QAbstractTableModel {
public:
    explicit TTitleModel(QObject* parent) : QAbstractTableModel(parent) {}

    void SetTitles(const QStringList& titles) {
        // A reset makes the header build its sections again at their default width. That is why
        // UpdateRows marks the columns as unfitted right after setting titles.
        beginResetModel();
        titles_ = titles;
        endResetModel();
    }

    int rowCount(const QModelIndex& = QModelIndex()) const override { return 0; }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        // A flat model: below a valid index there is nothing, as Qt expects of a table.
        return parent.isValid() ? 0 : static_cast<int>(titles_.size());
    }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 ||
            section >= titles_.size())
            return {};
        return titles_[section];
    }

private:
    QStringList titles_;
};

namespace {

// The tint of a cell whose stored value cannot be read.
const QColor FaultTint(255, 200, 200);

// Latin and Cyrillic letters, digits and signs need no shaping: each character is its
// glyph, placed by its advance. Anything else (marks that combine, other scripts) is shaped.
bool DrawnGlyphByGlyph(const QString& text) {
    // A precomposed é (U+00E9) passes, while an e followed by a combining accent (U+0301) does not
    // and goes to the painter for shaping. An empty text passes as well.
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x0300 || (c.unicode() >= 0x0400 && c.unicode() < 0x0500);
    });
}

// A cell's text on one line in its room, cut with "…" when it is wider. Plain text is drawn
// from the font's glyphs directly, which costs a fraction of laying the text out; a text
// that needs shaping, a glyph the font lacks or a text too wide takes the painter's way.
void DrawCellText(QPainter& painter, const QRawFont& glyphFont, const QRect& room,
                  Qt::Alignment alignment, const QString& text) {
    if (glyphFont.isValid() && DrawnGlyphByGlyph(text)) {
        const QList<quint32> glyphs = glyphFont.glyphIndexesForString(text);
        // Glyph index 0 is the font's "missing glyph" box. One of them sends the whole text to the
        // painter, which can take the character from another font.
        if (!glyphs.contains(0)) {
            const QList<QPointF> advances = glyphFont.advancesForGlyphIndexes(glyphs);
            QList<QPointF> positions;
            positions.reserve(glyphs.size());
            qreal width = 0;
            // Each glyph is placed at the sum of the advances before it: advances of 7, 5 and 6
            // give positions 0, 7 and 12 and a text width of 18.
            for (const QPointF& advance : advances) {
                positions.append(QPointF(width, 0));
                width += advance.x();
            }
            if (width <= room.width()) {
                // With a text of 18 in a room of 20, centring moves the start by 1 and right
                // alignment by 2. Left alignment needs no step of its own, and the width check
                // above keeps the shift from being negative.
                qreal left = room.left();
                if (alignment & Qt::AlignHCenter)
                    left += (room.width() - width) / 2;
                else if (alignment & Qt::AlignRight)
                    left += room.width() - width;
                // A glyph run is placed by its baseline, not its top. With an ascent of 12, a
                // descent of 4 and a room 20 high, the text starts 2 below the room's top and its
                // baseline lies at 14. The left edge is rounded to a whole pixel.
                const qreal height = glyphFont.ascent() + glyphFont.descent();
                QGlyphRun run;
                run.setRawFont(glyphFont);
                run.setGlyphIndexes(glyphs);
                run.setPositions(positions);
                painter.drawGlyphRun(
                    QPointF(qRound(left),
                            room.top() + (room.height() - height) / 2 + glyphFont.ascent()),
                    run);
                return;
            }
        }
    }
    // Reached when one of the checks above failed: no usable raw font, text to be shaped, a
    // missing glyph, or more width than the room has.
    painter.drawText(room, alignment,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, room.width()));
}

} // namespace

TDBGrid::TDBGrid(QWidget* parent)
    : QAbstractScrollArea(ClientParent(parent)), TControl(this),
      link_(std::make_unique<TGridLink>(this)) {
    // The static makes the factory be installed once for the process, however many grids are made.
    static const bool accessible = (QAccessible::installFactory(TGridAccessible::Make), true);
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the viewport before painting, so paintEvent has to fill the whole
    // exposed area itself; a spot it left out would keep old pixels.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    KeepScrollBarPictures(this);
    titleModel_ = new TTitleModel(this);
    titles_ = new QHeaderView(Qt::Horizontal, this);
    titles_->setModel(titleModel_);
    titles_->setHighlightSections(false);
    titles_->setFocusPolicy(Qt::NoFocus);
    // A child of the viewport, so that CellRect can be used as its geometry unchanged and the
    // viewport's edges cut it off. One editor serves all cells and is moved to the cell being
    // edited.
    editor_ = new QLineEdit(viewport());
    editor_->setFrame(false);
    editor_->hide();
    editor_->installEventFilter(this);
    connect(editor_, &QLineEdit::returnPressed, this, [this] { StopEditing(true); });
    // A width changed by the user or by FitColumns changes the total length of the titles, from
    // which the range of the horizontal bar is worked out.
    connect(titles_, &QHeaderView::sectionResized, this, [this] {
        UpdateScrollBars();
        viewport()->update();
    });
    // Setting the options lays out the title row and the scroll bars, so titles_ has to exist by
    // now. FitRowHeight then lays them out again for a row height taken from the font.
    SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
               dgTabs | dgConfirmDelete | dgCancelOnExit);
    FitRowHeight();
}

TDBGrid::~TDBGrid() {
    // The link goes first, so that no event of the data source reaches a half-destroyed grid.
    link_.reset();
}

TDataSource* TDBGrid::DataSource() const {
    // link_ is null while the grid is being destroyed; DataSource and DataSet then answer null
    // instead of reaching through it.
    return link_ ? link_->DataSource() : nullptr;
}

TDataSet* TDBGrid::DataSet() const {
    return link_ ? link_->DataSet() : nullptr;
}

void TDBGrid::SetDataSource(TDataSource* source) {
    link_->SetDataSource(source);
    // The order matters: the new row count and columns come first, because SyncCurrent limits the
    // current cell by them.
    UpdateRows();
    TellRowsShown();
    SyncCurrent();
}

void TDBGrid::SetOptions(TGridOptions options) {
    options_ = options;
    // Fixed takes dragging away from the user, while FitColumns can still set the widths. The
    // titles are laid out anew because the options also decide whether the title row and the
    // record numbers take up room.
    titles_->setSectionResizeMode((options & dgColumnResize) ? QHeaderView::Interactive
                                                             : QHeaderView::Fixed);
    LayOutTitles();
    viewport()->update();
}

TColumn* TDBGrid::AddColumn() {
    // The grid owns the column, and the pointer given back stays good as more are added, since the
    // vector holds pointers. The column comes on screen when UpdateRows next compares the columns
    // with shown_.
    columns_.push_back(std::make_unique<TColumn>());
    return columns_.back().get();
}

void TDBGrid::SetTitleFont(const QFont& font) {
    titles_->setFont(font);
    LayOutTitles();
}

QString TDBGrid::Title(int column) const {
    return column >= 0 && column < ColumnCount() ? shown_[column].title : QString();
}

Qt::Alignment TDBGrid::CellAlignment(int column) const {
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (column >= 0 && column < ColumnCount()) {
        switch (shown_[column].alignment) {
        case TAlignment::taCenter:
            horizontal = Qt::AlignHCenter;
            break;
        case TAlignment::taRightJustify:
            horizontal = Qt::AlignRight;
            break;
        case TAlignment::taLeftJustify:
            break;
        }
    }
    return horizontal | Qt::AlignVCenter;
}

// Looks the field up by name at each call, so no field pointer outlives a closing of the data set.
// A null result makes ReadCell give an empty text and Editable refuse the cell.
TField* TDBGrid::FieldOf(int column) const {
    TDataSet* dataSet = DataSet();
    if (!dataSet || column < 0 || column >= ColumnCount())
        return nullptr;
    return dataSet->FindField(shown_[column].fieldName);
}

QString TDBGrid::CellText(int row, int column) const {
    return row >= 0 && row < rows_ ? ReadCell(row, column, FieldOf(column)) : QString();
}

// The field comes from the caller so that paintEvent can look it up once per column rather than
// once per cell. A closed data set gives an empty text, which is what shows between a closing and
// the reopening.
QString TDBGrid::ReadCell(int row, int column, TField* field) const {
    TDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active() || !field)
        return {};
    // Reading happens in the middle of painting, where an exception must not leave the event
    // handler. The message is kept by cell, for paintEvent's tint and viewportEvent's tool tip.
    try {
        return dataSet->DisplayTextAt(row + 1, field);
    } catch (const std::exception& error) {
        // A value that cannot be read shows as an empty, tinted cell that says why.
        const QString message = ErrorMessage(error);
        faults_[{row, column}] = message;
        ReportLater(message);
        return {};
    }
}

QString TDBGrid::CellFault(int row, int column) const {
    const auto fault = faults_.find({row, column});
    return fault == faults_.end() ? QString() : fault->second;
}

void TDBGrid::ReportLater(const QString& message) const {
    if (reported_)
        return;
    // Set before the box appears, so that further bad cells of the same painting start no more
    // timers. It stays set until ForgetFaults, which runs with each reading of the rows.
    reported_ = true;
    // The same fault met first by whoever else read the record since the records were read
    // (the window building its text from it, say) has just been told: one box for one fault.
    QTimer::singleShot(0, this, [this, message] {
        // Example: 3 boxes had been shown when the rows were read. If there are 4 now and the last
        // had this very text, the user has been told; if there are still 3, an equal text comes
        // from before the reading and does not count.
        if (MessageBoxes::LastText() == message && MessageBoxes::BoxesShown() > boxesAtReading_)
            return;
        ::ShowException(message);
    });
}

// The records were read again: what was bad may be good now, and is told again if not.
void TDBGrid::ForgetFaults() {
    faults_.clear();
    reported_ = false;
    boxesAtReading_ = MessageBoxes::BoxesShown();
}

void TDBGrid::ForgetFaultsOfRow(int row) {
    // Takes the iterator that erase returns, since the erased one is no longer usable. reported_
    // is left alone, so a fault still there at the next painting is tinted again without another
    // box.
    for (auto fault = faults_.begin(); fault != faults_.end();)
        fault = fault->first.first == row ? faults_.erase(fault) : std::next(fault);
}

int TDBGrid::Row() const {
    TDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active() || shown_.empty())
        return -1;
    // Record 1 is row 0, and a RecNo of 0 gives -1, the answer for "no row". The data set may be
    // ahead of the grid: at record 11 with rows_ still 10, the answer is -1 until UpdateRows has
    // run.
    const int row = dataSet->RecNo() - 1;
    return row < rows_ ? row : -1;
}

QString TDBGrid::CurrentCellSpoken() const {
    const int row = Row();
    return row < 0 ? QString() : Title(currentColumn_) + ": " + CellText(row, currentColumn_);
}

void TDBGrid::TellCurrentCell() {
    // Without a screen reader there is nobody to tell, and the cell need not be read for its
    // spoken text.
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent value(this, CurrentCellSpoken());
    QAccessible::updateAccessibility(&value);
    const int row = Row();
    if (row >= 0 && hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        // The child number has to agree with TGridAccessible::indexOfChild: row 3, column 2 of 5
        // columns is child 17.
        focus.setChild(row * ColumnCount() + currentColumn_);
        QAccessible::updateAccessibility(&focus);
    }
}

void TDBGrid::SelectCell(int row, int column) {
    MoveTo(row, column);
}

int TDBGrid::ColumnWidth(int column) const {
    return column >= 0 && column < ColumnCount() ? titles_->sectionSize(column) : 0;
}

QRect TDBGrid::CellRect(int row, int column) const {
    // Gives an empty rectangle for a cell that is off screen vertically or does not exist. With no
    // rows LastRowOnScreen is -1, so each row is turned away here.
    if (row < topRow_ || row > LastRowOnScreen() || column < 0 || column >= ColumnCount())
        return {};
    // The header's viewport position already has the horizontal scrolling taken off, and the
    // header starts where the record numbers end, hence the added width. With topRow_ 10 and rows
    // 20 high, row 12 starts at 40.
    const int left = IndicatorWidth() + titles_->sectionViewportPosition(column);
    const QRect cell(left, (row - topRow_) * rowHeight_, titles_->sectionSize(column), rowHeight_);
    const QRect cells(IndicatorWidth(), 0, viewport()->width() - IndicatorWidth(),
                      viewport()->height());
    // Cuts off what lies under the record numbers or beyond the viewport, so a cell scrolled
    // halfway out gives its visible part and one fully out gives an empty rectangle.
    return cell.intersected(cells);
}

QRect TDBGrid::TitleRect(int column) const {
    if (!titles_->isVisibleTo(this) || column < 0 || column >= ColumnCount())
        return {};
    const QRect area = titles_->geometry();
    return QRect(area.left() + titles_->sectionViewportPosition(column), area.top(),
                 titles_->sectionSize(column), area.height())
        .intersected(area);
}

int TDBGrid::CellAt(const QPoint& point, int* column) const {
    // A negative y has to be caught before the division, which rounds towards zero: -5 / 20 is 0
    // and would hit the top row.
    if (point.y() < 0 || point.x() < IndicatorWidth())
        return -1;
    // With topRow_ 10 and rows 20 high, y = 45 lies in row 12. The column is written even when the
    // answer is -1, so callers may use it after a hit only; right of the last column it is -1
    // itself.
    const int row = topRow_ + point.y() / rowHeight_;
    *column = titles_->logicalIndexAt(point.x() - IndicatorWidth());
    return row < rows_ && *column >= 0 ? row : -1;
}

int TDBGrid::RowsOnScreen() const {
    // Counts the rows that fit whole, but at least 1, so that paging still moves in a very low
    // viewport. At a height of 95 and rows of 20 this is 4, while LastRowOnScreen includes the
    // fifth, cut one.
    return std::max(1, viewport()->height() / rowHeight_);
}

// The last row drawn, the one cut at the bottom included.
int TDBGrid::LastRowOnScreen() const {
    return std::min(rows_ - 1, topRow_ + viewport()->height() / rowHeight_);
}

// The record numbers at the left, as wide as the largest of them.
int TDBGrid::IndicatorWidth() const {
    if (!(options_ & dgIndicator))
        return 0;
    // An empty grid is measured as if it had one row. Going from 999 to 1000 rows widens the strip
    // by a digit and shifts titles and cells, so UpdateRows lays out the titles again.
    return fontMetrics().horizontalAdvance(QString::number(std::max(rows_, 1))) + ScalePixels(12);
}

void TDBGrid::DataChanged(TDataEvent event) {
    TDataSet* dataSet = DataSet();
    switch (event) {
    case TDataEvent::deActiveChange:
    case TDataEvent::deDataSetChange:
        if (dataSet && !dataSet->Active()) {
            // Closed, and most often opened again at once (a record stored, the rows read
            // again): the rows go when the data set is still closed after this event.
            StopEditing(false);
            SyncCurrent();
            EmptyWhenClosed();
            break;
        }
        // rows_ and shown_ have to be new before SyncCurrent runs: Row() checks against the one,
        // and the current column is limited by the other.
        UpdateRows();
        TellRowsShown();
        SyncCurrent();
        break;
    case TDataEvent::deDataSetScroll:
        SyncCurrent();
        break;
    case TDataEvent::deRecordChange:
    case TDataEvent::deStateChange:
        // Another number of records means that rows came or went, so everything is read again.
        // With the same number just the current record can have changed: its faults are forgotten
        // and the other rows keep theirs.
        if (dataSet && dataSet->Active() && dataSet->RecordCount() != rows_) {
            UpdateRows();
            SyncCurrent();
        } else if (dataSet) {
            ForgetFaultsOfRow(dataSet->RecNo() - 1);
            viewport()->update();
        }
        break;
    }
}

int TDBGrid::RecordCount() const {
    TDataSet* dataSet = DataSet();
    return dataSet && dataSet->Active() ? dataSet->RecordCount() : 0;
}

std::vector<TDBGrid::Shown> TDBGrid::CurrentColumns() const {
    std::vector<Shown> columns;
    TDataSet* dataSet = DataSet();
    if (!columns_.empty()) {
        for (const auto& column : columns_)
            columns.push_back(
                {column->FieldName(),
                 column->TitleCaption().isEmpty() ? column->FieldName() : column->TitleCaption(),
                 column->Alignment(), column->ReadOnly()});
    } else if (dataSet) {
        // No columns of its own: every field of the data set, in its order.
        for (TField* field : dataSet->Fields())
            columns.push_back(
                {field->FieldName(), field->FieldName(), TAlignment::taLeftJustify, false});
    }
    return columns;
}

void TDBGrid::UpdateRows() {
    std::vector<Shown> columns = CurrentColumns();
    // Compared rather than replaced, so that reading the same columns again leaves the header, and
    // with it the widths the user has dragged, untouched.
    if (columns != shown_) {
        shown_ = std::move(columns);
        QStringList titles;
        for (const Shown& column : shown_)
            titles << column.title;
        titleModel_->SetTitles(titles);
        // Equals no column count, so FitColumns works even when the new columns are as many as the
        // old ones.
        fittedColumns_ = -1;
    }
    FitColumns();
    rows_ = RecordCount();
    ForgetFaults();
    if (QAccessible::isActive()) {
        // Leads to TGridAccessible::modelChange, which drops its cells. Sent after rows_ is set,
        // so a screen reader that asks at once gets the new count.
        QAccessibleTableModelChangeEvent change(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&change);
    }
    // The record numbers may have grown by a digit; laying out the titles sets the bars too.
    if (options_ & dgIndicator)
        LayOutTitles();
    else
        UpdateScrollBars();
    viewport()->update();
}

void TDBGrid::EmptyWhenClosed() {
    viewport()->update();
    if (emptyPending_)
        return;
    // Several closings in one turn of the event loop share a single timer. If the data set is open
    // again when it fires, nothing is emptied: rows_ and the scroll range were kept meanwhile, so
    // the view does not jump back to the top.
    emptyPending_ = true;
    QTimer::singleShot(0, this, [this] {
        emptyPending_ = false;
        TDataSet* dataSet = DataSet();
        if (dataSet == nullptr || !dataSet->Active()) {
            UpdateRows();
            SyncCurrent();
        }
    });
}

void TDBGrid::SyncCurrent() {
    // Row() is not negative only when there are columns, so the upper limit below is at least 0,
    // as std::clamp requires.
    if (Row() < 0)
        currentColumn_ = 0;
    else
        currentColumn_ = std::clamp(currentColumn_, 0, ColumnCount() - 1);
    ShowCurrent();
    viewport()->update();
    TellCurrentCell();
}

void TDBGrid::ShowCurrent() {
    const int row = Row();
    if (row < 0)
        return;
    // Scrolls no further than needed. With 10 whole rows on screen, topRow_ 0 and row 12, the bar
    // goes to 3 and rows 3 to 12 are shown. topRow_ itself follows in scrollContentsBy.
    const int rowsOnScreen = RowsOnScreen();
    if (row < topRow_)
        verticalScrollBar()->setValue(row);
    else if (row >= topRow_ + rowsOnScreen)
        verticalScrollBar()->setValue(row - rowsOnScreen + 1);
    // Measured from the first column without scrolling, the same measure as the bar's value. A
    // column from 300 to 400 in a room of 250 scrolls to 150; one from 300 to 700 does not fit,
    // and the smaller value, 300, shows its beginning.
    const int left = titles_->sectionPosition(currentColumn_);
    const int right = left + titles_->sectionSize(currentColumn_);
    const int width = viewport()->width() - IndicatorWidth();
    QScrollBar* horizontal = horizontalScrollBar();
    if (left < horizontal->value())
        horizontal->setValue(left);
    else if (right > horizontal->value() + width)
        horizontal->setValue(std::min(left, right - width));
}

void TDBGrid::MoveTo(int row, int column) {
    if (row < 0 || row >= rows_ || ColumnCount() == 0)
        return;
    // The open edit is stored before the current record changes. The column is set before the move
    // too, because the data set's scroll event runs SyncCurrent, which tells a screen reader about
    // the cell at currentColumn_.
    StopEditing(true);
    currentColumn_ = std::clamp(column, 0, ColumnCount() - 1);
    TDataSet* dataSet = DataSet();
    // The data set's move brings the grid after it (SyncCurrent), and tells the new cell.
    const bool recordMoves = dataSet && dataSet->Active() && dataSet->RecNo() != row + 1;
    if (recordMoves)
        TApplication::Dispatch([&] { dataSet->SetRecNo(row + 1); });
    // A move the data set refused leaves the grid on the record that is still current.
    ShowCurrent();
    viewport()->update();
    if (!recordMoves)
        TellCurrentCell();
}

// Steps through the cells as through lines of text: with 4 columns, Tab on row 2, column 3 goes to
// row 3, column 0, and Shift+Tab back again. False at either end, or without a current row, tells
// keyPressEvent to let the focus leave the grid.
bool TDBGrid::MoveByTab(bool forward) {
    const int columns = ColumnCount();
    const int current = Row();
    if (current < 0 || columns == 0)
        return false;
    int row = current;
    int column = currentColumn_;
    if (forward) {
        if (column + 1 < columns) {
            ++column;
        } else if (row + 1 < rows_) {
            ++row;
            column = 0;
        } else {
            return false;
        }
    } else {
        if (column > 0) {
            --column;
        } else if (row > 0) {
            --row;
            column = columns - 1;
        } else {
            return false;
        }
    }
    MoveTo(row, column);
    return true;
}

// Tells whether the key is one of movement, not whether anything moved: in an empty grid the arrow
// keys are used up as well.
bool TDBGrid::MoveByKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool whole = modifiers & Qt::ControlModifier;
    const int current = Row();
    int row = current;
    int column = currentColumn_;
    switch (key) {
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    case Qt::Key_PageUp:
        row -= RowsOnScreen();
        break;
    case Qt::Key_PageDown:
        row += RowsOnScreen();
        break;
    case Qt::Key_Home:
        column = 0;
        if (whole)
            row = 0;
        break;
    case Qt::Key_End:
        column = ColumnCount() - 1;
        if (whole)
            row = rows_ - 1;
        break;
    case Qt::Key_Left:
        --column;
        break;
    case Qt::Key_Right:
        ++column;
        break;
    default:
        return false;
    }
    // A current row means there is at least one row, so the limits are in order. Page Down on row
    // 95 of 100 with 10 on screen asks for 105 and gets 99; the column is limited in MoveTo.
    if (current >= 0)
        MoveTo(std::clamp(row, 0, rows_ - 1), column);
    return true;
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
    // A copy of the event's key, for OnKeyDown to work on. Left at 0 it means the key is used up;
    // otherwise the value the handler leaves is what the rest of this method goes by.
    int key = event->key();
    if (OnKeyDown) {
        TApplication::Dispatch([&] { OnKeyDown(this, key, event->modifiers()); });
        if (key == 0) {
            event->accept();
            return;
        }
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // The condition below makes the move itself: MoveByTab runs when Ctrl is up and dgTabs is
        // on, and its false sends the focus out. QWidget's version has to be called by name, since
        // the grid's own focusNextPrevChild would send Tab straight back here without end.
        bool forward = key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
        // Tab moves from cell to cell; past the last cell, and with Ctrl, it leaves the grid.
        if ((modifiers & Qt::ControlModifier) || !(options_ & dgTabs) || !MoveByTab(forward))
            QWidget::focusNextPrevChild(forward);
        event->accept();
        return;
    }
    if (MoveByKey(key, modifiers)) {
        event->accept();
        return;
    }
    // The text of Enter and Esc is not printable, so they are not taken for typing and go on to
    // the parent as ignored. Ctrl and Alt are ruled out to keep shortcuts from opening an editor.
    const QString text = event->text();
    const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                       !(modifiers & (Qt::ControlModifier | Qt::AltModifier));
    if (key == Qt::Key_F2 && StartEditing(QString())) {
        event->accept();
        return;
    }
    // Typing starts an editor where one may; nothing else is typed into a cell or inserted,
    // and letters do not search the rows either.
    if (typed || key == Qt::Key_Insert) {
        if (typed)
            StartEditing(text);
        event->accept();
        return;
    }
    event->ignore();
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Taking the focus from an open editor starts the timer in eventFilter. When the click hits a
    // cell, MoveTo has stored the text before that and the timer finds no edit left; when it
    // misses, the timer does the storing.
    setFocus(Qt::MouseFocusReason);
    int column = -1;
    const int row = CellAt(event->position().toPoint(), &column);
    if (row >= 0)
        MoveTo(row, column);
    event->accept();
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    int column = -1;
    const int row = CellAt(event->position().toPoint(), &column);
    if (event->button() == Qt::LeftButton && row >= 0) {
        MoveTo(row, column);
        StartEditing(QString());
    }
    event->accept();
}

bool TDBGrid::Editable(int column) const {
    // The grid's options, the column and the field can each forbid editing; a calculated field has
    // no stored value to change.
    if (!(options_ & dgEditing) || column < 0 || column >= ColumnCount() || shown_[column].readOnly)
        return false;
    const TField* field = FieldOf(column);
    return field && !field->ReadOnly() && !field->Calculated();
}

bool TDBGrid::StartEditing(const QString& typed) {
    const int row = Row();
    if (row < 0 || !Editable(currentColumn_))
        return false;
    // A row of 0 or more here is the mark of an open edit. The place is kept apart from the
    // current cell, so that StopEditing stores where editing began even if the current record has
    // moved since.
    editedRow_ = row;
    editedColumn_ = currentColumn_;
    // The cell has to be on screen first, for CellRect would give an empty rectangle and the
    // editor no size.
    ShowCurrent();
    editor_->setGeometry(CellRect(row, currentColumn_));
    editor_->setAlignment(CellAlignment(currentColumn_));
    // F2 and a double click open the cell's present text, selected as a whole; a typed character
    // takes its place, with the cursor behind it.
    if (typed.isEmpty()) {
        editor_->setText(CellText(row, currentColumn_));
        editor_->selectAll();
    } else {
        editor_->setText(typed);
    }
    editor_->show();
    editor_->setFocus();
    return true;
}

// Stores the edited text in its record, or forgets it; a value the field refuses is told
// and nothing is stored.
void TDBGrid::StopEditing(bool store) {
    if (editedRow_ < 0)
        return;
    const int row = editedRow_, column = editedColumn_;
    // Cleared before anything else happens: moving the focus, hiding the editor and posting the
    // record can all lead back here, and the second call then returns at once instead of storing
    // twice.
    editedRow_ = editedColumn_ = -1;
    const QString text = editor_->text();
    // The grid takes the focus before the editor goes: a focused widget's hiding would pass
    // the focus on as Tab does, which moves to the next cell.
    if (editor_->hasFocus())
        setFocus();
    editor_->hide();
    TDataSet* dataSet = DataSet();
    TField* field = FieldOf(column);
    // The rows may have been read again since editing began; a data set now closed, a field gone
    // or a row past the end means the text is dropped.
    if (store && dataSet && dataSet->Active() && field && row < rows_) {
        TApplication::Dispatch([&] {
            // Goes back to the record that was edited, which need not be the current one any more.
            // If setting or posting fails, Cancel takes the data set out of its edit before the
            // exception goes on to Dispatch.
            dataSet->SetRecNo(row + 1);
            dataSet->Edit();
            try {
                field->SetValue(text);
                dataSet->Post();
            } catch (...) {
                dataSet->Cancel();
                throw;
            }
        });
        // The new value may have cured a bad cell; the next painting reads the row again and notes
        // what is still wrong.
        ForgetFaultsOfRow(row);
    }
    viewport()->update();
}

// The editor's own keys: Esc forgets the text, and leaving it stores it.
bool TDBGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && editedRow_ >= 0) {
            StopEditing(false);
            // Esc ends here, so that it closes the editor and not also the window around it.
            return true;
        }
        // Looks again a turn later, when the focus has settled: if it came back to the editor,
        // editing goes on. If the edit was ended in the meantime, StopEditing finds nothing to do.
        if (event->type() == QEvent::FocusOut && editedRow_ >= 0)
            QTimer::singleShot(0, this, [this] {
                if (!editor_->hasFocus())
                    StopEditing(true);
            });
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool TDBGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int column = -1;
        const int row = CellAt(help->pos(), &column);
        const QString fault = row >= 0 ? CellFault(row, column) : QString();
        if (fault.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), fault, viewport(), CellRect(row, column));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TDBGrid::scrollContentsBy(int, int) {
    // The vertical bar counts rows and the horizontal one pixels, so the distances Qt passes in
    // are not used and no pixels are shifted: everything is painted anew. An open editor follows
    // its cell, and gets an empty geometry when the cell is out of sight.
    topRow_ = verticalScrollBar()->value();
    titles_->setOffset(horizontalScrollBar()->value());
    if (editedRow_ >= 0)
        editor_->setGeometry(CellRect(editedRow_, editedColumn_));
    viewport()->update();
}

bool TDBGrid::focusNextPrevChild(bool next) {
    // Qt calls this for Tab before keyPressEvent sees the key, and also for Tab in the editor,
    // passed up through its parents. Turned into a key press, it reaches OnKeyDown and MoveByTab
    // like other keys. True even when the focus leaves, since keyPressEvent has already passed it
    // on.
    if (options_ & dgTabs) {
        QKeyEvent event(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab,
                        next ? Qt::NoModifier : Qt::ShiftModifier);
        keyPressEvent(&event);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void TDBGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The selected cell's colours and its focus frame depend on the focus, so it is painted again
    // here and in focusOutEvent.
    viewport()->update();
}

void TDBGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void TDBGrid::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitRowHeight();
}

// Both the grid's and its viewport's resizing come here.
void TDBGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    LayOutTitles();
    TellRowsShown();
}

void TDBGrid::TellRowsShown() {
    TDataSet* dataSet = DataSet();
    if (dataSet == nullptr)
        return;
    // The rows fully shown, the one cut at the bottom, and one for the move that follows.
    dataSet->SetRowsShown(viewport()->height() / rowHeight_ + 2);
}

void TDBGrid::UpdateScrollBars() {
    const int rowsOnScreen = RowsOnScreen();
    QScrollBar* vertical = verticalScrollBar();
    // The value is the top row: 100 rows with 12 on screen give 0 to 88, and 0 to 0 when all fit.
    // The horizontal bar runs in pixels instead.
    vertical->setRange(0, std::max(0, rows_ - rowsOnScreen));
    vertical->setPageStep(rowsOnScreen);
    vertical->setSingleStep(1);
    const int width = viewport()->width() - IndicatorWidth();
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, titles_->length() - width));
    horizontal->setPageStep(std::max(1, width));
    horizontal->setSingleStep(ScalePixels(20));
    // A shrunken range can have pulled the bar's value down, so the top row is read back from it
    // instead of being kept.
    topRow_ = vertical->value();
}

// The title row above the cells, from the end of the record numbers on.
void TDBGrid::LayOutTitles() {
    const bool shown = options_ & dgTitles;
    const int height = shown ? titles_->sizeHint().height() : 0;
    // Moves the viewport down to make room for the title row. It has to come before the viewport's
    // geometry is read below; a hidden title row has height 0 and leaves no gap.
    setViewportMargins(0, height, 0, 0);
    titles_->setVisible(shown);
    const QRect cells = viewport()->geometry();
    titles_->setGeometry(cells.left() + IndicatorWidth(), cells.top() - height,
                         cells.width() - IndicatorWidth(), height);
    UpdateScrollBars();
}

void TDBGrid::FitRowHeight() {
    // RowsOnScreen, CellAt, LastRowOnScreen and TellRowsShown divide by this, so it has to stay
    // above 0.
    rowHeight_ = fontMetrics().height() + ScalePixels(5);
    LayOutTitles();
    TellRowsShown();
    viewport()->update();
}

// Each column as wide as its title or its field's declared width, whichever is wider; the
// user's own widths are kept until the columns change.
void TDBGrid::FitColumns() {
    // Without a data set there are no field widths to go by; fittedColumns_ is then left as it is,
    // so that a later UpdateRows tries again.
    if (ColumnCount() == fittedColumns_ || !DataSet())
        return;
    fittedColumns_ = ColumnCount();
    QFontMetrics titleMetrics(titles_->font());
    QFontMetrics cellMetrics(font());
    int padding = ScalePixels(12);
    for (int i = 0; i < ColumnCount(); ++i) {
        int characters = 4;
        if (TField* field = FieldOf(i)) {
            switch (field->DataType()) {
            case TFieldType::ftString:
                // A string field of 100 is given room for 24 characters. At an average of 7 pixels
                // and a padding of 12 that is 24 * 7 + 12 = 180, unless the title is wider.
                characters = std::clamp(field->Size(), 1, 24);
                break;
            case TFieldType::ftDateTime:
                characters = 10;
                break;
            case TFieldType::ftInteger:
                characters = 6;
                break;
            default:
                characters = 3;
                break;
            }
        }
        int width = std::max(titleMetrics.horizontalAdvance(shown_[i].title),
                             cellMetrics.averageCharWidth() * characters) +
                    padding;
        titles_->resizeSection(i, width);
    }
}

void TDBGrid::PaintIndicator(QPainter& painter, int firstRow, int lastRow) {
    QStyleOptionHeader option;
    option.initFrom(this);
    option.orientation = Qt::Vertical;
    option.textAlignment = Qt::AlignCenter;
    for (int row = firstRow; row <= lastRow; ++row) {
        option.rect = QRect(0, (row - topRow_) * rowHeight_, IndicatorWidth(), rowHeight_);
        option.text = QString::number(row + 1);
        style()->drawControl(QStyle::CE_Header, &option, &painter, this);
    }
}

// Only the rows on screen are read and drawn: the cells, the selected one in the selection's
// colours, a bad one tinted, and the lines between them.
void TDBGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // Done even for an empty grid, because the viewport is not cleared by Qt.
    painter.fillRect(event->rect(), palette().brush(QPalette::Base));
    const int columns = ColumnCount();
    if (rows_ == 0 || columns == 0)
        return;
    const int firstRow = topRow_;
    const int lastRow = LastRowOnScreen();
    const int indicator = IndicatorWidth();
    if (indicator > 0) {
        PaintIndicator(painter, firstRow, lastRow);
        // Set after the record numbers are painted: from here on, a column scrolled partly to the
        // left cannot paint over them.
        painter.setClipRect(indicator, 0, viewport()->width() - indicator, viewport()->height());
    }

    // The columns on screen, with their fields found once for all their cells.
    struct Place {
        int column;
        int left;
        int width;
        TField* field;
        Qt::Alignment alignment;
    };
    std::vector<Place> places;
    for (int column = 0; column < columns; ++column) {
        const int left = indicator + titles_->sectionViewportPosition(column);
        const int width = titles_->sectionSize(column);
        // Leaves out columns wholly under the record numbers or right of the viewport. With an
        // indicator of 40, a column at 10 that is 30 wide ends at 40 and is skipped; their cells
        // are not even read.
        if (left + width > indicator && left < viewport()->width())
            places.push_back({column, left, width, FieldOf(column), CellAlignment(column)});
    }
    if (places.empty())
        return;

    const int current = Row();
    const bool focused = hasFocus();
    const QPalette::ColorGroup group =
        isEnabled() ? (focused ? QPalette::Active : QPalette::Inactive) : QPalette::Disabled;
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const QRawFont glyphFont = QRawFont::fromFont(font());
    const bool columnLines = options_ & dgColLines;
    const bool rowLines = options_ & dgRowLines;
    for (int row = firstRow; row <= lastRow; ++row) {
        const int top = (row - topRow_) * rowHeight_;
        for (const Place& place : places) {
            // Keeps the last pixel column and row free for the grid lines drawn at the end, so
            // that neither highlight nor tint lies under them.
            QRect cell(place.left, top, place.width - (columnLines ? 1 : 0),
                       rowHeight_ - (rowLines ? 1 : 0));
            // Has to come before the look into faults_, since this reading is what notes a fault.
            // The highlight wins over the tint, so a bad cell that is selected shows its fault
            // through the tool tip.
            const QString text = ReadCell(row, place.column, place.field);
            const bool selected = row == current && place.column == currentColumn_;
            if (selected)
                painter.fillRect(cell, palette().brush(group, QPalette::Highlight));
            else if (faults_.count({row, place.column}))
                painter.fillRect(cell, FaultTint);
            if (!text.isEmpty()) {
                const QRect room = cell.adjusted(margin, 0, -margin, 0);
                painter.setPen(
                    palette().color(group, selected ? QPalette::HighlightedText : QPalette::Text));
                DrawCellText(painter, glyphFont, room, place.alignment, text);
            }
            if (selected && focused) {
                QStyleOptionFocusRect focus;
                focus.initFrom(this);
                focus.rect = cell;
                // Some styles draw the focus frame only when the focus seems to have come by
                // keyboard; the flag makes it show after a click as well.
                focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
                focus.backgroundColor = palette().color(group, QPalette::Highlight);
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
            }
        }
    }
    if (!columnLines && !rowLines)
        return;
    QStyleOptionViewItem option;
    option.initFrom(this);
    const QColor line = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    // Lines as rectangles one pixel wide: filled, not stroked.
    const int right = places.back().left + places.back().width;
    // The lines stop at the last column and the last row drawn instead of running on through empty
    // space. For rows 10 to 12 of height 20 with topRow_ 10, bottom is 60 and the first row's line
    // lies at y = 19.
    const int bottom = (lastRow - topRow_ + 1) * rowHeight_;
    if (rowLines)
        for (int row = firstRow; row <= lastRow; ++row)
            painter.fillRect(
                QRect(indicator, (row - topRow_ + 1) * rowHeight_ - 1, right - indicator, 1), line);
    if (columnLines)
        for (const Place& place : places)
            painter.fillRect(QRect(place.left + place.width - 1, 0, 1, bottom), line);
}
