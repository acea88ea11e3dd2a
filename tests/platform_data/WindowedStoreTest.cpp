// The windowed store behind a live "select * from Table": the row keys in the result's order,
// the rows read in pages with a bounded cache, writes that keep every position exact, rows
// that another program deleted meanwhile, keys kept across Close and Open, and searches
// handed to the engine that answer exactly as a scan of the rows does.

#include "platform/data/Aliases.h"
#include "platform/data/Database.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"
#include "platform/data/Fields.h"
#include "platform/data/Query.h"
#include "platform/data/RecordStore.h"
#include "platform/data/SqliteDriver.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

const char* const EmployerTable = R"(
CREATE TABLE Employer (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    FIO VARCHAR(60), Gender BOOLEAN, Birthday DATE, Status VARCHAR(60),
    S1 SMALLINT, S2 SMALLINT, S3 SMALLINT, S4 SMALLINT, S5 SMALLINT, S6 SMALLINT,
    S7 SMALLINT, S8 SMALLINT, S9 SMALLINT, S10 SMALLINT, S11 SMALLINT, S12 SMALLINT,
    S13 SMALLINT, S14 SMALLINT, S15 SMALLINT, S16 SMALLINT, S17 SMALLINT, Balls SMALLINT);
)";

class WindowedStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8());
        other_ = CreateSqliteDatabase(DefaultDatabasePath());
        owner_ = std::make_unique<QObject>();
    }
    void TearDown() override {
        owner_.reset();
        own_.reset();
        other_.reset();
    }

    // Employer with rows named R1..Rn, S1 holding the row's number.
    void MakeEmployer(int rows, const char* table = EmployerTable) {
        other_->ExecuteScript(table);
        TTransaction transaction(*other_);
        for (int i = 1; i <= rows; ++i)
            other_->Execute("INSERT INTO Employer (FIO, S1) VALUES (?, ?)",
                            {QString("R%1").arg(i), i});
        transaction.Commit();
    }

    // A store of this program's own connection; the fixture's first connection plays
    // another program.
    std::unique_ptr<TRecordStore> OpenStore(int pageRows, int cachedPages, int jumpRows = 16) {
        if (!own_)
            own_ = OpenSqliteConnection(DefaultDatabasePath(), false);
        keys_ = std::make_shared<TKeyList>();
        auto store = OpenWindowedStore(*own_, "Employer", keys_, {pageRows, cachedPages, jumpRows});
        if (!store)
            ADD_FAILURE() << "no windowed store";
        return store;
    }

    static QStringList Names(const TRecordStore& store) {
        const int fio = store.ColumnIndex("FIO");
        QStringList names;
        for (int row = 0; row < store.RowCount(); ++row)
            names << (store.Value(row, fio).isValid() ? store.Value(row, fio).toString() : "-");
        return names;
    }

    static QStringList Expected(std::initializer_list<int> numbers) {
        QStringList names;
        for (int n : numbers)
            names << (n == 0 ? QString("-") : QString("R%1").arg(n));
        return names;
    }

    TDatabase* Connect() {
        auto* database = new TDatabase(owner_.get());
        database->SetAliasName("Test");
        database->SetDatabaseName("dbTest");
        database->SetLoginPrompt(false);
        database->SetConnected(true);
        return database;
    }

    // Query1 with the program's 22 declared fields; live, or read whole when not.
    TQuery* MakeQuery1(const QString& name, bool live) {
        auto* query = new TQuery(owner_.get());
        query->SetName(name);
        query->SetDatabaseName("dbTest");
        query->SetSQL({"select * from Employer"});
        query->SetRequestLive(live);
        const auto declare = [&](TField* field, const QString& fieldName) {
            field->SetName(name + fieldName);
            field->SetFieldName(fieldName);
            field->SetDataSet(query);
        };
        for (const char* text : {"FIO", "Status"}) {
            auto* field = new TStringField(owner_.get());
            field->SetSize(60);
            declare(field, text);
        }
        declare(new TBooleanField(owner_.get()), "Gender");
        declare(new TDateTimeField(owner_.get()), "Birthday");
        for (int i = 1; i <= 17; ++i)
            declare(new TSmallintField(owner_.get()), QString("S%1").arg(i));
        declare(new TSmallintField(owner_.get()), "Balls");
        return query;
    }

    QTemporaryDir home_;
    std::unique_ptr<TDriverConnection> other_;
    std::unique_ptr<TDriverConnection> own_;
    std::shared_ptr<TKeyList> keys_;
    std::unique_ptr<QObject> owner_;
};

