// The runs of Employer's keys that the schema's triggers keep (EmployerKeyRuns): exact after
// every kind of change of the keys, read by the respondents' list in place of every key and
// again after another connection's change, ignored where they may be stale, and exact with
// several workstations writing at once on the server.
#include "tests/database/KeyRuns.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"
#include "platform/data/RecordStore.h"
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

    // Runs that name keys no row has: the list shows them, as rows another program deleted.
    db_->Exec("UPDATE EmployerKeyRuns SET LastKey = 7 WHERE FirstKey = 4");
    db_->Exec("UPDATE Employer SET FIO = 'moved' WHERE ID = 1"); // another connection's change
    EXPECT_EQ(ListedKeys(), Rows({{1}, {2}, {4}, {5}, {6}, {7}}));

    if (Engine() == TEngine::Postgres) {
        db_->Exec("ALTER TABLE Employer DISABLE TRIGGER EmployerKeyRunsUpdated");
        db_->Exec("UPDATE Employer SET FIO = 'again' WHERE ID = 1");
        EXPECT_EQ(ListedKeys(), keys) << "a disabled trigger";
        db_->Exec("ALTER TABLE Employer ENABLE TRIGGER EmployerKeyRunsUpdated");
    }
    db_->DropKeyRuns();
    EXPECT_EQ(ListedKeys(), keys) << "no runs kept";
    db_->Exec("DELETE FROM Employer WHERE ID = 1");
    EXPECT_EQ(ListedKeys(), Rows({{2}, {4}, {5}})) << "no runs kept";
}

INSTANTIATE_FOR_ENGINES(KeyRunsTest);

// Workstations writing at once, each in transactions that insert and delete keys beside each
// other's, so that two of them often touch one run: the runs are exact at the end.
class ServerKeyRunsTest : public KeyRunsTest {};

TEST_P(ServerKeyRunsTest, ConcurrentWritersLeaveTheRunsExact) {
    const int writers = 4, transactions = 150, keys = 120;
    std::atomic<int> failures{0};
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
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    const Rows present = Keys();
    EXPECT_GT(present.size(), 10u);
    EXPECT_EQ(db_->Rows(KeptRunsSelect), RunsOfKeys(present));
    EXPECT_EQ(ListedKeys(), present);
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerKeyRunsTest, ::testing::Values(TEngine::Postgres),
                         EngineParamName);

} // namespace
