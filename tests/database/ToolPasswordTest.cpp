// testing-db and a server that asks for a password: asked on the terminal without echo, asked
// again after a wrong one, given up at the end of the input; never asked when standard input
// is not a terminal. Against the test server's role testing_password.
#include "tests/database/ToolProcess.h"

namespace {

class ToolPassword : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_PASSWORD_ROLE();
        db_ = std::make_unique<DatabaseFixture>(DatabaseFixture::Content::Generated,
                                                TEngine::Postgres);
        prompt_ = LeadTestToPasswordRole(*db_) + ": ";
    }

    // check with the answers typed at each prompt, standard input and error on a terminal.
    ToolResult CheckTyping(const QList<QByteArray>& answers) const {
        ToolRunOptions options;
        options.Terminal = true;
        options.InputOnTerminal = true;
        options.AnswerWhen = prompt_;
        options.Answers = answers;
        options.Environment << "PGPASSFILE=" + db_->Folder() + "/no-pgpass";
        return RunTool({"check"}, options);
    }

    std::unique_ptr<DatabaseFixture> db_;
    QString prompt_;
};

} // namespace

TEST_F(ToolPassword, AskedWithoutEchoAndAskedAgainAfterAWrongOne) {
    const ToolResult right = CheckTyping({QByteArray(PgRolePassword) + "\n"});
    EXPECT_EQ(right.Code, 0) << right.Err.toStdString() << right.Out.toStdString();
    EXPECT_EQ(right.Err.count(prompt_), 1) << right.Err.toStdString();
    EXPECT_FALSE(right.Err.contains(PgRolePassword)) << "echoed: " << right.Err.toStdString();
    EXPECT_TRUE(right.Out.contains("готова к работе")) << right.Out.toStdString();

    const ToolResult again = CheckTyping({"wrong-s3cret-42\n", QByteArray(PgRolePassword) + "\n"});
    EXPECT_EQ(again.Code, 0) << again.Err.toStdString();
    EXPECT_EQ(again.Err.count(prompt_), 2) << again.Err.toStdString();
    EXPECT_TRUE(again.Err.contains("Пароль не подошёл.")) << again.Err.toStdString();
    EXPECT_FALSE(again.Err.contains("wrong-s3cret-42")) << again.Err.toStdString();

    // Enter alone is no password: asked again, not told to run the tool on a terminal.
    const ToolResult empty = CheckTyping({"\n", QByteArray(PgRolePassword) + "\n"});
    EXPECT_EQ(empty.Code, 0) << empty.Err.toStdString();
    EXPECT_EQ(empty.Err.count(prompt_), 2) << empty.Err.toStdString();
    EXPECT_TRUE(empty.Err.contains("Пароль не подошёл.")) << empty.Err.toStdString();
    EXPECT_FALSE(empty.Err.contains("на терминале")) << empty.Err.toStdString();
}

// Ctrl+D at the prompt: no password, and the connection fails as without one.
TEST_F(ToolPassword, EndOfInputGivesUpWithTheUsualMessage) {
    const ToolResult cancelled = CheckTyping({"\x04"});
    EXPECT_NE(cancelled.Code, 0);
    EXPECT_TRUE(cancelled.Err.contains("пароль пользователя «testing_password» не введён"))
        << cancelled.Err.toStdString();
}

TEST_F(ToolPassword, NotAskedWhenStandardInputIsNoTerminal) {
    ToolRunOptions options;
    options.Environment << "PGPASSFILE=" + db_->Folder() + "/no-pgpass";
    const ToolResult result = RunTool({"check"}, options);
    EXPECT_NE(result.Code, 0);
    EXPECT_FALSE(result.Err.contains("Пароль для")) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains("требует пароль") && result.Err.contains(".pgpass"))
        << result.Err.toStdString();
}
