// The data-aware grid over a real data set with rows held by a small store of the test's
// own: the grid's shape, the grid following the data set, the data set following the
// user's moves in the grid, no editing, scrolling, resizing columns, a cell that cannot be
// read, and drawing that reads only the rows on screen.
#include "platform/data/DataSet.h"
#include "platform/data/Fields.h"
#include "platform/data/RecordStore.h"
#include "platform/forms/DBGrids.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "tests/support/GuiTest.h"

#include <QAccessible>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolTip>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// Rows FIO, S1, Birthday made up from the row number; remembers which rows were read.
class CountingStore : public TRecordStore {
public:
    CountingStore(int rows, std::set<int>* read, int badRow, std::map<int, QString>* names)
        : rows_(rows), read_(read), badRow_(badRow), names_(names) {
        columns_ = {{"FIO", TFieldType::ftString, 20, "VARCHAR(20)", "Employer"},
                    {"S1", TFieldType::ftInteger, 0, "INTEGER", "Employer"},
                    {"Birthday", TFieldType::ftDateTime, 0, "DATE", "Employer"}};
    }
    const std::vector<TColumnInfo>& Columns() const override { return columns_; }
    int RowCount() const override { return rows_; }
    QVariant Value(int row, int column) const override {
        read_->insert(row);
        switch (column) {
        case 0:
            if (names_ && names_->count(row))
                return names_->at(row);
            return QString("Фамилия%1 А.Б.").arg(row + 1);
        case 1:
            // A score stored as text, which no integer field can read.
            return row == badRow_ ? QVariant(QString("много")) : QVariant(qlonglong(row % 20));
        default:
            return QString("1980-03-%1").arg(row % 28 + 1, 2, 10, QChar('0'));
        }
    }
    // Live when it keeps the names written, which only FIO takes.
    bool Live() const override { return names_ != nullptr; }
    QString Table() const override { return "Employer"; }
    QVariant Key(int row) const override { return row + 1; }
    int InsertRow(const QStringList&, const QVariantList&, QVariant*) override {
        throw std::logic_error("read-only");
    }
    void UpdateRow(int row, const QStringList& columns, const QVariantList& values) override {
        if (!names_ || columns != QStringList({"FIO"}))
            throw std::logic_error("read-only");
        (*names_)[row] = values[0].toString();
    }
    void DeleteRow(int) override { throw std::logic_error("read-only"); }

private:
    int rows_;
    std::set<int>* read_;
    int badRow_;
    std::map<int, QString>* names_;
    std::vector<TColumnInfo> columns_;
};

class CountingDataSet : public TDataSet {
public:
    explicit CountingDataSet(QObject* owner) : TDataSet(owner) { SetName("Query1"); }
    int rows = 5;
    int badRow = -1;
    bool live = false;
    std::set<int> read;
    std::map<int, QString> names;

protected:
    std::unique_ptr<TRecordStore> OpenStore() override {
        return std::make_unique<CountingStore>(rows, &read, badRow, live ? &names : nullptr);
    }
};

// The program's kind of results window: the grid over Query1, an edit after it in the tab
// order.
// What a test waits for after showing its form: the window drawn, or also active where the
// test types into it.
enum class Wait { Exposed, Active };

class GridForm : public TForm {
public:
    explicit GridForm(int rows, TGridOptions options = dgTitles | dgColumnResize | dgColLines |
                                                       dgRowLines | dgTabs)
        : TForm(nullptr) {
        SetClientSize(601, 377);
        SetFont("MS Sans Serif", 13);
        Query = new CountingDataSet(this);
        Query->rows = rows;
        auto* fio = new TStringField(this);
        fio->SetFieldName("FIO");
        fio->SetSize(20);
        fio->SetDataSet(Query);
        auto* s1 = new TIntegerField(this);
        s1->SetFieldName("S1");
        s1->SetDataSet(Query);
        auto* birthday = new TDateTimeField(this);
        birthday->SetFieldName("Birthday");
        birthday->SetDisplayFormat("dd.mm.yyyy");
        birthday->SetDataSet(Query);
        Source = new TDataSource(this);
        Source->SetDataSet(Query);
        Query->AfterScroll = [this](TDataSet*) { scrolls++; };

        Grid = new TDBGrid(this);
        Grid->SetBounds(24, 56, 545, 169);
        Grid->SetTabOrder(0);
        Grid->SetOptions(options);
        const char* columns[][2] = {
            {"FIO", "Фамилия"}, {"S1", "MD"}, {"Birthday", "Дата рождения"}};
        for (auto& shown : columns) {
            TColumn* column = Grid->AddColumn();
            column->SetFieldName(shown[0]);
            column->SetTitleCaption(QString::fromUtf8(shown[1]));
            column->SetReadOnly(true);
        }
        Grid->Columns()[1]->SetAlignment(TAlignment::taCenter);
        Grid->SetDataSource(Source);
        Grid->OnKeyDown = [this](TObject*, int& key, Qt::KeyboardModifiers) {
            keys.push_back(key);
            if (swallowKeys)
                key = 0;
        };
        After = new TEdit(this);
        After->SetBounds(24, 240, 100, 24);
        After->SetTabOrder(1);
    }