// The key list gives each row's key and each key's row exactly as a plain list of the keys
// does, through appends that leave gaps, deletions at the start, middle and end of a run of
// consecutive keys, and a key out of order.
TEST(KeyList, AnswersAsAPlainListOfTheKeys) {
    struct Step {
        const char* what;
        bool append; // append key, or erase row
        qint64 value;
    };
    const Step steps[] = {
        {"first key", true, 10},          {"next", true, 11},
        {"next", true, 12},               {"after a gap", true, 15},
        {"next", true, 16},               {"next", true, 17},
        {"after a gap", true, 30},        {"middle of a run", false, 4},
        {"start of a run", false, 0},     {"end of a run", false, 1},
        {"a run of one", false, 1},       {"last row", false, 2},
        {"after the gaps", true, 31},     {"next", true, 32},
        {"out of order", true, 5},        {"after it", true, 40},
        {"middle, out of order", false, 2},
    };
    TKeyList list;
    list.SetRun(1, 0);
    std::vector<qint64> plain;
    for (const Step& step : steps) {
        if (step.append) {
            list.Append(step.value);
            plain.push_back(step.value);
        } else {
            list.Erase(int(step.value));
            plain.erase(plain.begin() + step.value);
        }
        ASSERT_EQ(list.Count(), int(plain.size())) << step.what;
        for (int row = 0; row < int(plain.size()); ++row) {
            EXPECT_EQ(list.At(row), plain[row]) << step.what << ", row " << row;
            EXPECT_EQ(list.Find(plain[row]), row) << step.what << ", key " << plain[row];
        }
        for (qint64 key = 0; key <= 42; ++key) {
            if (std::find(plain.begin(), plain.end(), key) == plain.end()) {
                EXPECT_EQ(list.Find(key), -1) << step.what << ", absent key " << key;
            }
        }
    }
    EXPECT_FALSE(list.Ascending);
}

