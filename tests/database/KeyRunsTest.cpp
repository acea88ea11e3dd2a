// The runs of Employer's keys that the schema's triggers keep (EmployerKeyRuns): exact after
// every kind of change of the keys, read by the respondents' list in place of every key and
// again after another connection's change, ignored where they may be stale, and exact with
// several workstations writing at once on the server.
#include "tests/database/KeyRuns.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"
#include "platform/data/RecordStore.h"
#include "database/Schema.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/QtPrinters.h"

#include <atomic>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

using Rows = std::vector<QVariantList>;

class KeyRunsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        db_ = std::make_unique<DatabaseFixture>(DatabaseFixture::Content::Empty, GetParam());
        own_ = OpenDriverConnection(ResolveAlias(QStringLiteral("Test")));
    }

    Rows Keys() const { return db_->Rows(QStringLiteral("SELECT ID FROM Employer ORDER BY ID")); }

    // The keys of the respondents' list as this program opens it on its own connection, the
    // list kept from one opening to the next as a query keeps it.
    Rows ListedKeys() {
        auto store = OpenWindowedStore(*own_, QStringLiteral("Employer"), list_);
        Rows keys;
        if (!store) {
            ADD_FAILURE() << "no windowed store";
            return keys;
        }
        for (int row = 0; row < store->RowCount(); ++row)
            keys.push_back({store->Key(row)});
        return keys;
    }

    std::unique_ptr<DatabaseFixture> db_;
    std::unique_ptr<TDriverConnection> own_;
    std::shared_ptr<TKeyList> list_ = std::make_shared<TKeyList>();
};

TEST_P(KeyRunsTest, RunsFollowEveryChangeOfTheKeysAndTheListSeesItAtTheNextOpening) {
    struct Step {
        const char* what;
        const char* sql;
        bool serverOnly = false;
    };
    const Step steps[] = {
        {"ten respondents", "INSERT INTO Employer (FIO) VALUES ('1'), ('2'), ('3'), ('4'), "
                            "('5'), ('6'), ('7'), ('8'), ('9'), ('10')"},
        {"a key in the middle deleted", "DELETE FROM Employer WHERE ID = 5"},
        {"the first key deleted", "DELETE FROM Employer WHERE ID = 1"},
        {"the largest key deleted", "DELETE FROM Employer WHERE ID = 10"},
        {"the largest key handed out again", "INSERT INTO Employer (ID, FIO) VALUES (10, 'a')"},
        {"a gap filled, joining two runs", "INSERT INTO Employer (ID, FIO) VALUES (5, '5')"},
        {"a key far after the others", "INSERT INTO Employer (ID, FIO) VALUES (40, '40')"},
        {"a key just before the first", "INSERT INTO Employer (ID, FIO) VALUES (1, '1')"},
        {"a key changed to join a run", "UPDATE Employer SET ID = 11 WHERE ID = 40"},
        {"a key inside a run changed", "UPDATE Employer SET ID = 20 WHERE ID = 3"},
        {"several keys in one statement", "DELETE FROM Employer WHERE ID IN (2, 4, 6, 8, 11)"},
        {"other columns changed", "UPDATE Employer SET FIO = 'b'"},
        {"every respondent deleted", "DELETE FROM Employer"},
        {"a respondent after that", "INSERT INTO Employer (FIO) VALUES ('c'), ('d'), ('e')"},
        {"the table truncated", "TRUNCATE Employer", true},
        {"a respondent after the truncation", "INSERT INTO Employer (FIO) VALUES ('f')", true},
    };
    EXPECT_EQ(ListedKeys(), Rows());
    for (const Step& step : steps) {
        if (step.serverOnly && Engine() != TEngine::Postgres)
            continue;
        db_->Exec(QString::fromUtf8(step.sql));
        const Rows keys = Keys();
        EXPECT_EQ(db_->Rows(KeptRunsSelect), RunsOfKeys(keys)) << step.what;
        EXPECT_EQ(ListedKeys(), keys) << step.what;
    }
}