    // Opens Query and shows the form; false when the window never came up as waited for.
    bool OpenAndShow(Wait wait) {
        Query->Open();
        Show();
        return wait == Wait::Active ? QTest::qWaitForWindowActive(this)
                                    : QTest::qWaitForWindowExposed(this);
    }

    CountingDataSet* Query;
    TDataSource* Source;
    TDBGrid* Grid;
    TEdit* After;
    int scrolls = 0;
    std::vector<int> keys;
    bool swallowKeys = false;
};

QStringList Row(TDBGrid* grid, int row) {
    QStringList cells;
    for (int column = 0; column < grid->ColumnCount(); ++column)
        cells << grid->CellText(row, column);
    return cells;
}

struct Cell {
    int row, column;
    bool operator==(const Cell& other) const { return row == other.row && column == other.column; }
};

std::ostream& operator<<(std::ostream& out, const Cell& cell) {
    return out << "(" << cell.row << ", " << cell.column << ")";
}

Cell Current(TDBGrid* grid) {
    return {grid->Row(), grid->SelectedIndex()};
}

// The share of a rectangle of a picture that is about the colour given (the focus frame
// shades the selected cell a little).
double ShareOf(const QImage& image, const QRect& rect, const QColor& colour) {
    int near = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            near += std::abs(pixel.red() - colour.red()) +
                        std::abs(pixel.green() - colour.green()) +
                        std::abs(pixel.blue() - colour.blue()) <
                    40;
        }
    return rect.isEmpty() ? 0 : double(near) / (rect.width() * rect.height());
}

// The grid's cells as the screen shows them.
QImage Picture(TDBGrid* grid) {
    return grid->viewport()->grab().toImage();
}

void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A press, a move with the button held, and a release, on whatever the grid shows there.
void Drag(TDBGrid* grid, const QPoint& from, const QPoint& to) {
    QWidget* target = grid->childAt(from);
    ASSERT_NE(target, nullptr);
    const QPoint start = target->mapFrom(grid, from), end = target->mapFrom(grid, to);
    SendMouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton);
    SendMouse(target, QEvent::MouseMove, end, Qt::LeftButton);
    SendMouse(target, QEvent::MouseButtonRelease, end, Qt::NoButton);
}

} // namespace

