// The jobs driven as a window drives them, through their progress interface: the phase each
// job shows and how far it counts, a cancel in the middle of any of them (a re-scoring too)
// leaving no file and no change behind, and the same file as testing-db writes with the same options.
#include "jobs/Backup.h"
#include "jobs/Export.h"
#include "jobs/Prepare.h"
#include "jobs/Reports.h"
#include "jobs/Rescore.h"
#include "tests/database/RunRecords.h"
#include "tests/database/ToolProcess.h"

#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A progress as a test sees it: the phases begun, the steps of the last one, how many are
// open, and a cancel once cancelAfter steps are done in all (never when negative).
class TRecordingProgress final : public TJobProgress {
public:
    explicit TRecordingProgress(qint64 cancelAfter = -1) : cancelAfter_(cancelAfter) {}

    void Begin(const QString& caption, qint64 total) override {
        EXPECT_EQ(Open, 0) << "a phase begun inside another";
        Captions << caption;
        Total = total;
        Steps = 0;
        ++Open;
    }
    void SetTotal(qint64 total) override { Total = total; }
    void Step(qint64 count) override {
        EXPECT_EQ(Open, 1) << "a step outside a phase";
        Steps += count;
        allSteps_ += count;
        CheckCancelled();
    }
    void End() override { --Open; }
    void CheckCancelled() override {
        if (cancelAfter_ >= 0 && allSteps_ >= cancelAfter_)
            throw ECancelled(QStringLiteral("Отменено."));
    }

    QStringList Captions;
    qint64 Total = 0, Steps = 0;
    int Open = 0;

private:
    qint64 cancelAfter_;
    qint64 allSteps_ = 0;
};

class JobsTest : public ToolEngineTest {
protected:
    void SetUp() override {
        ToolEngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AddManyRespondents(*db_, Respondents);
        AddRun(*db_, 1, QStringLiteral("2024-03-05T10:00:00+05:00"),
               QStringLiteral("2024-03-05T10:20:00+05:00"), AnswersUpTo(105));
    }

    TExportOptions Export(const char* name) const {
        TExportOptions options;
        options.File = Path(name);
        return options;
    }
    TBackupOptions Backup(const char* name) const {
        TBackupOptions options;
        options.File = Path(name);
        return options;
    }
    TRestoreOptions Restore(const QString& copy) const {
        TRestoreOptions options;
        options.File = copy;
        options.Force = true;
        return options;
    }
    TReportOptions Report() const {
        TReportOptions options;
        options.File = Path("report.pdf");
        return options;
    }
    // A copy of the database as it is now, for the restores.
    QString MakeCopy() const {
        TNoProgress none;
        BackupDatabase(Backup("copy.db"), none);
        return Path("copy.db");
    }
    std::vector<QVariantList> Employer() const {
        return db_->Rows(QStringLiteral("SELECT * FROM Employer ORDER BY ID"));
    }

    static constexpr int Respondents = 40;
};

using TJob = std::function<void(TJobProgress&)>;

