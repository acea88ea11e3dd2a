// testing-db restore into the PostgreSQL test server while the server stops: a message that
// names the server, a failing exit, and once the server is back the database as it was. Stops
// the shared test server, so CTest runs it alone.
#include "tests/database/RunRecords.h"
#include "tests/database/ToolProcess.h"
#include "tests/support/DatabaseFixture.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(RestoreServerLossTest, ALostServerLeavesTheDatabaseAsItWas) {
    SKIP_WITHOUT_POSTGRES_SWITCH();
    DatabaseFixture db(DatabaseFixture::Content::Generated, TEngine::Postgres);
    const QString copy = db.Folder() + QStringLiteral("/copy.db");
    AddManyRespondents(db, 100000);
    const ToolResult backup = RunTool({"backup", copy});
    ASSERT_EQ(backup.Code, 0) << backup.Err.toStdString();
    db.Exec(QStringLiteral("DELETE FROM Employer WHERE ID > 10"));
    const auto respondents = db.Rows(QStringLiteral("SELECT * FROM Employer ORDER BY ID"));
    const auto questions = db.Rows(QStringLiteral("SELECT * FROM Table1 ORDER BY Question"));
    ASSERT_EQ(respondents.size(), 10u);

    TPgServerSwitch server; // destroyed before the fixture: the server is back to drop it
    ToolRunOptions options;
    options.Terminal = true;
    options.InterruptWhen = QStringLiteral("Восстановление [");
    bool stopped = false;
    options.AtText = [&] { stopped = server.Stop(); };
    const ToolResult run = RunTool({"restore", copy, "--force"}, options);
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(server.Start());

    EXPECT_NE(run.Code, 0) << run.Out.toStdString();
    // The server and the database by name, and what became of it.
    const QString database =
        QRegularExpression(QStringLiteral("dbname='?([^' ]+)")).match(db.Where()).captured(1);
    ASSERT_FALSE(database.isEmpty()) << db.Where().toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("PostgreSQL"))) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("«%1»").arg(database))) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("не изменена"))) << run.Err.toStdString();
    EXPECT_FALSE(run.Out.contains(QStringLiteral("восстановлена"))) << run.Out.toStdString();
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT * FROM Employer ORDER BY ID")), respondents);
    EXPECT_EQ(db.Rows(QStringLiteral("SELECT * FROM Table1 ORDER BY Question")), questions);
}

} // namespace
