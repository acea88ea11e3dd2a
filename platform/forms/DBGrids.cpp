#include "platform/forms/DBGrids.h"

#include "platform/data/DataSet.h"
#include "platform/data/Exceptions.h"
#include "platform/data/Fields.h"
#include "platform/forms/Application.h"
#include "platform/forms/Dialogs.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <map>

// Watches the grid's data source and passes its events to the grid.
class TGridLink : public TDataLink {
public:
    explicit TGridLink(TDBGrid* grid) : grid_(grid) {}
    void DataEvent(TDataEvent event) override { grid_->DataChanged(event); }

private:
    TDBGrid* grid_;
};

// The records of the data set as table rows. It asks the data set only for the cells the
// view draws, and counts the records only when the rows change as a whole.
class TGridModel : public QAbstractTableModel {
public:
    explicit TGridModel(TDBGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

    struct Column {
        QString fieldName;
        QString title;
        TAlignment alignment;
        bool readOnly;

        bool operator==(const Column& other) const {
            return fieldName == other.fieldName && title == other.title &&
                   alignment == other.alignment && readOnly == other.readOnly;
        }
    };

    void Reset() {
        beginResetModel();
        rows_ = RecordCount();
        columns_ = CurrentColumns();
        ForgetFaults();
        endResetModel();
    }

    // Brings the rows up to date with the data set. With the same columns, rows added or
    // taken at the end are told as such and the others only redrawn: a reset would make the
    // view lay out every row again, which costs in proportion to the table.
    void Update() {
        if (CurrentColumns() != columns_) {
            Reset();
            return;
        }
        ForgetFaults();
        const int rows = RecordCount();
        if (rows > rows_) {
            beginInsertRows(QModelIndex(), rows_, rows - 1);
            rows_ = rows;
            endInsertRows();
        } else if (rows < rows_) {
            beginRemoveRows(QModelIndex(), rows, rows_ - 1);
            rows_ = rows;
            endRemoveRows();
        }
        if (rows_ > 0 && !columns_.empty())
            Q_EMIT dataChanged(index(0, 0),
                               index(rows_ - 1, static_cast<int>(columns_.size()) - 1));
    }

    int Rows() const { return rows_; }
    const std::vector<Column>& ColumnList() const { return columns_; }

    void RowChanged(int row) {
        for (auto fault = faults_.begin(); fault != faults_.end();)
            fault = fault->first.first == row ? faults_.erase(fault) : std::next(fault);
        if (row >= 0 && row < rows_ && !columns_.empty())
            Q_EMIT dataChanged(index(row, 0), index(row, static_cast<int>(columns_.size()) - 1));
    }

    TField* FieldOf(int column) const {
        TDataSet* dataSet = grid_->DataSet();
        if (!dataSet || column < 0 || column >= static_cast<int>(columns_.size()))
            return nullptr;
        return dataSet->FindField(columns_[column].fieldName);
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : rows_;
    }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        if (role == Qt::TextAlignmentRole) {
            Qt::Alignment horizontal = Qt::AlignLeft;
            switch (columns_[index.column()].alignment) {
            case TAlignment::taCenter:
                horizontal = Qt::AlignHCenter;
                break;
            case TAlignment::taRightJustify:
                horizontal = Qt::AlignRight;
                break;
            case TAlignment::taLeftJustify:
                break;
            }
            return QVariant::fromValue(horizontal | Qt::AlignVCenter);
        }
        if (role == Qt::BackgroundRole || role == Qt::ToolTipRole) {
            const auto fault = faults_.find({index.row(), index.column()});
            if (fault == faults_.end())
                return {};
            if (role == Qt::ToolTipRole)
                return fault->second;
            return QBrush(QColor(255, 200, 200));
        }
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        TDataSet* dataSet = grid_->DataSet();
        TField* field = FieldOf(index.column());
        if (!dataSet || !dataSet->Active() || !field)
            return {};
        try {
            if (role == Qt::EditRole)
                return dataSet->ValueAt(index.row() + 1, field);
            return dataSet->DisplayTextAt(index.row() + 1, field);
        } catch (const std::exception& error) {
            // A value that cannot be read shows as an empty, tinted cell that says why.
            const QString message = MessageOf(error);
            faults_[{index.row(), index.column()}] = message;
            ReportLater(message);
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Vertical)
            return section + 1;
        if (section < 0 || section >= static_cast<int>(columns_.size()))
            return {};
        return columns_[section].title;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (index.isValid() && (grid_->Options() & dgEditing) && !columns_[index.column()].readOnly)
            if (TField* field = FieldOf(index.column()))
                if (!field->ReadOnly() && !field->Calculated())
                    flags |= Qt::ItemIsEditable;
        return flags;
    }