TEST_F(WindowedStoreTest, ReadsEveryRowAcrossPageBoundariesInKeyOrder) {
    MakeEmployer(10);
    auto store = OpenStore(3, 2);
    ASSERT_EQ(store->RowCount(), 10);
    // The last row first, then both sides of each boundary, then the rest backwards.
    const int s1 = store->ColumnIndex("S1");
    for (int row : {9, 2, 3, 5, 6, 8, 0}) {
        EXPECT_EQ(store->Value(row, s1).toInt(), row + 1) << "row " << row;
        EXPECT_EQ(store->Key(row).toLongLong(), row + 1) << "row " << row;
    }
    EXPECT_EQ(Names(*store), Expected({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(store->FindKey(7), 6);
    EXPECT_EQ(store->FindKey(11), -1);
    EXPECT_EQ(store->ColumnIndex("ID"), 0) << "the table's own columns, the key column apart";
}

TEST_F(WindowedStoreTest, TableWithGapsInItsKeysReadsEveryKey) {
    MakeEmployer(10);
    other_->Execute("DELETE FROM Employer WHERE ID IN (1, 3, 7)");
    auto store = OpenStore(3, 2);
    EXPECT_EQ(Names(*store), Expected({2, 4, 5, 6, 8, 9, 10}));
    EXPECT_EQ(store->FindKey(4), 1);
    EXPECT_EQ(store->FindKey(7), -1);
    EXPECT_EQ(store->Key(6).toLongLong(), 10);
    QVariant key;
    EXPECT_EQ(store->InsertRow({"FIO"}, {"R11"}, &key), 7);
    EXPECT_EQ(store->FindKey(key), 7);
    EXPECT_EQ(Names(*store), Expected({2, 4, 5, 6, 8, 9, 10, 11}));
}

TEST_F(WindowedStoreTest, CacheKeepsTheRecentPagesAndDropsTheLeastRecentlyUsed) {
    MakeEmployer(9);
    auto store = OpenStore(3, 2);
    const int fio = store->ColumnIndex("FIO");
    store->Value(0, fio); // page 0
    store->Value(3, fio); // page 1
    store->Value(1, fio); // page 0 again: page 1 is now the least recently used
    store->Value(6, fio); // page 2 pushes page 1 out
    other_->Execute("UPDATE Employer SET FIO = FIO || '*'");
    // Cached pages show what they read; a page read again shows the table as it is now.
    EXPECT_EQ(Names(*store),
              QStringList({"R1", "R2", "R3", "R4*", "R5*", "R6*", "R7*", "R8*", "R9*"}));
}

// A jump reads only the rows around its target; a step reads on through the page. Which rows
// were read shows in what they hold after another program changes every row.
TEST_F(WindowedStoreTest, JumpReadsTheRowsAroundItsTargetAndAStepReadsTheRestOfThePage) {
    struct Case {
        const char* name;
        bool gaps;                  // keys 3, 6, 9 gone: the keys are a list, not a run
        std::vector<int> visits;    // rows visited before the change
        std::vector<int> readFirst; // the rows (of the 20 or 17) that show what they read then
    };
    const Case cases[] = {
        {"a jump reads 4 rows around it", false, {13}, {11, 12, 13, 14}},
        {"at a page's end the rows before it", false, {15}, {12, 13, 14, 15}},
        {"at the last row of a short page", false, {19}, {16, 17, 18, 19}},
        {"a step reads on through the page", false, {13, 14, 15}, {8, 9, 10, 11, 12, 13, 14, 15}},
        {"two jumps, no step", false, {1, 6}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"a jump backwards from the last row", false, {19, 9}, {8, 9, 10, 11, 16, 17, 18, 19}},
        {"keys with gaps, the short last page", true, {16}, {16}},
        {"keys with gaps, a jump", true, {5}, {3, 4, 5, 6}},
        {"keys with gaps, then steps", true, {13, 12, 11, 10}, {8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        own_.reset();
        other_.reset();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(DefaultDatabasePath() + suffix);
        other_ = CreateSqliteDatabase(DefaultDatabasePath());
        MakeEmployer(20);
        if (c.gaps)
            other_->Execute("DELETE FROM Employer WHERE ID IN (3, 6, 9)");
        auto store = OpenStore(8, 8, 4);
        const int s1 = store->ColumnIndex("S1");
        for (int row : c.visits)
            store->Value(row, s1);
        other_->Execute("UPDATE Employer SET FIO = FIO || '*'");
        const QStringList names = Names(*store);
        QStringList expected;
        for (int row = 0; row < store->RowCount(); ++row) {
            const QString name = QString("R%1").arg(store->Key(row).toLongLong());
            const bool readFirst =
                std::find(c.readFirst.begin(), c.readFirst.end(), row) != c.readFirst.end();
            expected << (readFirst ? name : name + "*");
        }
        EXPECT_EQ(names, expected);
        // Every row stands at its place whatever was read when.
        for (int row = 0; row < store->RowCount(); ++row)
            EXPECT_EQ(store->Value(row, s1).toLongLong(), store->Key(row).toLongLong());
    }
}

TEST_F(WindowedStoreTest, InsertEditAndDeleteKeepEveryPositionExact) {
    MakeEmployer(7);
    auto store = OpenStore(3, 8);
    Names(*store); // every page cached
    QVariant key;
    const int row = store->InsertRow({"FIO", "S1"}, {"R8", 8}, &key);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(key.toLongLong(), 8);
    EXPECT_EQ(store->RowCount(), 8);
    EXPECT_EQ(store->FindKey(8), 7);

    store->UpdateRow(4, {"FIO"}, {"R5e"});
    store->DeleteRow(1);
    store->DeleteRow(5); // R7
    EXPECT_EQ(Names(*store), QStringList({"R1", "R3", "R4", "R5e", "R6", "R8"}));
    EXPECT_EQ(store->FindKey(8), 5);
    EXPECT_EQ(store->FindKey(2), -1);
    const auto stored = other_->Select("SELECT FIO FROM Employer ORDER BY ID");
    QStringList names;
    for (const auto& r : stored.Rows)
        names << r.at(0).toString();
    EXPECT_EQ(names, Names(*store));
}

// The keys read as one run (1..4), then keys added after a gap (6, 7) kept beside it, then
// rows leaving the run, its end and its tail: every place and key stays exact.
TEST_F(WindowedStoreTest, KeysAddedAfterAGapInTheRunKeepEveryPositionExact) {
    MakeEmployer(5);
    other_->Execute("DELETE FROM Employer WHERE ID = 5"); // AUTOINCREMENT: 5 is not given again
    auto store = OpenStore(2, 2);
    const auto keys = [&] {
        QStringList list;
        for (int row = 0; row < store->RowCount(); ++row)
            list << store->Key(row).toString();
        return list;
    };
    QVariant key;
    EXPECT_EQ(store->InsertRow({"FIO", "S1"}, {"R6", 6}, &key), 4);
    EXPECT_EQ(key.toLongLong(), 6);
    EXPECT_EQ(store->InsertRow({"FIO", "S1"}, {"R7", 7}, &key), 5);
    EXPECT_EQ(keys(), QStringList({"1", "2", "3", "4", "6", "7"}));
    EXPECT_EQ(Names(*store), Expected({1, 2, 3, 4, 6, 7}));
    for (const auto& [wanted, row] : std::vector<std::pair<int, int>>{
             {1, 0}, {4, 3}, {5, -1}, {6, 4}, {7, 5}, {8, -1}, {0, -1}})
        EXPECT_EQ(store->FindKey(wanted), row) << "key " << wanted;

    store->DeleteRow(5); // the tail's last
    store->DeleteRow(3); // the run's last, before the tail
    store->DeleteRow(0); // the run's first
    EXPECT_EQ(keys(), QStringList({"2", "3", "6"}));
    EXPECT_EQ(Names(*store), Expected({2, 3, 6}));
    EXPECT_EQ(store->FindKey(6), 2);
    EXPECT_EQ(store->FindKey(4), -1);
    EXPECT_EQ(store->InsertRow({"FIO", "S1"}, {"R8", 8}, &key), 3);
    EXPECT_EQ(Names(*store), Expected({2, 3, 6, 8}));

    TRecordStore::TLocateTerm term;
    term.Column = store->ColumnIndex("S1");
    term.Type = TFieldType::ftSmallint;
    term.Value = 6;
    term.Matches = [](const QVariant& raw, int) { return raw.isValid() && raw.toInt() == 6; };
    EXPECT_EQ(store->Locate({term}), 2);
    const auto stored = other_->Select("SELECT ID FROM Employer ORDER BY ID");
    QStringList ids;
    for (const auto& r : stored.Rows)
        ids << r.at(0).toString();
    EXPECT_EQ(ids, keys());
}

TEST_F(WindowedStoreTest, RowDeletedByAnotherProgramReadsEmptyAndIsNotFound) {
    MakeEmployer(8);
    auto store = OpenStore(3, 4);
    store->Value(0, 0); // page 0 read before the deletion, the rest after it
    other_->Execute("DELETE FROM Employer WHERE ID IN (2, 5)");
    EXPECT_EQ(store->RowCount(), 8) << "the result keeps the rows it was opened with";
    EXPECT_EQ(Names(*store), Expected({1, 2, 3, 4, 0, 6, 7, 8}));
    const int s1 = store->ColumnIndex("S1");
    EXPECT_FALSE(store->Value(4, s1).isValid());
    EXPECT_EQ(store->Key(4).toLongLong(), 5);

    TRecordStore::TLocateTerm term;
    term.Column = s1;
    term.Type = TFieldType::ftSmallint;
    term.Value = 5;
    term.Matches = [](const QVariant& raw, int) { return raw.isValid() && raw.toInt() == 5; };
    EXPECT_EQ(store->Locate({term}), -1);
    term.Value = 6;
    term.Matches = [](const QVariant& raw, int) { return raw.isValid() && raw.toInt() == 6; };
    EXPECT_EQ(store->Locate({term}), 5);
    // Writing it is refused clearly.
    try {
        store->UpdateRow(4, {"S1"}, {50});
        ADD_FAILURE() << "the row that is gone was written";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.Message().startsWith("Запись таблицы Employer не сохранена: её уже "
                                               "нет в базе данных. Её удалили"))
            << error.Message().toStdString();
    }
}

TEST_F(WindowedStoreTest, KeyHandedOutAgainFallsBackToReadingByEachKey) {
    // Without AUTOINCREMENT, SQLite gives the largest key again once its row is gone.
    MakeEmployer(4, R"(CREATE TABLE Employer (ID INTEGER PRIMARY KEY, FIO VARCHAR(60),
                       S1 SMALLINT);)");
    auto store = OpenStore(2, 1);
    other_->Execute("DELETE FROM Employer WHERE ID = 4");
    QVariant key;
    EXPECT_EQ(store->InsertRow({"FIO", "S1"}, {"R9", 9}, &key), 4);
    EXPECT_EQ(key.toLongLong(), 4);
    // Both places of key 4 show the row that holds it now.
    EXPECT_EQ(Names(*store), QStringList({"R1", "R2", "R3", "R9", "R9"}));
    EXPECT_EQ(store->FindKey(3), 2);
}

TEST_F(WindowedStoreTest, ReopeningSeesEveryChangeOfThisAndOtherPrograms) {
    MakeEmployer(3);
    Connect();
    TQuery* query = MakeQuery1("Query1", true);
    query->Open();
    const auto names = [&] {
        QStringList list;
        for (int recNo = 1; recNo <= query->RecordCount(); ++recNo)
            list << query->DisplayTextAt(recNo, query->FieldByName("FIO"));
        return list;
    };
    const auto reopen = [&] {
        query->Close();
        query->Open();
    };
    reopen();
    EXPECT_EQ(names(), QStringList({"R1", "R2", "R3"}));

    query->Append();
    query->FieldByName("FIO")->SetAsString("Own");
    query->Post();
    reopen();
    EXPECT_EQ(names(), QStringList({"R1", "R2", "R3", "Own"}));
    ASSERT_TRUE(query->LocateKey(query->LastInsertedKey()));
    EXPECT_EQ(query->RecNo(), 4);

    other_->Execute("INSERT INTO Employer (FIO) VALUES ('Other')");
    reopen();
    EXPECT_EQ(names(), QStringList({"R1", "R2", "R3", "Own", "Other"}));

    // Another program's change just before this program's own write.
    other_->Execute("DELETE FROM Employer WHERE FIO = 'R2'");
    query->Last();
    query->Edit();
    query->FieldByName("S1")->SetAsInteger(1);
    query->Post();
    reopen();
    EXPECT_EQ(names(), QStringList({"R1", "R3", "Own", "Other"}));

    query->SetRecNo(2);
    query->Delete();
    other_->Execute("INSERT INTO Employer (FIO) VALUES ('Later')");
    reopen();
    EXPECT_EQ(names(), QStringList({"R1", "Own", "Other", "Later"}));
}

// The search handed to the engine against a scan of the same rows read whole: the same
// record, or none, for every case.
TEST_F(WindowedStoreTest, LocateAnswersAsAScanOfTheRowsDoes) {
    other_->ExecuteScript(EmployerTable);
    const QString sixty(60, QChar(0x0416)); // Ж x 60
    const QString longer = sixty + "ЖЖЖ";   // stored wider than the field, reads cut
    other_->Execute("INSERT INTO Employer (FIO, Gender, Birthday, Status, S1, Balls) VALUES "
                    "('Иванов И.И.', 0, '1980-04-30', 'инженер', 0, 0), "
                    "('Иванов И.И.', 1, '1980-04-30', 'инженер', 0, 0), "
                    "('иванов и.и.', 0, '1980-04-30', 'инженер', 0, 0), "
                    "('Петров П.П.', 0, '1980-04-30 10:15', 'врач', 3, 3), "
                    "('Петров П.П.', NULL, NULL, NULL, NULL, NULL), "
                    "('Сидоров С.С.', 1, '1979-12-31', '', -2, 7)");
    other_->Execute("INSERT INTO Employer (FIO, Status, S1) VALUES (?, 'x', 1)", {longer});
    Connect();
    TQuery* windowed = MakeQuery1("Query1", true);
    TQuery* whole = MakeQuery1("QueryW", false);
    windowed->Open();
    whole->Open();

    const QDateTime day(QDate(1980, 4, 30), QTime(0, 0));
    struct Case {
        const char* fields;
        QVariant values;
    };
    const Case cases[] = {
        {"FIO", "Иванов И.И."},
        {"FIO", "ИВАНОВ И.И."},
        {"FIO", "Иванов"},
        {"FIO;Gender", QVariantList{"Иванов И.И.", true}},
        {"FIO;Gender;Birthday", QVariantList{"иванов и.и.", false, day}},
        {"FIO;Birthday", QVariantList{"Петров П.П.", day}},
        {"FIO;Birthday", QVariantList{"Петров П.П.", QDateTime(QDate(1980, 5, 1), QTime(0, 0))}},
        {"FIO;Gender;Birthday;Status",
         QVariantList{"Петров П.П.", QVariant(), QVariant(), QVariant()}},
        {"Status", ""},
        {"Status;S1;Balls", QVariantList{"", -2, 7}},
        {"S1", 0},
        {"S1", 40000},
        {"Birthday", QDateTime(QDate(1979, 12, 31), QTime(0, 0))},
        {"FIO", sixty},
        {"FIO", longer},
        {"FIO;S1", QVariantList{sixty, 1}},
        {"Gender", true},
        {"Gender", "1"},
    };
    for (const Case& c : cases) {
        windowed->First();
        whole->First();
        const bool found = whole->Locate(c.fields, c.values);
        EXPECT_EQ(windowed->Locate(c.fields, c.values), found) << c.fields;
        EXPECT_EQ(windowed->RecNo(), whole->RecNo()) << c.fields;
    }
    // The cases find something at all, and not always the first record.
    windowed->First();
    EXPECT_TRUE(windowed->Locate("FIO;Birthday", QVariantList{"Петров П.П.", day}));
    EXPECT_EQ(windowed->RecNo(), 4);
    EXPECT_TRUE(windowed->Locate("FIO", sixty));
    EXPECT_EQ(windowed->RecNo(), 7);
}

TEST_F(WindowedStoreTest, LocateOnTheLiveQueryFiresAfterScrollAndStaysPutWhenNothingMatches) {
    MakeEmployer(300);
    Connect();
    TQuery* query = MakeQuery1("Query1", true);
    int scrolls = 0;
    query->AfterScroll = [&](TDataSet*) { ++scrolls; };
    query->Open();
    query->SetRecNo(150);
    scrolls = 0;
    EXPECT_FALSE(query->Locate("FIO;S1", QVariantList{"R250", 1}));
    EXPECT_EQ(query->RecNo(), 150);
    EXPECT_EQ(scrolls, 0);
    EXPECT_TRUE(query->Locate("FIO;S1", QVariantList{"R250", 250}));
    EXPECT_EQ(query->RecNo(), 250);
    EXPECT_EQ(scrolls, 1);
    query->Last();
    EXPECT_EQ(query->RecNo(), 300);
    EXPECT_EQ(query->FieldByName("FIO")->AsString(), "R300");
}

} // namespace