// The list takes the runs as the triggers keep them, and reads every key where they may be
// stale: the table is gone (a database made before it), or on the server a trigger that keeps
// them is disabled.
TEST_P(KeyRunsTest, ListReadsTheKeptRunsAndEveryKeyWhereTheyMayBeStale) {
    db_->Exec("INSERT INTO Employer (FIO) VALUES ('1'), ('2'), ('3'), ('4'), ('5')");
    db_->Exec("DELETE FROM Employer WHERE ID = 3");
    const Rows keys = Keys();
    EXPECT_EQ(ListedKeys(), keys);

    // Runs that name keys no row has: a workstation opening now shows them, as rows another
    // program deleted.
    db_->Exec("UPDATE EmployerKeyRuns SET LastKey = 7 WHERE FirstKey = 4");
    list_ = std::make_shared<TKeyList>();
    EXPECT_EQ(ListedKeys(), Rows({{1}, {2}, {4}, {5}, {6}, {7}}));

    if (Engine() == TEngine::Postgres) {
        db_->Exec("ALTER TABLE Employer DISABLE TRIGGER EmployerKeyRunsUpdated");
        db_->Exec("UPDATE Employer SET FIO = 'again' WHERE ID = 1");
        list_ = std::make_shared<TKeyList>();
        EXPECT_EQ(ListedKeys(), keys) << "a disabled trigger";
        db_->Exec("ALTER TABLE Employer ENABLE TRIGGER EmployerKeyRunsUpdated");
    }
    db_->DropKeyRuns();
    EXPECT_EQ(ListedKeys(), keys) << "no runs kept";
    db_->Exec("DELETE FROM Employer WHERE ID = 1");
    EXPECT_EQ(ListedKeys(), Rows({{2}, {4}, {5}})) << "no runs kept";
}

// After another connection's change the list takes only the changes logged since it last
// looked, not the runs again: runs altered by hand after it read them stay unseen. Without
// the log (a database made before it), or on the server with one of its triggers disabled,
// it reads the runs again; UpgradeSchema (testing-db upgrade) adds the log, and from then on
// the list follows it.
TEST_P(KeyRunsTest, AfterAnotherConnectionsChangeTheListTakesOnlyTheLoggedChanges) {
    db_->Exec("INSERT INTO Employer (FIO) VALUES ('1'), ('2'), ('3'), ('4'), ('5')");
    EXPECT_EQ(ListedKeys(), Keys());
    db_->Exec("UPDATE EmployerKeyRuns SET LastKey = 7 WHERE FirstKey = 1");
    db_->Exec("DELETE FROM Employer WHERE ID = 2");
    EXPECT_EQ(ListedKeys(), Rows({{1}, {3}, {4}, {5}})) << "the log's one change";
    db_->Exec("INSERT INTO Employer (FIO) VALUES ('6')");
    EXPECT_EQ(ListedKeys(), Rows({{1}, {3}, {4}, {5}, {6}})) << "the log's next change";
    db_->Exec("DELETE FROM EmployerKeyRuns");
    db_->Exec("INSERT INTO EmployerKeyRuns (FirstKey, LastKey) VALUES (1, 1), (3, 6)");

    // Runs naming two keys no row has, seen only when the list reads the runs again.
    const auto keysAndTwoMore = [this] {
        Rows keys = Keys();
        const qlonglong last = keys.back()[0].toLongLong();
        keys.push_back({last + 1});
        keys.push_back({last + 2});
        return keys;
    };
    const auto addTwoToTheLastRun = [this] {
        db_->Exec("UPDATE EmployerKeyRuns SET LastKey = LastKey + 2 WHERE FirstKey = 3");
    };
    if (Engine() == TEngine::Postgres) {
        addTwoToTheLastRun();
        db_->Exec("ALTER TABLE Employer DISABLE TRIGGER EmployerKeyLogUpdated");
        db_->Exec("UPDATE Employer SET FIO = 'moved' WHERE ID = 1");
        EXPECT_EQ(ListedKeys(), keysAndTwoMore()) << "a disabled trigger: the runs again";
        db_->Exec("ALTER TABLE Employer ENABLE TRIGGER EmployerKeyLogUpdated");
        db_->Exec("UPDATE EmployerKeyRuns SET LastKey = LastKey - 2 WHERE FirstKey = 3");
    }
    db_->DropKeyLog();
    addTwoToTheLastRun();
    db_->Exec("UPDATE Employer SET FIO = 'again' WHERE ID = 1");
    EXPECT_EQ(ListedKeys(), keysAndTwoMore()) << "no log: the runs again";

    UpgradeSchema(*own_);
    EXPECT_EQ(db_->Rows(KeptRunsSelect), RunsOfKeys(Keys())) << "upgrade fills the runs again";
    list_ = std::make_shared<TKeyList>(); // a workstation started after the upgrade
    EXPECT_EQ(ListedKeys(), Keys()) << "after the upgrade";
    db_->Exec("INSERT INTO Employer (FIO) VALUES ('7')");
    db_->Exec("DELETE FROM Employer WHERE ID = 3");
    EXPECT_EQ(ListedKeys(), Keys()) << "the log after the upgrade";
}