TEST(Grid, ShowsTheRecordsUnderTheColumnTitlesWithoutEditing) {
    GridForm form(5);
    ASSERT_TRUE(form.OpenAndShow(Wait::Exposed));
    TDBGrid* grid = form.Grid;
    ASSERT_EQ(grid->RowCount(), 5);
    ASSERT_EQ(grid->ColumnCount(), 3);
    QStringList titles;
    for (int column = 0; column < 3; ++column)
        titles << grid->Title(column);
    EXPECT_EQ(titles, QStringList({"Фамилия", "MD", "Дата рождения"}));
    EXPECT_EQ(Row(grid, 2), QStringList({"Фамилия3 А.Б.", "2", "03.03.1980"}));
    EXPECT_EQ(grid->CellAlignment(1), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(grid->CellAlignment(0), Qt::AlignLeft | Qt::AlignVCenter);

    // The titles above the cells, each over its column; no record indicator before them.
    for (int column = 0; column < 3; ++column) {
        const QRect title = grid->TitleRect(column);
        const QRect cell = grid->CellRect(0, column);
        ASSERT_TRUE(title.isValid() && cell.isValid()) << column;
        EXPECT_EQ(title.left(), grid->viewport()->mapTo(grid, cell.topLeft()).x()) << column;
        EXPECT_LT(title.bottom(), grid->viewport()->geometry().top()) << column;
    }
    EXPECT_EQ(grid->CellRect(0, 0).left(), 0) << "no indicator column";

    form.Query->Close();
    QApplication::processEvents();
    EXPECT_EQ(grid->RowCount(), 0) << "a data set left closed empties the grid";
    EXPECT_EQ(grid->Row(), -1);
    form.Query->Open();
    EXPECT_EQ(grid->RowCount(), 5);
    EXPECT_EQ(Current(grid), (Cell{0, 0}));
}

// What the screen shows: the selected cell alone in the selection's colour, the lines
// between columns and rows as the options ask, the record numbers with dgIndicator.
TEST(Grid, DrawsTheSelectedCellAndTheLinesItsOptionsAsk) {
    struct Case {
        const char* what;
        TGridOptions options;
        bool columnLines, rowLines;
    };
    const Case cases[] = {
        {"both lines", dgTitles | dgColLines | dgRowLines, true, true},
        {"column lines", dgTitles | dgColLines, true, false},
        {"row lines", dgTitles | dgRowLines, false, true},
        {"no lines", dgTitles, false, false},
        {"indicator", dgTitles | dgColLines | dgRowLines | dgIndicator, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GridForm form(5, c.options);
        ASSERT_TRUE(form.OpenAndShow(Wait::Active));
        TDBGrid* grid = form.Grid;
        grid->SetFocus();
        grid->SelectCell(1, 1);
        const QImage picture = Picture(grid);
        const QPalette palette = grid->palette();
        const QRect selected = grid->CellRect(1, 1);
        EXPECT_GT(ShareOf(picture, selected, palette.color(QPalette::Highlight)), 0.6);
        for (const Cell& other : {Cell{1, 0}, Cell{1, 2}, Cell{0, 1}, Cell{2, 1}})
            EXPECT_GT(ShareOf(picture, grid->CellRect(other.row, other.column),
                              palette.color(QPalette::Base)),
                      0.6)
                << other;
        const QRect plain = grid->CellRect(3, 1);
        const QRgb base = palette.color(QPalette::Base).rgb();
        EXPECT_EQ(picture.pixel(plain.right(), plain.center().y()) != base, c.columnLines);
        EXPECT_EQ(picture.pixel(plain.center().x(), plain.bottom()) != base, c.rowLines);
        // The record numbers stand before the first column.
        const bool indicator = c.options & dgIndicator;
        EXPECT_EQ(grid->CellRect(0, 0).left() > 0, indicator);
        EXPECT_EQ(ShareOf(picture, QRect(0, 0, 3, grid->RowHeight()), base) < 0.5, indicator);
    }
}

// Reading the rows again (a record stored, Close and Open) keeps what the user made of the
// grid: the widths of the columns, and the grid stays usable on the rows as they are now.
TEST(Grid, RowsReadAgainKeepTheColumnWidths) {
    struct Case {
        int before, after;
    };
    const Case cases[] = {{5, 6}, {5, 5}, {5, 2}, {5, 0}, {0, 3}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.before) + " to " + std::to_string(c.after);
        SCOPED_TRACE(what);
        GridForm form(c.before);
        ASSERT_TRUE(form.OpenAndShow(Wait::Exposed));
        TDBGrid* grid = form.Grid;
        const QRect title = grid->TitleRect(0);
        const int width = grid->ColumnWidth(0);
        Drag(grid, QPoint(title.right(), title.center().y()),
             QPoint(title.right() + 25, title.center().y()));
        ASSERT_EQ(grid->ColumnWidth(0), width + 25);
        form.Query->rows = c.after;
        form.Query->Close();
        form.Query->Open();
        QApplication::processEvents();
        EXPECT_EQ(grid->ColumnWidth(0), width + 25);
        EXPECT_EQ(grid->RowCount(), c.after);
        if (c.after > 0) {
            EXPECT_EQ(Current(grid), (Cell{0, 0}));
            EXPECT_EQ(grid->CellText(c.after - 1, 0), QString("Фамилия%1 А.Б.").arg(c.after));
            EXPECT_TRUE(grid->CellRect(c.after - 1, 0).isValid()) << "the last row is on screen";
        }
        EXPECT_FALSE(grid->CellRect(c.after, 0).isValid()) << "no row below the last";
    }
}

// A title's right edge dragged makes its column wider, with dgColumnResize only; columns
// come fitted to their titles.
TEST(Grid, ColumnsFitTheirTitlesAndResizeByTheirTitlesEdge) {
    for (const bool resizable : {true, false}) {
        SCOPED_TRACE(resizable ? "dgColumnResize" : "fixed columns");
        GridForm form(5, dgTitles | dgColLines | dgRowLines | (resizable ? dgColumnResize : 0));
        ASSERT_TRUE(form.OpenAndShow(Wait::Exposed));
        TDBGrid* grid = form.Grid;
        for (int column = 0; column < grid->ColumnCount(); ++column)
            EXPECT_GT(grid->TitleRect(column).width(),
                      QFontMetrics(grid->font()).horizontalAdvance(grid->Title(column)))
                << column;
        const int width = grid->ColumnWidth(1);
        const QRect title = grid->TitleRect(1);
        const QRect nextCell = grid->CellRect(0, 2);
        Drag(grid, QPoint(title.right(), title.center().y()),
             QPoint(title.right() + 40, title.center().y()));
        EXPECT_EQ(grid->ColumnWidth(1), resizable ? width + 40 : width);
        EXPECT_EQ(grid->CellRect(0, 2).left(), nextCell.left() + (resizable ? 40 : 0))
            << "the cells follow their titles";
    }
}

TEST(Grid, FollowsTheDataSetsMovesAndKeepsItsColumn) {
    GridForm form(5);
    ASSERT_TRUE(form.OpenAndShow(Wait::Exposed));
    form.Grid->SelectCell(0, 2);
    form.Query->SetRecNo(4);
    EXPECT_EQ(Current(form.Grid), (Cell{3, 2}));
    form.Query->First();
    EXPECT_EQ(Current(form.Grid), (Cell{0, 2}));
    form.Query->Last();
    EXPECT_EQ(Current(form.Grid), (Cell{4, 2}));
    EXPECT_EQ(form.Grid->SelectedIndex(), 2);
}

// The user's moves in the grid move the data set, each with its AfterScroll.
TEST(Grid, TheDataSetFollowsTheUsersMoves) {
    GridForm form(5);
    ASSERT_TRUE(form.OpenAndShow(Wait::Active));
    form.Grid->SetFocus();
    ASSERT_TRUE(form.Grid->hasFocus());
    form.scrolls = 0;

    struct Step {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Cell cell;
        int recNo;
    };
    const Step steps[] = {
        {"Down", Qt::Key_Down, Qt::NoModifier, {1, 0}, 2},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, {1, 1}, 2},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, {1, 2}, 2},
        {"Tab past the row's last cell", Qt::Key_Tab, Qt::NoModifier, {2, 0}, 3},
        {"Shift+Tab back over the row's start", Qt::Key_Backtab, Qt::ShiftModifier, {1, 2}, 2},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, {4, 2}, 5},
        {"Down below the last row", Qt::Key_Down, Qt::NoModifier, {4, 2}, 5},
        {"Up", Qt::Key_Up, Qt::NoModifier, {3, 2}, 4},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier, {0, 2}, 1},
    };
    std::vector<int> expectedKeys;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        GuiTest::PressKeyOnFocus(step.key, step.modifiers);
        expectedKeys.push_back(step.key);
        EXPECT_EQ(Current(form.Grid), step.cell);
        EXPECT_EQ(form.Query->RecNo(), step.recNo);
        EXPECT_TRUE(form.Grid->hasFocus());
    }
    // Rows moved: 1->2, 2->3, 3->2, 2->5, 5->4, 4->1.
    EXPECT_EQ(form.scrolls, 6);
    // OnKeyDown saw every key first (the Shift and Ctrl presses among them, as typed).
    std::vector<int> keys;
    for (int key : form.keys)
        if (key != Qt::Key_Shift && key != Qt::Key_Control)
            keys.push_back(key);
    EXPECT_EQ(keys, expectedKeys);
    EXPECT_EQ(form.Query->RecordCount(), 5) << "no record was added";

    // A click on a cell.
    QRect cell = form.Grid->CellRect(2, 1);
    QTest::mouseClick(form.Grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(Current(form.Grid), (Cell{2, 1}));
    EXPECT_EQ(form.Query->RecNo(), 3);
    EXPECT_EQ(form.scrolls, 7);
}