TEST_P(JobsTest, EachJobShowsOnePhaseThatCountsItsWork) {
    const QString copy = MakeCopy();
    const bool file = Engine() == TEngine::Sqlite;
    const struct {
        const char* Name;
        TJob Run;
        QStringList Captions;
        qint64 Total; // the steps of the phase; 0: known to the job only
        bool ByPages; // a file's pages go 1024 at a time: the last step may pass the total
    } cases[] = {
        {"export csv",
         [&](TJobProgress& p) { ExportRespondents(Export("out.csv"), p); },
         {"Выгрузка"},
         Respondents,
         false},
        {"export xlsx",
         [&](TJobProgress& p) { ExportRespondents(Export("out.xlsx"), p); },
         {"Выгрузка"},
         Respondents,
         false},
        {"backup",
         [&](TJobProgress& p) { BackupDatabase(Backup("again.db"), p); },
         {file ? "Копия (страниц)" : "Копия"},
         0,
         file},
        {"restore",
         [&](TJobProgress& p) { RestoreDatabase(Restore(copy), p); },
         {"Восстановление"},
         0,
         false},
        {"report",
         [&](TJobProgress& p) { WriteReports(Report(), p); },
         {"Отчёт"},
         Respondents,
         false},
        // The first respondent's finished run gives scores other than those stored.
        {"rescore", [&](TJobProgress& p) { EXPECT_EQ(RescoreRespondents({}, p).Changed, 1); },
         {"Пересчёт баллов"}, Respondents, false},
        // Only a file's loosely typed records are read through, 65 536 at a step.
        {"check", [&](TJobProgress& p) { EXPECT_TRUE(CheckTestDatabase({}, p).Ready()); },
         file ? QStringList{"Проверка записей испытуемых"} : QStringList{}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecordingProgress progress;
        c.Run(progress);
        EXPECT_EQ(progress.Captions, c.Captions);
        EXPECT_EQ(progress.Open, 0);
        if (c.Captions.isEmpty())
            continue;
        EXPECT_GT(progress.Total, 0);
        if (c.Total > 0) {
            EXPECT_EQ(progress.Total, c.Total);
        }
        // Every step counted, and no more than there are.
        if (c.ByPages) {
            EXPECT_GE(progress.Steps, progress.Total);
        } else {
            EXPECT_EQ(progress.Steps, progress.Total);
        }
    }
}

TEST_P(JobsTest, ACancelLeavesNoFileAndNoChange) {
    const QString copy = MakeCopy();
    db_->Exec(QStringLiteral("DELETE FROM Employer WHERE ID > 30"));
    const std::vector<QVariantList> before = Employer();
    const QStringList files = FilesIn(db_->Folder());
    const struct {
        const char* Name;
        TJob Run;
    } cases[] = {
        {"export csv", [&](TJobProgress& p) { ExportRespondents(Export("out.csv"), p); }},
        {"export xlsx", [&](TJobProgress& p) { ExportRespondents(Export("out.xlsx"), p); }},
        {"backup", [&](TJobProgress& p) { BackupDatabase(Backup("again.db"), p); }},
        {"restore", [&](TJobProgress& p) { RestoreDatabase(Restore(copy), p); }},
        {"restore refused before any change",
         [&](TJobProgress& p) {
             TRestoreOptions options = Restore(copy);
             options.BeforeChanging = [](const TRestorePlan& plan) {
                 EXPECT_FALSE(plan.NewSchema);
                 EXPECT_EQ(plan.Present.at("Employer"), 30);
                 EXPECT_EQ(plan.Copied.at("Employer"), Respondents);
                 throw ECancelled(QStringLiteral("Отменено."));
             };
             RestoreDatabase(options, p);
         }},
        {"report", [&](TJobProgress& p) { WriteReports(Report(), p); }},
        // The first respondent's scores are rewritten at the first step, and undone.
        {"rescore", [&](TJobProgress& p) { RescoreRespondents({}, p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecordingProgress progress(5);
        EXPECT_THROW(c.Run(progress), ECancelled);
        EXPECT_EQ(progress.Open, 0);
        EXPECT_EQ(FilesIn(db_->Folder()), files);
        EXPECT_EQ(Employer(), before);
    }
}

TEST_P(JobsTest, AnExportGivesTheToolsFile) {
    const struct {
        QStringList Args;
        bool Answers, Excel;
    } cases[] = {
        {{}, false, false},
        {{"--answers", "--excel"}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const ToolResult tool =
            RunTool(QStringList{"export", Path("tool.csv"), "--force"} + c.Args);
        ASSERT_EQ(tool.Code, 0) << tool.Err.toStdString();
        TExportOptions options = Export("job.csv");
        options.Answers = c.Answers;
        options.Excel = c.Excel;
        options.Force = true;
        TNoProgress none;
        const TExportResult done = ExportRespondents(options, none);
        EXPECT_EQ(done.Written, Respondents);
        EXPECT_TRUE(done.Notices.isEmpty());
        QFile job(Path("job.csv")), made(Path("tool.csv"));
        ASSERT_TRUE(job.open(QIODevice::ReadOnly) && made.open(QIODevice::ReadOnly));
        const QByteArray bytes = job.readAll();
        EXPECT_GT(bytes.count('\n'), Respondents);
        EXPECT_EQ(bytes, made.readAll());
    }
}

// More respondents than a worksheet has rows for. Only their count matters to the export's
// refusal, so the triggers that keep the key runs and the names' index are put out of the way
// first, for speed.
void FillPastASheet(const DatabaseFixture& db) {
    if (db.Engine() == TEngine::Sqlite) {
        db.Exec(QStringLiteral("DROP TRIGGER EmployerKeyRunsInsert"));
        db.Exec(QStringLiteral("DROP TRIGGER EmployerNamesInsert"));
        db.Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < 1048576) INSERT INTO Employer (FIO) SELECT NULL FROM n"));
    } else {
        db.Exec(QStringLiteral("ALTER TABLE Employer DISABLE TRIGGER USER"));
        db.Exec(QStringLiteral(
            "INSERT INTO Employer (FIO) SELECT NULL FROM generate_series(1, 1048576)"));
    }
}

// What an export says it cannot do names what the one who asked has to act with: the tool's
// options, or the window's controls.
TEST_P(JobsTest, AnExportSpeaksOfTheToolsOptionsOrTheWindowsControls) {
    const QString noRuns = "В базе нет записей о начале тестов (таблиц Runs и Answers; их "
                           "добавляет %1): отбор по датам не оставит никого.";
    const QString tooMany = "В базе 1048616 испытуемых, а в лист Excel помещается не больше "
                            "1048575. Выгрузите их в файл .csv или %1.";
    const struct {
        TAskedFrom From;
        QString NoRuns, TooMany;
    } cases[] = {
        {TAskedFrom::Tool, noRuns.arg("testing-db upgrade"),
         tooMany.arg("по частям (--since, --until)")},
        {TAskedFrom::Window, noRuns.arg("«Данные» → «О базе данных...» → «Обновить»"),
         tooMany.arg("по частям, отметив «только тестирования с … по …»")},
    };
    db_->DropRunTables();
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.From));
        TExportOptions options = Export("out.csv");
        options.Since = QDate(2024, 3, 1);
        options.AskedFrom = c.From;
        options.Force = true;
        TNoProgress none;
        const TExportResult done = ExportRespondents(options, none);
        EXPECT_EQ(done.Notices, QStringList{c.NoRuns});
        EXPECT_EQ(done.Written, 0);
    }
    FillPastASheet(*db_);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.From));
        TExportOptions options = Export("out.xlsx");
        options.AskedFrom = c.From;
        TNoProgress none;
        try {
            ExportRespondents(options, none);
            ADD_FAILURE() << "a workbook of more respondents than a sheet holds was written";
        } catch (const Exception& refusal) {
            EXPECT_EQ(refusal.Message(), c.TooMany);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(Path("out.xlsx")));
}

INSTANTIATE_FOR_ENGINES(JobsTest);

} // namespace

// The windows write a database's counts with the thousands apart, the tool plainly, in the
// same words.
TEST(DescribeContents, TheWindowsGroupTheThousandsAndTheToolDoesNot) {
    const TRowCounts counts{{"Employer", 3002}, {"Runs", 3002},  {"Answers", 315105},
                            {"Table1", 105},    {"Balls", 1785}, {"Refs", 42},
                            {"Table2", 17}};
    const QString gap(QChar(0x00A0));
    EXPECT_EQ(DescribeContents(counts, TCountStyle::Grouped),
              "испытуемых 3" + gap + "002, тестирований 3" + gap + "002, ответов 315" + gap +
                  "105, вопросов 105, строк очков 1" + gap +
                  "785, заключений 42, описаний шкал 17");
    EXPECT_EQ(DescribeContents(counts),
              "испытуемых 3002, тестирований 3002, ответов 315105, вопросов 105, строк очков "
              "1785, заключений 42, описаний шкал 17");
    EXPECT_EQ(DescribeContents({}, TCountStyle::Grouped),
              "испытуемых 0, тестирований 0, ответов 0, вопросов 0, строк очков 0, заключений 0, "
              "описаний шкал 0");
}
