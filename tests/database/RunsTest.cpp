// The record of each run: moments with their offset, the Runs and Answers rows written,
// read back and deleted on both engines, and a database made before the tables upgraded.
#include "database/Runs.h"
#include "database/Schema.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Takes no argument: the alias "Test" is what ties the connection to the fixture's database, so
// each test builds its DatabaseFixture before calling this.
std::unique_ptr<TDriverConnection> Connect() {
    return OpenDriverConnection(ResolveAlias(QStringLiteral("Test")));
}

// Choices 1, 2, 3 in turn; question N took N + 0.25 seconds, the first 0.0004 s (under the
// millisecond kept).
TRunAnswers SomeAnswers() {
    TRunAnswers answers;
    for (int i = 0; i < AnswerCount; ++i) {
        answers.Choices[i] = i % 3 + 1;
        // i counts from 0 and questions from 1, so question 8 is i = 7 and gets 8.25. A quarter is
        // exact in binary floating point, which lets the round trip compare the seconds for
        // equality.
        answers.Seconds[i] = i + 1.25;
    }
    // Replaces the 1.25 the loop gave question 1; the round trip expects it back as 0.0, a time
    // that is present and not a missing one.
    answers.Seconds[0] = 0.0004;
    return answers;
}

// Holds no database of its own: each TEST_P builds a DatabaseFixture with Engine(), so a test, or
// one case of a loop, starts from fresh generated content.
class RunsTest : public EngineTest {};

} // namespace