// The keys of a long table, each with the cell it leads to; the current cell always on
// screen. A page is the rows the grid shows whole.
TEST(Grid, KeysMoveThroughALongTableAndKeepTheCurrentCellOnScreen) {
    GridForm form(1000);
    ASSERT_TRUE(form.OpenAndShow(Wait::Active));
    TDBGrid* grid = form.Grid;
    grid->SetFocus();
    int page = 0;
    while (grid->CellRect(page, 0).height() == grid->RowHeight())
        ++page;
    ASSERT_GT(page, 2);
    struct Step {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Cell cell;
    };
    const Step steps[] = {
        {"Page Down", Qt::Key_PageDown, Qt::NoModifier, {page, 0}},
        {"Page Down", Qt::Key_PageDown, Qt::NoModifier, {2 * page, 0}},
        {"Right", Qt::Key_Right, Qt::NoModifier, {2 * page, 1}},
        {"End", Qt::Key_End, Qt::NoModifier, {2 * page, 2}},
        {"Right at the last column", Qt::Key_Right, Qt::NoModifier, {2 * page, 2}},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier, {page, 2}},
        {"Home", Qt::Key_Home, Qt::NoModifier, {page, 0}},
        {"Left at the first column", Qt::Key_Left, Qt::NoModifier, {page, 0}},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, {999, 2}},
        {"Page Down at the end", Qt::Key_PageDown, Qt::NoModifier, {999, 2}},
        {"Up", Qt::Key_Up, Qt::NoModifier, {998, 2}},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, {0, 0}},
        {"Page Up at the start", Qt::Key_PageUp, Qt::NoModifier, {0, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        GuiTest::PressKeyOnFocus(step.key, step.modifiers);
        EXPECT_EQ(Current(grid), step.cell);
        EXPECT_EQ(form.Query->RecNo(), step.cell.row + 1);
        const QRect cell = grid->CellRect(step.cell.row, step.cell.column);
        EXPECT_EQ(cell.height(), grid->RowHeight()) << "the current row shows whole";
        EXPECT_TRUE(grid->viewport()->rect().contains(cell));
    }
    EXPECT_EQ(form.Query->RecordCount(), 1000);
}

