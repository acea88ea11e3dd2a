// The server stops while the program is connected and comes back: the next operation fails
// with a message, the ones while it is away fail naming it, and once it is back the program
// carries on without being restarted. Stops the shared test server, so CTest runs it alone.

#include "DataFixture.h"

#include <cstdlib>

namespace {

class PostgresRestartTest : public PostgresFixture {
protected:
    void SetUp() override {
        PostgresFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        stop_ = qEnvironmentVariable("TESTING_PG_STOP");
        start_ = qEnvironmentVariable("TESTING_PG_START");
        if (stop_.isEmpty() || start_.isEmpty())
            GTEST_SKIP() << "TESTING_PG_STOP and TESTING_PG_START are not set: no way to stop "
                            "and start the test server (scripts/test sets them)";
    }
    void TearDown() override {
        if (stopped_)
            Start(); // whatever failed, the other tests need their server back
        PostgresFixture::TearDown();
    }
    void Stop() {
        ASSERT_EQ(std::system(stop_.toUtf8().constData()), 0) << stop_.toStdString();
        stopped_ = true;
    }
    void Start() {
        ASSERT_EQ(std::system(start_.toUtf8().constData()), 0) << start_.toStdString();
        stopped_ = false;
    }

    QString stop_, start_;
    bool stopped_ = false;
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