TEST(Moments, AreWrittenWithTheirOffsetAndReadInEitherEnginesForm) {
    const QDateTime moscow(QDate(2026, 12, 22), QTime(9, 41, 5), Qt::OffsetFromUTC, 3 * 3600);
    // The minus covers the hours and the half hour together: -(10800 + 1800) = -12600 s, which is
    // -03:30. The moment is 02:30 UTC on 3 January, the form a case below reads back.
    const QDateTime newfoundland(QDate(2026, 1, 2), QTime(23, 0, 0), Qt::OffsetFromUTC,
                                 -(3 * 3600 + 1800));
    const QDateTime utc(QDate(2026, 6, 1), QTime(0, 0, 0), Qt::UTC);
    EXPECT_EQ(MomentText(moscow), "2026-12-22T09:41:05+03:00");
    EXPECT_EQ(MomentText(newfoundland), "2026-01-02T23:00:00-03:30");
    // UTC is written as a numeric offset too, not as Z, though Z is accepted when reading.
    EXPECT_EQ(MomentText(utc), "2026-06-01T00:00:00+00:00");
    // Milliseconds are cut off, not rounded: 5.999 s stays 05 and does not become 06.
    EXPECT_EQ(MomentText(moscow.addMSecs(999)), "2026-12-22T09:41:05+03:00");

    struct Case {
        const char* text;
        QDateTime moment; // invalid: not a moment
    };
    const Case cases[] = {
        {"2026-12-22T09:41:05+03:00", moscow},
        {"2026-12-22 06:41:05+00", moscow},
        {"2026-12-22 06:41:05.123456+00", moscow}, // in whole seconds
        {"2026-12-22T06:41:05Z", moscow},
        {"2026-01-03 02:30:00+00", newfoundland},
        {"2026-01-02T23:00:00-0330", newfoundland},
        {"2026-12-22T09:41:05", QDateTime()}, // no offset: which moment is unknown
        {"2026-02-30T09:41:05+03:00", QDateTime()},
        {"вчера", QDateTime()},
        {"", QDateTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QDateTime read = MomentFromText(QString::fromUtf8(c.text));
        // Validity is compared first, because an invalid QDateTime has no moment to compare; the
        // 30th of February and a missing offset must both end here.
        EXPECT_EQ(read.isValid(), c.moment.isValid());
        if (c.moment.isValid()) {
            // Compares the instants, not the clock readings: 06:41:05+00 and 09:41:05+03:00 are
            // equal. Doing it in milliseconds also shows that the fraction .123456 was dropped.
            EXPECT_EQ(read.toMSecsSinceEpoch(), c.moment.toMSecsSinceEpoch());
        }
    }
}

TEST_P(RunsTest, ARunIsWrittenReadBackAndDeletedWithItsRecord) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    const qlonglong own = db.InsertRespondent({"Петров П.П.", false, QDate(1980, 3, 5), "инженер"});
    const qlonglong other = db.InsertRespondent({"Сидоров С.С.", false, QDate(1970, 1, 2), "врач"});
    // A finished run of somebody else with three answers; the end of the test uses it to show that
    // DeleteRuns touches one respondent only.
    const qlonglong otherRun = db.InsertRun(other, "2026-01-01T10:00:00+03:00",
                                            "2026-01-01T10:30:00+03:00", {1, 2, 3});
    auto connection = Connect();
    ASSERT_TRUE(HasRunTables(*connection));

    // An offset of +05:00, so the moment must survive storage whatever offset it is read back
    // with; that is why the checks below compare seconds since the epoch.
    const QDateTime started(QDate(2026, 12, 22), QTime(9, 41, 5), Qt::OffsetFromUTC, 5 * 3600);
    const qlonglong run = StartRun(*connection, own, started);
    std::optional<TRunRecord> read = LatestRun(*connection, own);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Id, run);
    EXPECT_EQ(read->Started.toSecsSinceEpoch(), started.toSecsSinceEpoch());
    EXPECT_FALSE(read->Finished);
    // Starting a run writes its row alone; the answers arrive together when it finishes.
    EXPECT_EQ(db.Value("select count(*) from Answers where Run = ?", {run}).toInt(), 0);

    const QDateTime finished = started.addSecs(20 * 60);
    {
        // The finishing moment and the answers are written in one transaction that the caller
        // opens and commits, so the two are stored together or not at all.
        TTransaction transaction(*connection);
        EXPECT_TRUE(FinishRun(*connection, run, own, started, finished, SomeAnswers(),
                              HasAnswerSeconds(*connection)));
        transaction.Commit();
    }
    read = LatestRun(*connection, own);
    ASSERT_TRUE(read && read->Finished);
    EXPECT_EQ(read->Finished->toSecsSinceEpoch(), finished.toSecsSinceEpoch());
    std::vector<QVariantList> expected;
    // Question 1 comes back as 0.0 because its 0.0004 s is less than a millisecond. The vectors
    // are compared in order, so RecordedAnswers has to return the answers by question number.
    for (int i = 0; i < AnswerCount; ++i)
        expected.push_back({i + 1, i % 3 + 1, i == 0 ? 0.0 : i + 1.25});
    std::vector<QVariantList> stored;
    // A missing time turns into -1, which equals none of the expected values, so lost seconds fail
    // the comparison instead of passing as 0.0.
    for (const TRecordedAnswer& answer : RecordedAnswers(*connection, run))
        stored.push_back({answer.Question, answer.Choice, answer.Seconds.value_or(-1)});
    EXPECT_EQ(stored, expected);

    {
        TTransaction transaction(*connection);
        DeleteRuns(*connection, own);
        transaction.Commit();
    }
    EXPECT_FALSE(LatestRun(*connection, own));
    EXPECT_EQ(db.Value("select count(*) from Answers where Run = ?", {run}).toInt(), 0);
    // Only the other respondent's run is left, and the next check finds its three answers still
    // there.
    EXPECT_EQ(db.Rows("select ID from Runs"), std::vector<QVariantList>({{otherRun}}));
    EXPECT_EQ(db.Value("select count(*) from Answers").toInt(), 3);
}