// The scroll bar and the wheel move what is shown, not the current record; a click then
// selects the record under the mouse. Only the rows shown are read.
TEST(Grid, ScrollBarAndWheelShowOtherRowsAndAClickSelectsOne) {
    GridForm form(100000);
    ASSERT_TRUE(form.OpenAndShow(Wait::Active));
    TDBGrid* grid = form.Grid;
    grid->SetFocus();
    form.scrolls = 0;
    form.Query->read.clear();
    QScrollBar* bar = grid->verticalScrollBar();
    bar->setSliderDown(true); // as a drag of the slider
    bar->setSliderPosition(50000);
    bar->setSliderDown(false);
    EXPECT_EQ(grid->TopRow(), 50000);
    grid->grab();
    ASSERT_FALSE(form.Query->read.empty());
    EXPECT_GE(*form.Query->read.begin(), 50000);
    EXPECT_LT(*form.Query->read.rbegin(), 50000 + 40);
    EXPECT_EQ(form.Query->RecNo(), 1);
    EXPECT_EQ(form.scrolls, 0);

    QWheelEvent down(QPointF(20, 20), grid->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid->viewport(), &down);
    EXPECT_EQ(grid->TopRow(), 50000 + QApplication::wheelScrollLines());
    EXPECT_EQ(form.Query->RecNo(), 1);

    const int row = grid->TopRow() + 2;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->CellRect(row, 1).center());
    EXPECT_EQ(Current(grid), (Cell{row, 1}));
    EXPECT_EQ(form.Query->RecNo(), row + 1);
    EXPECT_EQ(form.scrolls, 1);
    EXPECT_EQ(grid->TopRow(), row - 2) << "a click on a row shown scrolls nothing";
    EXPECT_GT(form.Query->RowsShown(), 2) << "the data set knows how many rows a jump reads";
}