    // An edited cell is written to its record and stored at once.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
            return false;
        bool stored = false;
        TApplication::Dispatch([&] {
            TDataSet* dataSet = grid_->DataSet();
            TField* field = FieldOf(index.column());
            dataSet->SetRecNo(index.row() + 1);
            dataSet->Edit();
            try {
                field->SetValue(value);
                dataSet->Post();
            } catch (...) {
                dataSet->Cancel();
                throw;
            }
            stored = true;
        });
        RowChanged(index.row());
        return stored;
    }

private:
    int RecordCount() const {
        TDataSet* dataSet = grid_->DataSet();
        return dataSet && dataSet->Active() ? dataSet->RecordCount() : 0;
    }

    std::vector<Column> CurrentColumns() const {
        std::vector<Column> columns;
        TDataSet* dataSet = grid_->DataSet();
        if (!grid_->Columns().empty()) {
            for (const auto& column : grid_->Columns())
                columns.push_back({column->FieldName(),
                                   column->TitleCaption().isEmpty() ? column->FieldName()
                                                                    : column->TitleCaption(),
                                   column->Alignment(), column->ReadOnly()});
        } else if (dataSet) {
            // No columns of its own: every field of the data set, in its order.
            for (TField* field : dataSet->Fields())
                columns.push_back(
                    {field->FieldName(), field->FieldName(), TAlignment::taLeftJustify, false});
        }
        return columns;
    }

    static QString MessageOf(const std::exception& error) {
        if (auto* exception = dynamic_cast<const Exception*>(&error))
            return exception->Message();
        return QString::fromUtf8(error.what());
    }

    // Drawing must not show a box; the failure is shown once drawing is over. Each reading of
    // the records reports its first bad cell only: the box's going away repaints the grid,
    // and the other bad cells are marked.
    void ReportLater(const QString& message) const {
        if (reported_)
            return;
        reported_ = true;
        QTimer::singleShot(0, grid_, [message] { ::ShowException(message); });
    }

    // The records were read again: what was bad may be good now, and is told again if not.
    void ForgetFaults() {
        faults_.clear();
        reported_ = false;
    }

    TDBGrid* grid_;
    int rows_ = 0;
    std::vector<Column> columns_;
    // The cells whose values could not be read, by row and column, with the reason.
    mutable std::map<std::pair<int, int>, QString> faults_;
    mutable bool reported_ = false;
};

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(ClientParent(parent)), TControl(this), link_(std::make_unique<TGridLink>(this)) {
    model_ = new TGridModel(this);
    setModel(model_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                CurrentMoved(current, previous);
            });
    SetOptions(dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines |
               dgTabs | dgConfirmDelete | dgCancelOnExit);
    FitRowHeight();
}

TDBGrid::~TDBGrid() {
    // The link goes first, so that no event of the data source reaches a half-destroyed grid.
    link_.reset();
}

TDataSource* TDBGrid::DataSource() const {
    return link_ ? link_->DataSource() : nullptr;
}

TDataSet* TDBGrid::DataSet() const {
    return link_ ? link_->DataSet() : nullptr;
}

void TDBGrid::SetDataSource(TDataSource* source) {
    link_->SetDataSource(source);
    model_->Reset();
    FitColumns();
    TellRowsShown();
    SyncCurrent();
}

void TDBGrid::SetOptions(TGridOptions options) {
    options_ = options;
    horizontalHeader()->setVisible(options & dgTitles);
    verticalHeader()->setVisible(options & dgIndicator);
    horizontalHeader()->setSectionResizeMode((options & dgColumnResize) ? QHeaderView::Interactive
                                                                        : QHeaderView::Fixed);
    setShowGrid(options & (dgColLines | dgRowLines));
    setTabKeyNavigation(options & dgTabs);
    setSelectionBehavior((options & dgRowSelect) ? QAbstractItemView::SelectRows
                                                 : QAbstractItemView::SelectItems);
    setEditTriggers((options & dgEditing)
                        ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed
                        : QAbstractItemView::NoEditTriggers);
}

TColumn* TDBGrid::AddColumn() {
    columns_.push_back(std::make_unique<TColumn>());
    return columns_.back().get();
}

int TDBGrid::SelectedIndex() const {
    QModelIndex current = currentIndex();
    return current.isValid() ? current.column() : 0;
}

void TDBGrid::SetTitleFont(const QFont& font) {
    horizontalHeader()->setFont(font);
}

void TDBGrid::DataChanged(TDataEvent event) {
    TDataSet* dataSet = DataSet();
    switch (event) {
    case TDataEvent::deActiveChange:
    case TDataEvent::deDataSetChange:
        if (dataSet && !dataSet->Active()) {
            // Closed, and most often opened again at once (a record stored, the rows read
            // again): the rows go when the data set is still closed after this event.
            SyncCurrent();
            EmptyWhenClosed();
            break;
        }
        model_->Update();
        FitColumns();
        TellRowsShown();
        SyncCurrent();
        break;
    case TDataEvent::deDataSetScroll:
        SyncCurrent();
        break;
    case TDataEvent::deRecordChange:
    case TDataEvent::deStateChange:
        if (dataSet && dataSet->Active() && dataSet->RecordCount() != model_->Rows()) {
            model_->Update();
            SyncCurrent();
        } else if (dataSet) {
            model_->RowChanged(dataSet->RecNo() - 1);
        }
        break;
    }
}

