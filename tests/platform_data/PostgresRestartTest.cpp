// The server stops while the program is connected and comes back: the next operation fails
// with a message, the ones while it is away fail naming it, and once it is back the program
// carries on without being restarted. Stops the shared test server, so CTest runs it alone.

#include "DataFixture.h"

namespace {

class PostgresRestartTest : public PostgresFixture {
protected:
    void SetUp() override {
        PostgresFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SKIP_WITHOUT_POSTGRES_SWITCH();
    }
    void TearDown() override {
        server_.StartIfStopped(); // the scratch database is dropped on the server
        PostgresFixture::TearDown();
    }
    void Stop() { ASSERT_TRUE(server_.Stop()); }
    void Start() { ASSERT_TRUE(server_.Start()); }

    TPgServerSwitch server_;
};

TEST_F(PostgresRestartTest, NextOperationFailsAndTheOneAfterTheServerIsBackSucceeds) {
    MakeDatabase(EmployerSql);
    Admin().Execute("INSERT INTO Employer (FIO) VALUES ('A')");
    Connect();
    TQuery* query = MakeQuery1();
    query->Open();

    Stop();
    query->Close();
    QString message = ErrorOf([&] { query->Open(); });
    EXPECT_TRUE(message.contains("Query1") && message.contains("потеряна"))
        << message.toStdString();
    // While the server is away every attempt fails at once, naming it.
    const QString server = PgConnection().section("port=", 1).section(' ', 0, 0);
    message = ErrorOf([&] { query->Open(); });
    EXPECT_TRUE(message.contains("Нет связи") && message.contains(":" + server))
        << message.toStdString();
    EXPECT_FALSE(query->Active());

    Start();
    query->Open();
    EXPECT_EQ(query->RecordCount(), 1);
    EXPECT_EQ(query->FieldByName("FIO")->AsString(), "A");
    query->Append();
    query->FieldByName("FIO")->SetAsString("B");
    query->Post();
    TPgSession check(ServerConnection());
    EXPECT_EQ(check.Rows("SELECT FIO FROM Employer ORDER BY ID"),
              (std::vector<QVariantList>{{"A"}, {"B"}}));
}

} // namespace