// This connection's own additions and deletions through the list, some of them rolled back,
// among other connections' changes of one and of many keys at once: after every step the
// list holds exactly the keys stored.
TEST_P(KeyRunsTest, ListFollowsOwnAndOthersChangesAndOwnRollbacks) {
    db_->Exec("INSERT INTO Employer (FIO) VALUES ('1'), ('2'), ('3'), ('4'), ('5'), ('6')");
    std::mt19937 random(7);
    const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    for (int step = 0; step < 120; ++step) {
        const Rows before = Keys();
        const int kind = pick(7);
        std::string what;
        if (kind == 0) {
            db_->Exec("INSERT INTO Employer (FIO) VALUES ('other')");
            what = "another's insert";
        } else if (kind == 1 && !before.empty()) {
            db_->Exec(QStringLiteral("DELETE FROM Employer WHERE ID = %1")
                          .arg(before[size_t(pick(int(before.size())))][0].toLongLong()));
            what = "another's delete";
        } else if (kind == 2 && step % 20 == 2) {
            // More changes than the list takes from the log: it reads the runs.
            db_->Exec("DELETE FROM Employer WHERE ID % 3 = 0");
            QStringList many;
            for (int i = 0; i < 70; ++i)
                many << QStringLiteral("('many')");
            db_->Exec("INSERT INTO Employer (FIO) VALUES " + many.join(", "));
            what = "another's many changes";
        } else {
            auto store = OpenWindowedStore(*own_, QStringLiteral("Employer"), list_);
            ASSERT_TRUE(store);
            const bool rollBack = pick(3) == 0;
            TTransaction transaction(*own_);
            if (kind % 2 == 0 || store->RowCount() == 0) {
                QVariant key;
                store->InsertRow({QStringLiteral("FIO")}, {QStringLiteral("own")}, &key);
                what = "own insert";
            } else {
                store->DeleteRow(pick(store->RowCount()));
                what = "own delete";
            }
            if (rollBack)
                what += ", rolled back";
            else
                transaction.Commit();
        }
        EXPECT_EQ(ListedKeys(), Keys()) << "step " << step << ": " << what;
    }
}

INSTANTIATE_FOR_ENGINES(KeyRunsTest);

// Workstations writing at once, each in transactions that insert and delete keys beside each
// other's, so that two of them often touch one run, while the list follows them through the
// log: the runs and the list are exact at the end.
class ServerKeyRunsTest : public KeyRunsTest {};

TEST_P(ServerKeyRunsTest, ConcurrentWritersLeaveTheRunsExact) {
    const int writers = 4, transactions = 150, keys = 120;
    std::atomic<int> failures{0}, done{0};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        threads.emplace_back([&, writer] {
            try {
                auto connection = OpenDriverConnection(ResolveAlias(QStringLiteral("Test")));
                std::mt19937 random(unsigned(writer + 1));
                std::uniform_int_distribution<int> key(1, keys);
                const QString insert = QStringLiteral(
                    "INSERT INTO Employer (ID, FIO) VALUES (?, 'w') ON CONFLICT DO NOTHING");
                for (int i = 0; i < transactions; ++i) {
                    const int added = key(random), removed = key(random);
                    TTransaction transaction(*connection);
                    connection->Execute(insert, {added});
                    connection->Execute(QStringLiteral("DELETE FROM Employer WHERE ID = ?"),
                                        {removed});
                    connection->Execute(insert, {removed + 1});
                    transaction.Commit();
                }
            } catch (const EDatabaseError& error) {
                ++failures;
                ADD_FAILURE() << "writer " << writer << ": " << error.Message().toStdString();
            }
            ++done;
        });
    }
    // Meanwhile the list is read again and again, each time taking the changes committed
    // since its last look from the log, while other transactions commit theirs.
    int looks = 0;
    while (done.load() < writers) {
        ListedKeys();
        ++looks;
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(looks, 1);
    EXPECT_EQ(failures.load(), 0);
    const Rows present = Keys();
    EXPECT_GT(present.size(), 10u);
    EXPECT_EQ(db_->Rows(KeptRunsSelect), RunsOfKeys(present));
    EXPECT_EQ(ListedKeys(), present);
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerKeyRunsTest, ::testing::Values(TEngine::Postgres),
                         EngineParamName);

} // namespace