void TDBGrid::EmptyWhenClosed() {
    viewport()->update();
    if (emptyPending_)
        return;
    emptyPending_ = true;
    QTimer::singleShot(0, this, [this] {
        emptyPending_ = false;
        TDataSet* dataSet = DataSet();
        if (dataSet == nullptr || !dataSet->Active()) {
            model_->Reset();
            SyncCurrent();
        }
    });
}

void TDBGrid::SyncCurrent() {
    TDataSet* dataSet = DataSet();
    int row = dataSet && dataSet->Active() ? dataSet->RecNo() - 1 : -1;
    syncing_ = true;
    if (row >= 0 && row < model_->Rows() && model_->columnCount() > 0) {
        int column = std::max(currentIndex().column(), 0);
        QModelIndex index = model_->index(row, std::min(column, model_->columnCount() - 1));
        if (index != currentIndex())
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    } else {
        selectionModel()->clear();
    }
    syncing_ = false;
}

void TDBGrid::CurrentMoved(const QModelIndex& current, const QModelIndex& previous) {
    if (syncing_ || !current.isValid())
        return;
    TDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active() || dataSet->RecNo() == current.row() + 1)
        return;
    TApplication::Dispatch([&] { dataSet->SetRecNo(current.row() + 1); });
    // A move the data set refused leaves the grid on the record that is still current.
    if (dataSet->RecNo() != current.row() + 1)
        QTimer::singleShot(0, this, [this] { SyncCurrent(); });
}

bool TDBGrid::MoveByTab(bool forward) {
    int rows = model_->Rows();
    int columns = model_->columnCount();
    if (rows == 0 || columns == 0)
        return false;
    QModelIndex current = currentIndex();
    int row = current.isValid() ? current.row() : 0;
    int column = current.isValid() ? current.column() : (forward ? -1 : columns);
    if (forward) {
        if (column + 1 < columns) {
            ++column;
        } else if (row + 1 < rows) {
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
    QModelIndex index = model_->index(row, column);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
    return true;
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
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
        bool forward = key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
        // Tab moves from cell to cell; past the last cell, and with Ctrl, it leaves the grid.
        if ((modifiers & Qt::ControlModifier) || !(options_ & dgTabs) || !MoveByTab(forward))
            QWidget::focusNextPrevChild(forward);
        event->accept();
        return;
    }
    if (!(options_ & dgEditing)) {
        // Nothing is typed into a cell or inserted; letters do not search the rows either.
        if (key == Qt::Key_Insert) {
            event->accept();
            return;
        }
        const QString text = event->text();
        if (!text.isEmpty() && text.at(0).isPrint() &&
            !(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

bool TDBGrid::focusNextPrevChild(bool next) {
    if (options_ & dgTabs) {
        QKeyEvent event(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab,
                        next ? Qt::NoModifier : Qt::ShiftModifier);
        keyPressEvent(&event);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void TDBGrid::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitRowHeight();
}

void TDBGrid::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    TellRowsShown();
}

void TDBGrid::TellRowsShown() {
    TDataSet* dataSet = DataSet();
    if (dataSet == nullptr)
        return;
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    // The rows fully shown, the one cut at the bottom, and one for the move that follows.
    dataSet->SetRowsShown(viewport()->height() / rowHeight + 2);
}

void TDBGrid::FitRowHeight() {
    int height = fontMetrics().height() + ScalePixels(5);
    verticalHeader()->setMinimumSectionSize(height);
    verticalHeader()->setDefaultSectionSize(height);
}

// Each column as wide as its title or its field's declared width, whichever is wider; the
// user's own widths are kept until the columns change.
void TDBGrid::FitColumns() {
    const auto& columns = model_->ColumnList();
    if (static_cast<int>(columns.size()) == fittedColumns_ || !DataSet())
        return;
    fittedColumns_ = static_cast<int>(columns.size());
    QFontMetrics titleMetrics(horizontalHeader()->font());
    QFontMetrics cellMetrics(font());
    int padding = ScalePixels(12);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        int characters = 4;
        if (TField* field = model_->FieldOf(i)) {
            switch (field->DataType()) {
            case TFieldType::ftString:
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
        int width = std::max(titleMetrics.horizontalAdvance(columns[i].title),
                             cellMetrics.averageCharWidth() * characters) +
                    padding;
        setColumnWidth(i, width);
    }
}