// Columns wider than the grid scroll sideways, titles with their cells, to the cell that
// the keys reach.
TEST(Grid, ScrollsSidewaysToTheCurrentCell) {
    GridForm form(5);
    ASSERT_TRUE(form.OpenAndShow(Wait::Active));
    TDBGrid* grid = form.Grid;
    grid->SetFocus();
    const QRect title = grid->TitleRect(0);
    Drag(grid, QPoint(title.right(), title.center().y()),
         QPoint(title.right() + grid->viewport()->width(), title.center().y()));
    ASSERT_GT(grid->ColumnWidth(0), grid->viewport()->width());
    GuiTest::PressKeyOnFocus(Qt::Key_End);
    EXPECT_EQ(Current(grid), (Cell{0, 2}));
    const QRect cell = grid->CellRect(0, 2);
    ASSERT_TRUE(cell.isValid());
    EXPECT_TRUE(grid->viewport()->rect().contains(cell));
    EXPECT_EQ(grid->TitleRect(2).left(), grid->viewport()->mapTo(grid, cell.topLeft()).x());
    EXPECT_GT(grid->horizontalScrollBar()->value(), 0);
    GuiTest::PressKeyOnFocus(Qt::Key_Home);
    EXPECT_EQ(grid->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(grid->CellRect(0, 0).left(), 0);
}

TEST(Grid, TabFromTheLastCellLeavesTheGridAndTypingChangesNothing) {
    GridForm form(2);
    ASSERT_TRUE(form.OpenAndShow(Wait::Active));
    form.Grid->SetFocus();
    form.Query->Last();
    form.Grid->SelectCell(1, 2);

    QStringList before = Row(form.Grid, 1);
    GuiTest::PressKeyOnFocus(Qt::Key_X);
    GuiTest::PressKeyOnFocus(Qt::Key_Insert);
    GuiTest::PressKeyOnFocus(Qt::Key_F2);
    for (QLineEdit* editor : form.Grid->findChildren<QLineEdit*>())
        EXPECT_FALSE(editor->isVisible()) << "no cell editor opened";
    EXPECT_EQ(Row(form.Grid, 1), before);
    EXPECT_EQ(form.Query->RecordCount(), 2);
    EXPECT_EQ(form.Grid->RowCount(), 2);

    GuiTest::PressKeyOnFocus(Qt::Key_Tab);
    EXPECT_TRUE(form.After->hasFocus());
    EXPECT_EQ(form.Query->RecNo(), 2);

    // And back: Shift+Tab from the first cell leaves it the other way.
    GuiTest::PressKeyOnFocus(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(form.Grid->hasFocus());
    form.Grid->SelectCell(0, 0);
    GuiTest::PressKeyOnFocus(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(form.Grid->hasFocus());
    EXPECT_EQ(form.Query->RecNo(), 1);
}

// An empty or closed data set: nothing to draw, select or move to; Tab leaves at once.
TEST(Grid, AnEmptyOrClosedDataSetShowsNoRows) {
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "empty" : "closed");
        GridForm form(open ? 0 : 5);
        if (open)
            form.Query->Open();
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        TDBGrid* grid = form.Grid;
        grid->SetFocus();
        EXPECT_EQ(grid->RowCount(), 0);
        EXPECT_EQ(grid->Row(), -1);
        EXPECT_FALSE(grid->CellRect(0, 0).isValid());
        EXPECT_TRUE(grid->TitleRect(0).isValid()) << "the titles still show";
        for (Qt::Key key : {Qt::Key_Down, Qt::Key_End, Qt::Key_PageDown, Qt::Key_Right})
            GuiTest::PressKeyOnFocus(key);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        EXPECT_EQ(grid->Row(), -1);
        EXPECT_EQ(form.scrolls, 0);
        const QImage picture = Picture(grid);
        EXPECT_EQ(ShareOf(picture, picture.rect(), grid->palette().color(QPalette::Base)), 1.0);
        GuiTest::PressKeyOnFocus(Qt::Key_Tab);
        EXPECT_TRUE(form.After->hasFocus());
    }
}

TEST(Grid, AKeySwallowedByOnKeyDownDoesNotMove) {
    GridForm form(5);
    ASSERT_TRUE(form.OpenAndShow(Wait::Active));
    form.Grid->SetFocus();
    form.swallowKeys = true;
    GuiTest::PressKeyOnFocus(Qt::Key_Down);
    GuiTest::PressKeyOnFocus(Qt::Key_Tab);
    EXPECT_EQ(form.keys, std::vector<int>({Qt::Key_Down, Qt::Key_Tab}));
    EXPECT_EQ(Current(form.Grid), (Cell{0, 0}));
    EXPECT_EQ(form.Query->RecNo(), 1);
    EXPECT_TRUE(form.Grid->hasFocus());
}

// With dgEditing a writable cell takes typing: F2 or a double click edits its text, a key
// typed replaces it, Enter or a move stores it in the record, Esc forgets it. Read-only
// columns take nothing.
TEST(Grid, WithEditingACellIsTypedIntoAndStored) {
    GridForm form(5, dgEditing | dgTitles | dgColLines | dgRowLines | dgTabs);
    form.Grid->Columns()[1]->SetReadOnly(true);
    form.Grid->Columns()[0]->SetReadOnly(false);
    form.Query->live = true;
    ASSERT_TRUE(form.OpenAndShow(Wait::Active));
    TDBGrid* grid = form.Grid;
    grid->SetFocus();
    const auto editor = [&] {
        for (QLineEdit* edit : grid->findChildren<QLineEdit*>())
            if (edit->isVisible())
                return edit;
        return static_cast<QLineEdit*>(nullptr);
    };

    GuiTest::PressKeyOnFocus(Qt::Key_F2);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "Фамилия1 А.Б.");
    EXPECT_TRUE(editor()->hasFocus());
    QTest::keyClicks(editor(), "Petrov");
    GuiTest::PressKeyOnFocus(Qt::Key_Escape);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_TRUE(form.Query->names.empty()) << "Esc stores nothing";

    QTest::keyClick(grid, 'S');
    ASSERT_NE(editor(), nullptr);
    QTest::keyClicks(QApplication::focusWidget(), "idorov");
    EXPECT_EQ(editor()->text(), "Sidorov");
    GuiTest::PressKeyOnFocus(Qt::Key_Return);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(form.Query->names, (std::map<int, QString>{{0, "Sidorov"}}));
    EXPECT_EQ(grid->CellText(0, 0), "Sidorov");

    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                       grid->CellRect(2, 0).center());
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(form.Query->RecNo(), 3);
    editor()->setText("Орлов");
    GuiTest::PressKeyOnFocus(Qt::Key_Down);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(form.Query->RecNo(), 4);
    EXPECT_EQ(form.Query->names.at(2), "Орлов") << "a move stores the text first";

    grid->SelectCell(0, 1);
    GuiTest::PressKeyOnFocus(Qt::Key_F2);
    QTest::keyClicks(grid, "7");
    EXPECT_EQ(editor(), nullptr) << "a read-only column takes no typing";
    EXPECT_EQ(form.Query->names.size(), 2u);
    EXPECT_EQ(MessageBoxes::TakeShown().size(), 0u);
}

