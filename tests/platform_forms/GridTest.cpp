// The data-aware grid over a real data set with rows held by a small store of the test's
// own: the grid's shape, the grid following the data set, the data set following the
// user's moves in the grid, no editing, and drawing that reads only the rows on screen.
#include "platform/data/DataSet.h"
#include "platform/data/Fields.h"
#include "platform/data/RecordStore.h"
#include "platform/forms/DBGrids.h"
#include "platform/forms/Forms.h"
#include "tests/support/GuiTest.h"

#include <QHeaderView>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <set>

namespace {

// Rows FIO, S1, Birthday made up from the row number; remembers which rows were read.
class CountingStore : public TRecordStore {
public:
    CountingStore(int rows, std::set<int>* read) : rows_(rows), read_(read) {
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
            return QString("Фамилия%1 А.Б.").arg(row + 1);
        case 1:
            return qlonglong(row % 20);
        default:
            return QString("1980-03-%1").arg(row % 28 + 1, 2, 10, QChar('0'));
        }
    }
    bool Live() const override { return false; }
    QString Table() const override { return "Employer"; }
    QVariant Key(int row) const override { return row + 1; }
    int InsertRow(const QStringList&, const QVariantList&, QVariant*) override {
        throw std::logic_error("read-only");
    }
    void UpdateRow(int, const QStringList&, const QVariantList&) override {
        throw std::logic_error("read-only");
    }
    void DeleteRow(int) override { throw std::logic_error("read-only"); }

private:
    int rows_;
    std::set<int>* read_;
    std::vector<TColumnInfo> columns_;
};

class CountingDataSet : public TDataSet {
public:
    explicit CountingDataSet(QObject* owner) : TDataSet(owner) { SetName("Query1"); }
    int rows = 5;
    std::set<int> read;

protected:
    std::unique_ptr<TRecordStore> OpenStore() override {
        return std::make_unique<CountingStore>(rows, &read);
    }
};

// The program's kind of results window: the grid over Query1, an edit after it in the tab
// order.
class GridForm : public TForm {
public:
    explicit GridForm(int rows) : TForm(nullptr) {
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
        Grid->SetOptions(dgTitles | dgColumnResize | dgColLines | dgRowLines | dgTabs);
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

    CountingDataSet* Query;
    TDataSource* Source;
    TDBGrid* Grid;
    TEdit* After;
    int scrolls = 0;
    std::vector<int> keys;
    bool swallowKeys = false;
};

QStringList Row(QAbstractItemModel* model, int row) {
    QStringList cells;
    for (int column = 0; column < model->columnCount(); ++column)
        cells << model->index(row, column).data().toString();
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
    return {grid->currentIndex().row(), grid->currentIndex().column()};
}

} // namespace