TEST_P(RunsTest, AnAnswerOutOfRangeIsRefusedAndNothingIsWritten) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    const qlonglong own = db.InsertRespondent({"Петров П.П.", false, QDate(1980, 3, 5), "инженер"});
    auto connection = Connect();
    const QDateTime started = QDateTime::currentDateTime();
    const qlonglong run = StartRun(*connection, own, started);
    TRunAnswers answers = SomeAnswers();
    // Index 50 is question 51, and choices run from 1 to 3. Fifty valid answers stand before it,
    // so a write that kept the good part would show in the count below.
    answers.Choices[50] = 4;
    {
        // The exception is caught inside this block and Commit is not called, so leaving the block
        // gives up whatever FinishRun had written. The counts are taken only after that.
        TTransaction transaction(*connection);
        EXPECT_THROW(FinishRun(*connection, run, own, started, QDateTime::currentDateTime(),
                               answers, true),
                     EDatabaseError);
    }
    EXPECT_EQ(db.Value("select count(*) from Answers").toInt(), 0);
    // StartRun ran outside the abandoned transaction, so the run's row is still there to
    // dereference, and it must not be marked finished.
    EXPECT_FALSE(LatestRun(*connection, own)->Finished);
}

// A run finishes only in its own row: the one of its key, for its record, started when it
// started and not finished yet. Any other row gets nothing, and neither do the answers.
TEST_P(RunsTest, ARunFinishesOnlyInItsOwnRow) {
    struct Case {
        const char* name;
        int employer;        // 0 the run's own record, 1 another
        qint64 startShift;   // seconds from the run's start
        const char* finished; // empty: not finished
        bool own;
    };
    // The first case is the control that succeeds; each of the others changes exactly one property
    // of the row, so a refusal can be put down to that property.
    const Case cases[] = {
        {"its own row", 0, 0, "", true},
        {"another record's", 1, 0, "", false},
        {"started at another moment", 0, 60, "", false},
        {"finished already", 0, 0, "2026-12-22T10:00:00+05:00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
        const qlonglong own =
            db.InsertRespondent({"Петров П.П.", false, QDate(1980, 3, 5), "инженер"});
        const qlonglong other =
            db.InsertRespondent({"Сидоров С.С.", false, QDate(1970, 1, 2), "врач"});
        const QDateTime started(QDate(2026, 12, 22), QTime(9, 41, 5), Qt::OffsetFromUTC,
                                5 * 3600);
        // The row is varied here while FinishRun below gets the same own and started in each case.
        // The shift of 60 s, for example, stores 09:42:05 where FinishRun asks for 09:41:05.
        const qlonglong run = db.InsertRun(c.employer == 0 ? own : other,
                                           MomentText(started.addSecs(c.startShift)), c.finished);
        auto connection = Connect();
        {
            TTransaction transaction(*connection);
            EXPECT_EQ(FinishRun(*connection, run, own, started, started.addSecs(600),
                                SomeAnswers(), true),
                      c.own);
            // Commits after a refusal as well: answers written by mistake would then stay in the
            // table and be counted below, not vanish with the transaction.
            transaction.Commit();
        }
        EXPECT_EQ(db.Value("select count(*) from Answers").toInt(), c.own ? AnswerCount : 0);
        // A refused run keeps its state, so a null Finished remains for another record's row and
        // for the shifted start. It does not remain for the run just finished or for the one
        // finished before.
        const bool leftUnfinished = !c.own && std::string(c.finished).empty();
        EXPECT_EQ(db.Value("select count(*) from Runs where Finished is null").toInt(),
                  leftUnfinished ? 1 : 0);
    }
    // No row at all.
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    auto connection = Connect();
    TTransaction transaction(*connection);
    // No run has been inserted here, so key 7 matches nothing. That is reported by the result
    // false, as for a row that does not match, and not by an exception.
    EXPECT_FALSE(FinishRun(*connection, 7, 1, QDateTime::currentDateTime(),
                           QDateTime::currentDateTime(), SomeAnswers(), true));
}

// SQLite keeps moments as text, which may hold anything; a timestamptz holds moments only.
TEST(Runs, AStoredMomentThatIsNoMomentIsNamed) {
    DatabaseFixture db;
    const qlonglong own = db.InsertRespondent({"Петров П.П.", false, QDate(1980, 3, 5), "инженер"});
    const qlonglong run = db.InsertRun(own, "позавчера");
    auto connection = Connect();
    // Caught by hand because the text of the message matters. It must give the run's ID and quote
    // the stored value, so that the row can be found and corrected.
    try {
        LatestRun(*connection, own);
        FAIL() << "no error";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("В таблице Runs у записи тестирования %1 время начала "
                                 "«позавчера» не дата и время.")
                      .arg(run));
    }
}

