// Several workstations run questionnaires on one database at the same moment, some with
// identical respondents: every run's scores end up in the record that run stored, and no
// record is lost or written over. Each workstation is the program itself in a process of its
// own, with its own connection, as in a testing centre (WorkstationRun.cpp).
#include "tests/database/Workstation.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/QtPrinters.h"

#include <QFile>
#include <QProcess>
#include <array>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

class ConcurrentRunsTest : public ::testing::TestWithParam<TEngine> {};

TEST_P(ConcurrentRunsTest, EveryRunsScoresLandInItsOwnRecord) {
    if (GetParam() == TEngine::Postgres)
        SKIP_WITHOUT_POSTGRES();
    DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
    const int stations = 6, runs = 8;
    const auto same = [](int station) { return station < 3; }; // three identical respondents
    const QString go = db.Folder() + "/go";

    std::vector<std::unique_ptr<QProcess>> workstations;
    for (int station = 0; station < stations; ++station) {
        auto process = std::make_unique<QProcess>();
        process->start(WORKSTATION_PATH, {QString::number(station), QString::number(runs),
                                          same(station) ? "1" : "0", go});
        ASSERT_TRUE(process->waitForStarted()) << station;
        workstations.push_back(std::move(process));
    }
    QFile(go).open(QIODevice::WriteOnly);

    // The record each run says its scores went to.
    std::map<qlonglong, std::pair<int, int>> runOfKey;
    for (int station = 0; station < stations; ++station) {
        QProcess& process = *workstations[station];
        ASSERT_TRUE(process.waitForFinished(120000)) << station;
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QStringList lines =
            QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), runs) << station;
        for (const QString& line : lines) {
            const QStringList parts = line.split(' ');
            ASSERT_EQ(parts.size(), 3) << line.toStdString();
            const qlonglong key = parts[2].toLongLong();
            EXPECT_EQ(runOfKey.count(key), 0u) << "two runs wrote to record " << key;
            runOfKey[key] = {parts[0].toInt(), parts[1].toInt()};
        }
    }

    // Each run's record as its entries and answers make it (see Workstation.h), and its
    // answers recorded beside it: how many and the sum of the choices 1 to 3.
    std::vector<QVariantList> expected, expectedAnswers;
    for (const auto& [key, run] : runOfKey) {
        const auto [station, number] = run;
        const TWorkstationRespondent who = WorkstationRespondent(station, number, same(station));
        QVariantList row{key, who.FIO, qlonglong(who.Woman ? 1 : 0),
                         who.Birthday.toString(Qt::ISODate), who.Status};
        std::array<qlonglong, 18> sums{};
        qlonglong choices = 0;
        for (int question = 1; question <= 105; ++question) {
            const int choice = WorkstationChoice(station, number, question);
            const int points = DatabaseFixture::Points(question)[choice];
            sums[DatabaseFixture::ScaleOf(question)] += points;
            sums[0] += points;
            choices += choice + 1;
        }
        expectedAnswers.push_back({key, qlonglong(105), choices});
        for (int k = 1; k <= 17; ++k)
            row << sums[k];
        row << sums[0];
        expected.push_back(row);
    }
    EXPECT_EQ(expected.size(), size_t(stations * runs));
    EXPECT_EQ(
        db.Rows("select ID, FIO, Gender, Birthday, Status, S1, S2, S3, S4, S5, S6, S7, S8, "
                "S9, S10, S11, S12, S13, S14, S15, S16, S17, Balls from Employer order by ID"),
        expected);
    EXPECT_EQ(db.Rows("select r.Employer, count(*), sum(a.Choice) from Runs r join Answers a on "
                      "a.Run = r.ID group by r.Employer order by r.Employer"),
              expectedAnswers);
}

INSTANTIATE_FOR_ENGINES(ConcurrentRunsTest);

} // namespace