TEST(Grid, ShowsTheRecordsUnderTheColumnTitlesWithoutEditing) {
    GridForm form(5);
    form.Query->Open();
    QAbstractItemModel* model = form.Grid->model();
    ASSERT_EQ(model->rowCount(), 5);
    ASSERT_EQ(model->columnCount(), 3);
    QStringList titles;
    for (int column = 0; column < 3; ++column)
        titles << model->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({"Фамилия", "MD", "Дата рождения"}));
    EXPECT_EQ(Row(model, 2), QStringList({"Фамилия3 А.Б.", "2", "03.03.1980"}));
    EXPECT_EQ(model->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(model->index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignLeft | Qt::AlignVCenter);

    EXPECT_TRUE(form.Grid->horizontalHeader()->isVisibleTo(form.Grid));
    EXPECT_FALSE(form.Grid->verticalHeader()->isVisibleTo(form.Grid)) << "no indicator column";
    EXPECT_EQ(form.Grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_TRUE(form.Grid->showGrid());
    EXPECT_EQ(form.Grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(form.Grid->selectionBehavior(), QAbstractItemView::SelectItems);
    EXPECT_EQ(form.Grid->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);

    form.Query->Close();
    QApplication::processEvents();
    EXPECT_EQ(model->rowCount(), 0) << "a data set left closed empties the grid";
    form.Query->Open();
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_EQ(Current(form.Grid), (Cell{0, 0}));
}

// Reading the rows again (a record stored, Close and Open) tells the view which rows came or
// went at the end, never resets it: a reset makes the view lay out every row again.
TEST(Grid, RowsReadAgainAreToldWithoutAReset) {
    struct Case {
        int before, after;
    };
    const Case cases[] = {{5, 6}, {5, 5}, {5, 2}, {5, 0}, {0, 3}};
    for (const Case& c : cases) {
        GridForm form(c.before);
        form.Query->Open();
        form.show();
        QAbstractItemModel* model = form.Grid->model();
        int resets = 0, inserted = 0, removed = 0;
        QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        QObject::connect(model, &QAbstractItemModel::rowsInserted,
                         [&](const QModelIndex&, int first, int last) {
                             EXPECT_EQ(first, c.before);
                             inserted += last - first + 1;
                         });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved,
                         [&](const QModelIndex&, int first, int last) {
                             EXPECT_EQ(first, c.after);
                             removed += last - first + 1;
                         });
        form.Query->rows = c.after;
        form.Query->Close();
        form.Query->Open();
        QApplication::processEvents();
        const std::string what = std::to_string(c.before) + " to " + std::to_string(c.after);
        EXPECT_EQ(resets, 0) << what;
        EXPECT_EQ(inserted, std::max(c.after - c.before, 0)) << what;
        EXPECT_EQ(removed, std::max(c.before - c.after, 0)) << what;
        EXPECT_EQ(model->rowCount(), c.after) << what;
        if (c.after > 0) {
            EXPECT_EQ(Current(form.Grid), (Cell{0, 0})) << what;
            EXPECT_EQ(model->index(c.after - 1, 0).data().toString(),
                      QString("Фамилия%1 А.Б.").arg(c.after))
                << what;
        }
    }
}

TEST(Grid, FollowsTheDataSetsMovesAndKeepsItsColumn) {
    GridForm form(5);
    form.Query->Open();
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.Grid->setCurrentIndex(form.Grid->model()->index(0, 2));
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
    form.Query->Open();
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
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
    QRect cell = form.Grid->visualRect(form.Grid->model()->index(2, 1));
    QTest::mouseClick(form.Grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(Current(form.Grid), (Cell{2, 1}));
    EXPECT_EQ(form.Query->RecNo(), 3);
    EXPECT_EQ(form.scrolls, 7);
}

TEST(Grid, TabFromTheLastCellLeavesTheGridAndTypingChangesNothing) {
    GridForm form(2);
    form.Query->Open();
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Grid->SetFocus();
    form.Query->Last();
    form.Grid->setCurrentIndex(form.Grid->model()->index(1, 2));

    QStringList before = Row(form.Grid->model(), 1);
    GuiTest::PressKeyOnFocus(Qt::Key_X);
    GuiTest::PressKeyOnFocus(Qt::Key_Insert);
    GuiTest::PressKeyOnFocus(Qt::Key_F2);
    for (QLineEdit* editor : form.Grid->findChildren<QLineEdit*>())
        EXPECT_FALSE(editor->isVisible()) << "no cell editor opened";
    EXPECT_EQ(Row(form.Grid->model(), 1), before);
    EXPECT_EQ(form.Query->RecordCount(), 2);
    EXPECT_EQ(form.Grid->model()->rowCount(), 2);

    GuiTest::PressKeyOnFocus(Qt::Key_Tab);
    EXPECT_TRUE(form.After->hasFocus());
    EXPECT_EQ(form.Query->RecNo(), 2);
}

TEST(Grid, AKeySwallowedByOnKeyDownDoesNotMove) {
    GridForm form(5);
    form.Query->Open();
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Grid->SetFocus();
    form.swallowKeys = true;
    GuiTest::PressKeyOnFocus(Qt::Key_Down);
    GuiTest::PressKeyOnFocus(Qt::Key_Tab);
    EXPECT_EQ(form.keys, std::vector<int>({Qt::Key_Down, Qt::Key_Tab}));
    EXPECT_EQ(Current(form.Grid), (Cell{0, 0}));
    EXPECT_EQ(form.Query->RecNo(), 1);
    EXPECT_TRUE(form.Grid->hasFocus());
}

// A big table: drawing and moving read only the rows that come on screen.
TEST(Grid, DrawingReadsOnlyTheVisibleRows) {
    GridForm form(100000);
    form.Query->Open();
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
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