TEST_P(RunsTest, AnOlderDatabaseIsUpgradedAndNothingElseChanges) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    // Gives the respondent scores that are not zero (1 and 2, total 3), so an upgrade that reset
    // them would show in the dump.
    db.InsertRespondent({"Петров П.П.", false, QDate(1980, 3, 5), "инженер", {1, 2}, 3});
    db.DropRunTables();
    // Reads the five tables that the upgrade must leave alone. The explicit order makes two dumps
    // comparable row by row.
    auto dump = [&] {
        std::vector<std::vector<QVariantList>> tables;
        for (const char* table : {"Employer", "Table1", "Balls", "Refs", "Table2"})
            tables.push_back(db.Rows(
                QStringLiteral("select * from %1 order by %2").arg(table, db.StoredOrder())));
        return tables;
    };
    const auto before = dump();
    auto connection = Connect();
    EXPECT_FALSE(HasRunTables(*connection));
    EXPECT_FALSE(HasAnswerSeconds(*connection)) << "no Answers at all";
    EXPECT_FALSE(ReadRunSchema(*connection).Tables);
    EXPECT_FALSE(ReadRunSchema(*connection).Seconds);
    QStringList warnings;
    // An older database remains usable: check may report the absent tables, but only as a warning,
    // and the one warning has to name the command that adds them.
    for (const TContentProblem& problem : CheckDatabase(*connection)) {
        EXPECT_TRUE(problem.Warning) << problem.ToString().toStdString();
        warnings << problem.ToString();
    }
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("нет таблиц Runs и Answers")) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains("testing-db upgrade")) << warnings[0].toStdString();

    EXPECT_EQ(UpgradeSchema(*connection).Added, QStringList({"Runs", "Answers"}));
    EXPECT_TRUE(HasRunTables(*connection));
    EXPECT_TRUE(HasAnswerSeconds(*connection));
    // Any letter case of the column, as the engine's own names are matched.
    EXPECT_TRUE(connection->HasColumn("answers", "seconds"));
    EXPECT_TRUE(connection->HasColumn("ANSWERS", "Run"));
    // Letter case is ignored but the name must match in full: Second is not taken for Seconds. An
    // unknown table, as on the next line, gives false and no error.
    EXPECT_FALSE(connection->HasColumn("Answers", "Second"));
    EXPECT_FALSE(connection->HasColumn("Answer", "Seconds"));
    EXPECT_TRUE(ReadRunSchema(*connection).Tables);
    EXPECT_TRUE(ReadRunSchema(*connection).Seconds);
    // Each table under the name it was asked by, its columns in their order; one that is not
    // there left out.
    const std::map<QString, QStringList> names =
        connection->ColumnNames({"answers", "Nowhere", "RUNS"});
    ASSERT_EQ(names.size(), 2u);
    // The keys keep the caller's spelling, "answers" and "RUNS", so a caller can look up its own
    // names without knowing how the engine stores them.
    ASSERT_EQ(names.count("answers"), 1u);
    ASSERT_EQ(names.count("RUNS"), 1u);
    QStringList runs;
    // PostgreSQL folds unquoted names to lower case while SQLite keeps them as written; lowering
    // them lets one list serve both engines and still checks the column order.
    for (const QString& name : names.at("RUNS"))
        runs << name.toLower();
    EXPECT_EQ(runs, QStringList({"id", "employer", "started", "finished"}));
    EXPECT_TRUE(names.at("answers").contains("Seconds", Qt::CaseInsensitive));
    EXPECT_TRUE(CheckDatabase(*connection).empty());
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(UpgradeSchema(*connection).Added, QStringList()) << "a second upgrade adds nothing";

    // A half-made record of runs is not guessed at.
    db.Exec("drop table Answers");
    // Tables is true only when Runs and Answers both exist; with one of them gone the record
    // counts as absent.
    EXPECT_FALSE(ReadRunSchema(*connection).Tables) << "Runs alone";
    EXPECT_FALSE(ReadRunSchema(*connection).Seconds);
    EXPECT_THROW(UpgradeSchema(*connection), Exception);
    // The refused upgrade must also leave the database as it found it, without creating the absent
    // table on the way.
    EXPECT_FALSE(connection->HasTable("Answers"));
}

