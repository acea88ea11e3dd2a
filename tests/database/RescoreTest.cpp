// testing-db rescore: the scores counted again from the answers recorded and the points now in
// Balls, after the key changed; --dry-run lists the changes and changes nothing; points that
// check refuses are refused; on both engines.
#include "tests/database/ToolProcess.h"
#include "tests/database/ToolRun.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// testing-db's output as lines.
ToolRun Tool(const QStringList& args) {
    return RunProgram(QStringLiteral(TESTING_DB_PATH), args);
}

std::vector<int> All(int choice, int count = 105) {
    return std::vector<int>(size_t(count), choice);
}

// Choice 1, 2, 3 in turn, so that every points column is taken.
std::vector<int> Mixed() {
    std::vector<int> choices;
    for (int question = 1; question <= 105; ++question)
        choices.push_back(question % 3 + 1);
    return choices;
}

// The key changed: the second answer of question 105 (scale 3) now gives 11 instead of 1, that
// of question 17 (scale 17) 4 instead of 1.
void ChangeTheKey(const DatabaseFixture& db) {
    db.Exec(QStringLiteral("UPDATE Balls SET B1 = 11 WHERE Question = 105"));
    db.Exec(QStringLiteral("UPDATE Balls SET B1 = 4 WHERE Question = 17"));
}

// The scores of a test with these choices under the changed key, summed here from the
// generated content's points question by question: [0] the total, [k] scale k.
std::array<int, 18> ScoresAfterTheChange(const std::vector<int>& choices) {
    std::array<int, 18> scores{};
    for (int question = 1; question <= 105; ++question) {
        const int choice = choices[size_t(question - 1)];
        int points = DatabaseFixture::Points(question)[size_t(choice - 1)];
        if (choice == 2 && question == 105)
            points = 11;
        if (choice == 2 && question == 17)
            points = 4;
        scores[size_t(DatabaseFixture::ScaleOf(question))] += points;
        scores[0] += points;
    }
    return scores;
}

DatabaseFixture::Respondent Named(const char* name, const std::array<int, 17>& scales,
                                  int total) {
    DatabaseFixture::Respondent respondent{QString::fromUtf8(name), false, QDate(1980, 4, 30),
                                           QStringLiteral("инженер")};
    respondent.S = scales;
    respondent.Balls = total;
    return respondent;
}

// The scores the unchanged generated key gives to every second answer: 1 a question.
const std::array<int, 17> EverySecond = {7, 7, 7, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};

class RescoreTest : public ToolEngineTest {
protected:
    std::vector<QVariantList> Employer() const {
        return db_->Rows(QStringLiteral("SELECT * FROM Employer ORDER BY ID"));
    }

    // Respondents of every kind: with their scores stored right under the old key, stored
    // wrong, without a run, with a run short of an answer, with an unfinished latest run and
    // with two finished runs.
    void Fill() {
        const QString started = QStringLiteral("2026-12-01T10:00:00+03:00");
        const QString finished = QStringLiteral("2026-12-01T10:20:00+03:00");
        right_ = db_->InsertRespondent(Named("Иванова А.Б.", EverySecond, 105));
        db_->InsertRun(right_, started, finished, All(2));
        const qlonglong firsts = db_->InsertRespondent(Named("Петров П.П.", {}, 0));
        db_->InsertRun(firsts, started, finished, All(1));
        db_->InsertRespondent(Named("Сидоров С.С.", {5, 5, 5}, 15)); // stored before runs
        const qlonglong short_ = db_->InsertRespondent(Named("Кузнецов К.К.", {1}, 1));
        db_->InsertRun(short_, started, finished, All(2, 104));
        const qlonglong unfinished = db_->InsertRespondent(Named("Новиков Н.Н.", {}, 0));
        db_->InsertRun(unfinished, started, finished, All(2));
        db_->InsertRun(unfinished, QStringLiteral("2026-12-02T10:00:00+03:00"));
        retested_ = db_->InsertRespondent(Named("Орлова О.О.", EverySecond, 105));
        db_->InsertRun(retested_, started, finished, All(3));
        db_->InsertRun(retested_, QStringLiteral("2026-12-02T10:00:00+03:00"),
                       QStringLiteral("2026-12-02T10:20:00+03:00"), All(2));
        wrong_ = db_->InsertRespondent(Named("Мартынова М.М.", {}, 0));
        db_->InsertRun(wrong_, started, finished, Mixed());
        // A second row of points for a question: a test takes the first, and so does rescore.
        db_->Exec(QStringLiteral(
            "INSERT INTO Balls (Question, Factor, A1, B1, C1) VALUES (1, 0, 100, 100, 100)"));
    }

    // The rows of Employer with the given respondents' scores replaced.
    std::vector<QVariantList> With(std::vector<QVariantList> rows,
                                   const std::map<qlonglong, std::array<int, 18>>& scores) const {
        for (QVariantList& row : rows) {
            const auto found = scores.find(row[0].toLongLong());
            if (found == scores.end())
                continue;
            for (int scale = 1; scale <= 17; ++scale)
                row[4 + scale] = qlonglong(found->second[size_t(scale)]);
            row[22] = qlonglong(found->second[0]);
        }
        return rows;
    }

    qlonglong right_ = 0, retested_ = 0, wrong_ = 0;
};