// A value that cannot be read: its cell shows empty and tinted, the reason is its tool tip,
// and one box says it once per reading of the records.
TEST(Grid, ACellThatCannotBeReadIsTintedAndSaysWhy) {
    GridForm form(5);
    form.Query->badRow = 2;
    ASSERT_TRUE(form.OpenAndShow(Wait::Exposed));
    TDBGrid* grid = form.Grid;
    for (int i = 0; i < 3; ++i) {
        grid->viewport()->repaint();
        QApplication::processEvents();
    }
    const std::vector<TShownBox> boxes = MessageBoxes::TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, TBoxKind::Error);
    EXPECT_TRUE(boxes[0].text.contains("S1")) << boxes[0].text.toStdString();
    EXPECT_EQ(grid->CellText(2, 1), "");
    EXPECT_EQ(grid->CellFault(2, 1), boxes[0].text);
    EXPECT_EQ(grid->CellFault(2, 0), "");
    EXPECT_EQ(grid->CellText(2, 0), "Фамилия3 А.Б.");
    const QImage picture = Picture(grid);
    EXPECT_GT(ShareOf(picture, grid->CellRect(2, 1), QColor(255, 200, 200)), 0.6);
    EXPECT_GT(ShareOf(picture, grid->CellRect(3, 1), grid->palette().color(QPalette::Base)), 0.6);

    QHelpEvent help(QEvent::ToolTip, grid->CellRect(2, 1).center(),
                    grid->viewport()->mapToGlobal(grid->CellRect(2, 1).center()));
    QApplication::sendEvent(grid->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), boxes[0].text);
    QToolTip::hideText();

    // Read again, it is told again.
    form.Query->Close();
    form.Query->Open();
    grid->viewport()->repaint();
    QApplication::processEvents();
    EXPECT_EQ(MessageBoxes::TakeShown().size(), 1u);
}