// Runs of no respondent and answers of no run are named by check, as warnings.
TEST_P(RunsTest, CheckWarnsAboutRunsAndAnswersThatBelongToNothing) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    const qlonglong kept = db.InsertRespondent({"Петров П.П.", false, QDate(1980, 3, 5), "инженер"});
    db.InsertRun(kept, "2026-12-22T09:41:05+03:00", "2026-12-22T10:00:00+03:00", {1, 2});
    const qlonglong gone = db.InsertRespondent({"Иванов И.И.", false, QDate(1980, 3, 5), "врач"});
    const qlonglong orphan = db.InsertRun(gone, "2026-12-22T11:00:00+03:00", {}, {});
    // The second run of the same respondent, with three answers. Its ID is not kept; the deletion
    // below relies on it being the one right after orphan.
    db.InsertRun(gone, "2026-12-22T12:00:00+03:00", "2026-12-22T12:20:00+03:00", {3, 3, 3});
    auto connection = Connect();
    // The baseline: an unfinished run and runs with only two or three answers are not problems in
    // themselves, so the warnings below come from the deletions alone.
    EXPECT_TRUE(CheckDatabase(*connection).empty());

    // Leaves both of this respondent's runs without an owner. The next line removes the later run
    // but not its answers, which makes one ownerless run and three ownerless answers; the kept
    // respondent adds to neither count.
    db.Exec("delete from Employer where ID = ?", {gone});
    db.Exec("delete from Runs where ID = ?", {orphan + 1});
    QStringList problems;
    for (const TContentProblem& problem : CheckDatabase(*connection))
        problems << problem.ToString();
    EXPECT_EQ(problems,
              QStringList({"предупреждение: в таблице Runs тестирований без записи испытуемого в "
                           "Employer: 1",
                           "предупреждение: в таблице Answers ответов без записи тестирования в "
                           "Runs: 3"}));
}

// Answers made before the seconds were kept: check warns, the program records the answers
// without them, upgrade adds the column, keeping the answers there without seconds.
TEST_P(RunsTest, AnswersWithoutSecondsAreUpgradedKeepingTheirAnswers) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    const qlonglong own = db.InsertRespondent({"Петров П.П.", false, QDate(1980, 3, 5), "инженер"});
    // The column goes before the run is inserted, so the three answers are stored in the older
    // form of the table.
    db.DropAnswerSeconds();
    const qlonglong older = db.InsertRun(own, "2026-12-01T10:00:00+03:00",
                                         "2026-12-01T10:20:00+03:00", {3, 2, 1});
    auto connection = Connect();
    EXPECT_TRUE(HasRunTables(*connection));
    EXPECT_FALSE(HasAnswerSeconds(*connection));
    EXPECT_TRUE(ReadRunSchema(*connection).Tables);
    EXPECT_FALSE(ReadRunSchema(*connection).Seconds);
    QStringList problems;
    for (const TContentProblem& problem : CheckDatabase(*connection))
        problems << problem.ToString();
    EXPECT_EQ(problems, QStringList({"предупреждение: в таблице Answers нет столбца Seconds, где "
                                     "записывается время каждого ответа; тесты проводятся, но "
                                     "время ответов не записывается. Добавить: testing-db "
                                     "upgrade"}));
    // The current time carries milliseconds, yet FinishRun has to recognise the row that StartRun
    // wrote from this same value.
    const QDateTime started = QDateTime::currentDateTime();
    const qlonglong run = StartRun(*connection, own, started);
    {
        TTransaction transaction(*connection);
        // The last argument says whether Answers has the Seconds column. It is false here,
        // matching HasAnswerSeconds above, so the choices are stored and the times in SomeAnswers
        // are left out.
        EXPECT_TRUE(FinishRun(*connection, run, own, started, QDateTime::currentDateTime(),
                              SomeAnswers(), false));
        transaction.Commit();
    }
    EXPECT_EQ(RecordedAnswers(*connection, run).size(), size_t(AnswerCount));
    // Index 7 is question 8, whose 8.25 s was passed in; the time reads as absent, not as zero.
    EXPECT_FALSE(RecordedAnswers(*connection, run)[7].Seconds);

    const TUpgrade done = UpgradeSchema(*connection);
    // A new column is reported apart from new tables, so Added stays empty while AddedColumns
    // names the table and the column.
    EXPECT_EQ(done.Added, QStringList());
    EXPECT_EQ(done.AddedColumns, QStringList({"Answers.Seconds"}));
    EXPECT_TRUE(HasAnswerSeconds(*connection));
    EXPECT_TRUE(CheckDatabase(*connection).empty());
    // The choices 3, 2, 1 survive and their seconds are null: an unknown time stays distinct from
    // an answer given in zero seconds.
    EXPECT_EQ(db.Rows("select Question, Choice, Seconds from Answers where Run = ? order by "
                      "Question",
                      {older}),
              std::vector<QVariantList>({{1, 3, QVariant()}, {2, 2, QVariant()}, {3, 1, QVariant()}}));
    EXPECT_EQ(UpgradeSchema(*connection).AddedColumns, QStringList()) << "a second adds nothing";
    // The column as the schema makes it: no negative seconds.
    EXPECT_THROW(db.Exec("update Answers set Seconds = -1 where Run = ?", {older}),
                 std::runtime_error);
}