TEST_P(RescoreTest, CountsTheScoresAgainFromTheAnswersAndTheKeyNow) {
    Fill();
    ChangeTheKey(*db_);
    const std::vector<QVariantList> before = Employer();
    const std::array<int, 18> second = ScoresAfterTheChange(All(2));
    const std::array<int, 18> mixed = ScoresAfterTheChange(Mixed());
    ASSERT_EQ(second[3], 17);
    ASSERT_EQ(second[17], 9);
    ASSERT_EQ(second[0], 118);

    const ToolRun dry = Tool({"rescore", "--dry-run"});
    EXPECT_EQ(dry.Code, 0) << dry.Err.join('\n').toStdString();
    EXPECT_EQ(dry.Err, QStringList());
    const QString summary = QStringLiteral("у 3 из 4 испытуемых с завершённым тестом.");
    EXPECT_EQ(dry.Out,
              (QStringList{
                  "Баллы изменятся у испытуемых (ключ ID, ФИО, сумма сейчас → после пересчёта):",
                  QStringLiteral("%1  Иванова А.Б.  105 → 118").arg(right_),
                  QStringLiteral("%1  Орлова О.О.  105 → 118").arg(retested_),
                  QStringLiteral("%1  Мартынова М.М.  0 → %2").arg(wrong_).arg(mixed[0]),
                  "Пробный пересчёт по очкам базы " + db_->Where() +
                      ", ничего не изменено: баллы изменились бы " + summary,
                  "Не пересчитаны, так как их ответы не записаны: 2.",
                  "Тест не завершён, баллов нет: 1."}));
    EXPECT_EQ(Employer(), before) << "a dry run changes nothing";

    const ToolRun run = Tool({"rescore"});
    EXPECT_EQ(run.Code, 0) << run.Err.join('\n').toStdString();
    EXPECT_EQ(run.Out, (QStringList{"Баллы пересчитаны по очкам базы " + db_->Where() +
                                        ": изменились " + summary,
                                    "Не пересчитаны, так как их ответы не записаны: 2.",
                                    "Тест не завершён, баллов нет: 1."}));
    const std::vector<QVariantList> after =
        With(before, {{right_, second}, {retested_, second}, {wrong_, mixed}});
    EXPECT_EQ(Employer(), after);

    const ToolRun again = Tool({"rescore"});
    EXPECT_EQ(again.Code, 0);
    ASSERT_FALSE(again.Out.isEmpty());
    EXPECT_EQ(again.Out[0], "Баллы пересчитаны по очкам базы " + db_->Where() +
                                ": изменились у 0 из 4 испытуемых с завершённым тестом.");
    EXPECT_EQ(Employer(), after);
}

// Points check calls wrong are refused with check's own words, and nothing changes.
TEST_P(RescoreTest, PointsThatCheckRefusesAreRefused) {
    const struct {
        const char* Name;
        const char* Change;
        const char* Said;
    } cases[] = {
        {"a question without points", "DELETE FROM Balls WHERE Question = 5",
         "в таблице Balls нет очков вопросов 5"},
        {"sums a 16-bit score cannot hold", "UPDATE Balls SET C1 = 20000 WHERE Question IN (2, 19)",
         "в таблице Balls сумма очков шкалы 2 может выйти за пределы -32768..32767 поля S2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
        const qlonglong key = db.InsertRespondent(Named("Мартынова М.М.", {}, 0));
        db.InsertRun(key, QStringLiteral("2026-12-01T10:00:00+03:00"),
                     QStringLiteral("2026-12-01T10:20:00+03:00"), Mixed());
        db.Exec(QString::fromUtf8(c.Change));
        const std::vector<QVariantList> before =
            db.Rows(QStringLiteral("SELECT * FROM Employer ORDER BY ID"));

        const ToolRun check = Tool({"check"});
        ASSERT_EQ(check.Code, 1);
        QStringList refused;
        for (const QString& line : check.Err)
            if (line.startsWith(QStringLiteral("в таблице Balls")))
                refused << line;
        EXPECT_TRUE(refused.contains(QString::fromUtf8(c.Said))) << check.Err.join('\n').toStdString();

        for (const QStringList& args : {QStringList{"rescore"}, QStringList{"rescore", "--dry-run"}}) {
            const ToolRun run = Tool(args);
            EXPECT_EQ(run.Code, 1);
            EXPECT_EQ(run.Out, QStringList());
            EXPECT_EQ(run.Err, refused + QStringList{"С такими очками баллы испытуемых не "
                                                     "пересчитать; база данных " +
                                                     db.Where() +
                                                     " не изменена. Исправьте очки в таблице "
                                                     "Balls (testing-db import ПАПКА) и "
                                                     "повторите."});
            EXPECT_EQ(db.Rows(QStringLiteral("SELECT * FROM Employer ORDER BY ID")), before);
        }
    }
}

// A database made before the record of runs keeps no answers: nobody can be counted again.
TEST_P(RescoreTest, ADatabaseWithoutTheRecordOfRuns) {
    Fill();
    ChangeTheKey(*db_);
    db_->DropRunTables();
    const std::vector<QVariantList> before = Employer();
    const ToolRun run = Tool({"rescore"});
    EXPECT_EQ(run.Code, 0) << run.Err.join('\n').toStdString();
    EXPECT_EQ(run.Out, (QStringList{"Баллы пересчитаны по очкам базы " + db_->Where() +
                                        ": изменились у 0 из 0 испытуемых с завершённым тестом.",
                                    "Не пересчитаны, так как их ответы не записаны: 7."}));
    EXPECT_EQ(Employer(), before);
}

} // namespace

INSTANTIATE_FOR_ENGINES(RescoreTest);
