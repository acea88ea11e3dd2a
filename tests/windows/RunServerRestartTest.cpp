// A questionnaire run on the PostgreSQL server while the server goes away and comes back:
// an answer sent while it is away fails with the error box and changes nothing, the question
// on screen is the one the run is on, and once the server is back answering again carries
// the run on to the scores an undisturbed run stores; the results view shows the whole
// interpretation again. Stops the shared test server, so CTest runs it alone.
#include "tests/windows/MainWindowHarness.h"

namespace {

int ChoiceByNumber(int question) {
    return question % 3;
}

// Answers the questions from the one on screen up to and including last.
void AnswerUpTo(int last) {
    while (Form1->N1->Tag() != 0 && Form1->N1->Tag() <= last && Form1->isVisible()) {
        const int question = Form1->N1->Tag();
        AnswerByKeys(ChoiceByNumber(question));
        if (Form1->N1->Tag() == question) {
            ADD_FAILURE() << "question " << question << " was not taken";
            return;
        }
    }
}

TRadioButton* Answer(int choice) {
    TRadioButton* answers[] = {Form1->RadioButton1, Form1->RadioButton2, Form1->RadioButton3};
    return answers[choice];
}

// Sends the chosen answer of the question on screen and expects one error box saying
// `reason`, with the run still on that question, the answer still chosen, nothing stored.
void AnswerFails(const DatabaseFixture& db, int question, const QString& reason) {
    Press(Qt::Key_Return);
    const QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes[0].startsWith("error [")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(reason)) << boxes[0].toStdString();
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(Form1->N1->Tag(), question);
    EXPECT_EQ(Form1->Label1->Caption(), "Вопрос " + QString::number(question));
    EXPECT_EQ(Form1->RadioButton1->Caption(), "Ответ A " + QString::number(question));
    EXPECT_EQ(Form1->ProgressBar1->Position(), question);
    EXPECT_TRUE(AllVisible(QuestionControls(), true));
    EXPECT_TRUE(Answer(ChoiceByNumber(question))->Checked());
    EXPECT_FALSE(Form1->DBGrid1->Visible());
}

struct RestartCase {
    const char* name;
    int question;    // on screen when the server goes away
    bool backAtOnce; // the server is back before the first answer is sent
};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

class RunServerRestartTest : public ::testing::TestWithParam<RestartCase> {
protected:
    void SetUp() override { SKIP_WITHOUT_POSTGRES_SWITCH(); }
};

TEST_P(RunServerRestartTest, AnsweringAgainCarriesTheRunOnToTheUndisturbedScores) {
    const RestartCase& c = GetParam();
    DatabaseFixture db(DatabaseFixture::Content::Generated, TEngine::Postgres);
    ProgramWindows windows;
    TPgServerSwitch server; // destroyed first: the server is back before anything closes
    windows.Show();
    ASSERT_TRUE(StartRun());
    ASSERT_TRUE(ShownBoxes().isEmpty());
    AnswerUpTo(c.question - 1);
    ASSERT_EQ(Form1->N1->Tag(), c.question);
    for (int i = 0; i < ChoiceByNumber(c.question); ++i)
        Press(Qt::Key_Down);
    ASSERT_TRUE(Answer(ChoiceByNumber(c.question))->Checked());

    ASSERT_TRUE(server.Stop());
    if (c.backAtOnce) {
        ASSERT_TRUE(server.Start());
    }
    AnswerFails(db, c.question, "потеряна");
    if (!c.backAtOnce) {
        AnswerFails(db, c.question, "Нет связи");
        ASSERT_TRUE(server.Start());
    }
    EXPECT_EQ(StoredSums(db, db.Value("select max(ID) from Employer").toLongLong()),
              (std::array<int, 18>{}));

    Press(Qt::Key_Return);
    EXPECT_TRUE(ShownBoxes().isEmpty());
    if (c.question < QuestionCount) {
        EXPECT_EQ(Form1->Label1->Caption(), "Вопрос " + QString::number(c.question + 1));
    }
    AnswerUpTo(QuestionCount);

    EXPECT_EQ(Form1->N1->Tag(), 0);
    EXPECT_TRUE(Form1->DBGrid1->Visible());
    EXPECT_EQ(db.Value("select count(*) from Employer").toInt(), 1);
    EXPECT_EQ(StoredSums(db, db.Value("select ID from Employer").toLongLong()),
              ExpectedSums(db, ChoiceByNumber));
    // Every answer recorded once, the one sent again included.
    std::vector<QVariantList> answers;
    for (int question = 1; question <= QuestionCount; ++question)
        answers.push_back({qlonglong(question), qlonglong(ChoiceByNumber(question) + 1)});
    EXPECT_EQ(db.Rows("select Question, Choice from Answers order by Question"), answers);
    EXPECT_TRUE(ShownBoxes().isEmpty());
}

// The results view while the server goes away: the move that meets the lost server shows the
// error box; once the server is back, the next move shows the whole interpretation again,
// the scales' descriptions included.
TEST(ResultsViewServerRestart, InterpretationIsWholeAgainOnceTheServerIsBack) {
    SKIP_WITHOUT_POSTGRES_SWITCH();
    DatabaseFixture db(DatabaseFixture::Content::Generated, TEngine::Postgres);
    std::vector<std::array<int, 17>> scores;
    for (int i = 0; i < 3; ++i) {
        DatabaseFixture::Respondent respondent{"Респондент" + QString(QChar(0x0410 + i)) + " А.А.",
                                               false,
                                               QDate(1980, 3, 5),
                                               "инженер",
                                               {},
                                               0};
        for (int k = 0; k < 17; ++k)
            respondent.S[k] = 4 * i + k % 5;
        scores.push_back(respondent.S);
        db.InsertRespondent(respondent);
    }
    ProgramWindows windows;
    TPgServerSwitch server;
    windows.Show();
    Form1->N4->Click();
    ASSERT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(scores[0]));

    ASSERT_TRUE(server.Stop());
    Press(Qt::Key_Down);
    const QStringList boxes = ShownBoxes();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes[0].startsWith("error [") && boxes[0].contains("потеряна"))
        << boxes.join("\n").toStdString();
    ASSERT_TRUE(server.Start());

    Press(Qt::Key_Down);
    EXPECT_TRUE(ShownBoxes().isEmpty());
    const int row = Form1->Query1->RecNo() - 1;
    ASSERT_GE(row, 1);
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(scores[row]));
    Press(Qt::Key_Up);
    EXPECT_EQ(Form1->RichEdit1->Text(), ExpectedInterpretation(scores[row - 1]));
}

INSTANTIATE_TEST_SUITE_P(Cases, RunServerRestartTest,
                         ::testing::Values(RestartCase{"AwayAtQuestion51", 51, false},
                                           RestartCase{"BackAtOnceAtQuestion51", 51, true},
                                           RestartCase{"AwayAtTheLastQuestion", 105, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