INSTANTIATE_FOR_ENGINES(RunsTest);

// A server database made before the counters of Balls and Table2: the workstations read the
// points and the texts every time until upgrade adds both counters, which then move with
// every change of their table. Only the counters are added.
TEST(RunsOnServer, UpgradeAddsTheCountersOfBallsAndTable2) {
    SKIP_WITHOUT_POSTGRES();
    DatabaseFixture db(DatabaseFixture::Content::Generated, TEngine::Postgres);
    // The triggers go first because PostgreSQL refuses to drop a function that a trigger still
    // uses.
    db.Exec("DROP TRIGGER BallsVersionMoves ON Balls");
    db.Exec("DROP TRIGGER Table2VersionMoves ON Table2");
    db.Exec("DROP FUNCTION TableChanged()");
    db.Exec("DROP TABLE BallsVersion, Table2Version");
    db.Exec("DROP SEQUENCE BallsVersionNumbers, Table2VersionNumbers");
    {
        auto before = Connect();
        // An empty mark means that the table has no counter, so a reader cannot tell whether its
        // copy is current and has to read the table again.
        EXPECT_EQ(before->ChangeMark("Balls"), QString());
        EXPECT_EQ(before->ChangeMark("Table2"), QString());
        EXPECT_TRUE(CheckDatabase(*before).empty()) << "such a database still works";
        EXPECT_EQ(UpgradeSchema(*before).Added, QStringList({"BallsVersion", "Table2Version"}));
        EXPECT_EQ(UpgradeSchema(*before).Added, QStringList()) << "a second upgrade adds nothing";
    }
    // A new connection, opened after the upgrade, reads the marks from here on.
    auto connection = Connect();
    for (const char* table : {"Balls", "Table2"}) {
        SCOPED_TRACE(table);
        const QString mark = connection->ChangeMark(table);
        ASSERT_FALSE(mark.isEmpty());
        // Asking for the mark must not move it, or a reader would see a change each time it
        // looked.
        EXPECT_EQ(connection->ChangeMark(table), mark) << "nothing changed";
        // Sets each Factor to itself: no value differs afterwards, but the update alone must move
        // the counter.
        db.Exec(QStringLiteral("update %1 set Factor = Factor").arg(table));
        // Marks are compared only for being equal or different; nothing here relies on a later one
        // being greater.
        EXPECT_NE(connection->ChangeMark(table), mark);
    }
    EXPECT_TRUE(CheckDatabase(*connection).empty());
}