// A screen reader finds a table of the records: each cell with its text and place, the
// current one selected and focused, the columns described by their titles; and the table's
// value is the current cell with its column's title, as it follows the moves by keys and by
// the data set alike.
TEST(Grid, AScreenReaderReadsTheCells) {
    GridForm form(5);
    ASSERT_TRUE(form.OpenAndShow(Wait::Active));
    TDBGrid* grid = form.Grid;
    grid->SetFocus();
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::Table);
    QAccessibleTableInterface* table = reader->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->columnDescription(1), "MD");
    EXPECT_EQ(reader->childCount(), 15);

    QAccessibleInterface* cell = table->cellAt(2, 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    EXPECT_EQ(cell->text(QAccessible::Name), "2");
    EXPECT_EQ(cell->rect(), QRect(grid->viewport()->mapToGlobal(grid->CellRect(2, 1).topLeft()),
                                  grid->CellRect(2, 1).size()));
    EXPECT_EQ(reader->indexOfChild(cell), 2 * 3 + 1);
    EXPECT_EQ(reader->child(2 * 3 + 1), cell);
    EXPECT_EQ(reader->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
    EXPECT_EQ(table->cellAt(5, 0), nullptr);
    EXPECT_FALSE(cell->state().selected);

    EXPECT_EQ(reader->text(QAccessible::Value), "Фамилия: Фамилия1 А.Б.");
    EXPECT_EQ(reader->focusChild(), table->cellAt(0, 0));
    GuiTest::PressKeyOnFocus(Qt::Key_Down);
    EXPECT_EQ(reader->text(QAccessible::Value), "Фамилия: Фамилия2 А.Б.");
    GuiTest::PressKeyOnFocus(Qt::Key_Right);
    EXPECT_EQ(reader->text(QAccessible::Value), "MD: 1");
    grid->SelectCell(2, 1);
    EXPECT_TRUE(cell->state().selected);
    EXPECT_TRUE(cell->state().focused);
    EXPECT_EQ(table->selectedCells(), QList<QAccessibleInterface*>({cell}));
    form.Query->Last();
    EXPECT_EQ(reader->text(QAccessible::Value), "MD: 4");
    EXPECT_FALSE(cell->state().selected);

    form.Query->Close();
    QApplication::processEvents();
    EXPECT_EQ(reader->text(QAccessible::Value), "");
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(cell->isValid()) << "a cell of rows gone says so";
}

// Rows as high as the font and columns as wide as their titles, at 96 and at 120 DPI.
TEST(Grid, FitsItsFontAtEveryScale) {
    for (const double factor : {0.8, 1.0}) {
        SCOPED_TRACE(factor);
        SetScaleFactor(factor);
        const auto restore = qScopeGuard([] { SetScaleFactor(0); });
        GridForm form(5);
        ASSERT_TRUE(form.OpenAndShow(Wait::Exposed));
        TDBGrid* grid = form.Grid;
        const QFontMetrics metrics(grid->font());
        EXPECT_GE(grid->RowHeight(), metrics.height() + 2);
        EXPECT_LE(grid->RowHeight(), metrics.height() + 8);
        for (int column = 0; column < grid->ColumnCount(); ++column) {
            EXPECT_GE(grid->ColumnWidth(column),
                      metrics.horizontalAdvance(grid->Title(column)) + ScalePixels(12))
                << column;
            EXPECT_GE(grid->ColumnWidth(column),
                      metrics.horizontalAdvance(grid->CellText(0, column)))
                << column;
        }
        EXPECT_GE(grid->TitleRect(0).height(), QFontMetrics(grid->font()).height());
    }
}

// A big table: drawing and moving read only the rows that come on screen.
TEST(Grid, DrawingReadsOnlyTheVisibleRows) {
    GridForm form(100000);
    ASSERT_TRUE(form.OpenAndShow(Wait::Exposed));
    form.Grid->SetFocus();
    form.Query->read.clear();
    form.Grid->grab();
    size_t onScreen = form.Query->read.size();
    EXPECT_GT(onScreen, 0u);
    EXPECT_LT(onScreen, 40u);
    EXPECT_LT(*form.Query->read.rbegin(), 40);

    form.Query->read.clear();
    GuiTest::PressKeyOnFocus(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(form.Query->RecNo(), 100000);
    form.Grid->grab();
    EXPECT_LT(form.Query->read.size(), 40u);
    EXPECT_GE(*form.Query->read.begin(), 100000 - 40);
}
