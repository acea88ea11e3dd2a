// The long commands of testing-db on a terminal: a progress bar on standard error when it is
// a terminal (a pseudo-terminal here) and none otherwise; Ctrl+C in the middle of an export,
// a backup or a restore leaves no file and no change behind.
#include "tests/database/RunRecords.h"
#include "tests/database/ToolProcess.h"
#include "tests/support/DatabaseFixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Runs the tool's long commands against a database filled with many respondents and judges each by
// its exit code, its standard error and what it leaves behind. One test runs each command twice,
// with a terminal and without, and compares what is drawn. The other two interrupt a command once
// its bar shows, then compare the folder or the tables with a copy taken beforehand. Respondents()
// reads whole rows, so a change in any column counts.
class ProgressTest : public ToolEngineTest {
protected:
    std::vector<QVariantList> Respondents() const {
        return db_->Rows(QStringLiteral("SELECT * FROM Employer ORDER BY ID"));
    }
};

TEST_P(ProgressTest, ABarOnATerminalAndNothingOtherwise) {
    AddManyRespondents(*db_, 20);
    ToolRunOptions terminal;
    terminal.Terminal = true;
    struct Case {
        QStringList Args;
        const char* Bar;
    };
    std::vector<Case> cases = {
        {{"export", Path("out.csv"), "--force"}, "Выгрузка ["},
        {{"export", Path("out.xlsx"), "--force"}, "Выгрузка ["},
        {{"backup", Path("copy.db"), "--force"}, "Копия"},
        {{"restore", Path("copy.db"), "--force"}, "Восстановление ["},
        {{"rescore"}, "Пересчёт баллов ["},
    };
    // Only a file's loosely typed records are read through by check.
    if (GetParam() == TEngine::Sqlite)
        cases.push_back({{"check"}, "Проверка записей испытуемых ["});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        ToolResult run = RunTool(c.Args, terminal);
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Bar)) && run.Err.contains(" из "))
            << run.Err.toStdString();
        run = RunTool(c.Args);
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        EXPECT_EQ(run.Err, QString());
    }
}

// Both streams on one terminal, as in a shell: the bar's line is cleared before the closing
// message, and before a line that a dry run of rescore lists while its bar is shown, each on a
// line of its own.
TEST_P(ProgressTest, TheClosingMessageIsNotGluedToTheBar) {
    AddManyRespondents(*db_, 20);
    // The first respondent's answers give other scores than those stored: a line to list.
    AddRun(*db_, 1, QStringLiteral("2026-12-01T10:00:00+03:00"),
           QStringLiteral("2026-12-01T10:20:00+03:00"), AnswersUpTo(105));
    ToolRunOptions terminal;
    terminal.Terminal = true;
    terminal.OutputOnTerminal = true;
    const struct {
        QStringList Args;
        const char* Bar;
        const char* Message;
    } cases[] = {
        {{"export", Path("out.csv"), "--force"}, "Выгрузка [", "Выгружено испытуемых:"},
        {{"report", Path("out.pdf"), "--force"}, "Отчёт [", "Записан отчёт"},
        {{"rescore", "--dry-run"}, "Пересчёт баллов [", "Баллы изменятся у испытуемых"},
        {{"rescore"}, "Пересчёт баллов [", "Баллы пересчитаны"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const ToolResult run = RunTool(c.Args, terminal);
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        const QString shown = run.Err;
        const qsizetype bar = shown.indexOf(QString::fromUtf8(c.Bar));
        const qsizetype message = shown.indexOf(QString::fromUtf8(c.Message));
        ASSERT_TRUE(bar >= 0 && message > bar) << shown.toStdString();
        // What stands before the message on its line: nothing once the line is cleared.
        const qsizetype lineStart =
            std::max(shown.lastIndexOf('\r', message - 1), shown.lastIndexOf('\n', message - 1));
        EXPECT_EQ(shown.mid(lineStart + 1, message - lineStart - 1), QStringLiteral("\033[K"))
            << shown.toStdString();
        EXPECT_TRUE(shown.mid(message).contains('\n'));
    }
}

// The bar's line fits the terminal's width, whatever the width: a line that wrapped would leave
// a line behind at every redraw and fill the screen with bars.
TEST_P(ProgressTest, TheBarFitsTheTerminalsWidth) {
    AddManyRespondents(*db_, 200000);
    for (const int columns : {40, 60, 80}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        ToolRunOptions terminal;
        terminal.Terminal = true;
        terminal.Columns = columns;
        const ToolResult run = RunTool({"export", Path("out.csv"), "--force"}, terminal);
        EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
        QString shown = run.Err;
        shown.remove(QStringLiteral("\033[K"));
        int bars = 0;
        for (const QString& line : shown.split(QRegularExpression("[\r\n]"))) {
            EXPECT_LT(line.size(), columns) << line.toStdString();
            bars += line.startsWith(QStringLiteral("Выгрузка"));
        }
        EXPECT_GT(bars, 1) << "the bar was drawn and drawn again";
    }
}

TEST_P(ProgressTest, AnInterruptedExportOrBackupLeavesNoFile) {
    AddManyRespondents(*db_, 200000);
    // Listed before the first command and expected again after each one, so a partial file left
    // under any name in the folder fails the test.
    const QStringList before = FilesIn(db_->Folder());
    const struct {
        QStringList Args;
        const char* Bar;
    } cases[] = {
        {{"export", Path("out.xlsx"), "--answers"}, "Выгрузка ["},
        {{"export", Path("out.csv"), "--answers"}, "Выгрузка ["},
        {{"backup", Path("copy.db")}, "Копия"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        ToolRunOptions options;
        options.Terminal = true;
        options.InterruptWhen = QString::fromUtf8(c.Bar);
        const ToolResult run = RunTool(c.Args, options);
        EXPECT_EQ(run.Code, 1) << run.Out.toStdString();
        EXPECT_TRUE(run.Err.contains(QStringLiteral("Прервано"))) << run.Err.toStdString();
        EXPECT_EQ(FilesIn(db_->Folder()), before);
    }
}

// A process holding the advisory lock of a file, as a job holds its temporary file's: the
// flock(1) tool, until it is killed (-o: the command it waits for does not hold the lock).
std::unique_ptr<QProcess> HoldLock(const QString& path) {
    auto holder = std::make_unique<QProcess>();
    holder->start(QStringLiteral("flock"),
                  {"-o", path, QStringLiteral("sleep"), QStringLiteral("30")});
    EXPECT_TRUE(holder->waitForStarted(10000));
    QThread::msleep(300); // the lock taken
    return holder;
}

void KillHard(QProcess& process) {
    ::kill(pid_t(process.processId()), SIGKILL);
    EXPECT_TRUE(process.waitForFinished(10000));
}

// The temporary files of a name in a folder: ".NAME." and six letters, with their journals.
QStringList PendingFiles(const QString& folder, const QString& name) {
    return QDir(folder).entryList({"." + name + ".*"}, QDir::Files | QDir::Hidden, QDir::Name);
}

// A job killed outright (SIGKILL) leaves its temporary file; the next job for that file
// removes what no live process holds, says so, and leaves alone what one still holds and
// what is not a temporary file of that name.
TEST_P(ProgressTest, WhatAKilledJobLeftIsRemovedByTheNextOne) {
    AddManyRespondents(*db_, 200000);
    const QString folder = db_->Folder();
    // An export killed while it writes.
    QProcess killed;
    killed.start(QStringLiteral(TESTING_DB_PATH), {"export", Path("out.csv"), "--answers"});
    ASSERT_TRUE(killed.waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
    QStringList left;
    while (clock.elapsed() < 60000) {
        left = PendingFiles(folder, "out.csv");
        if (left.size() == 1 && QFileInfo(folder + "/" + left[0]).size() > 0)
            break;
        QThread::msleep(5);
    }
    ASSERT_EQ(left.size(), 1) << "no temporary file seen while the export wrote";
    KillHard(killed);
    ASSERT_EQ(PendingFiles(folder, "out.csv"), left);
    // A temporary file of that name still held by a live process, and a file that only looks
    // like one.
    const QString live = ".out.csv.Live01";
    for (const QString& name : {live, QStringLiteral(".out.csv.keep")}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("personal data");
    }
    std::unique_ptr<QProcess> holder = HoldLock(folder + "/" + live);

    ToolResult run = RunTool({"export", Path("out.csv")});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Удалены файлы, оставленные прерванной записью "
                                                "out.csv")) &&
                run.Err.contains(left[0]) && !run.Err.contains(live))
        << run.Err.toStdString();
    EXPECT_EQ(PendingFiles(folder, "out.csv"), QStringList({".out.csv.Live01", ".out.csv.keep"}));

    // Once its holder is gone, the next run removes it too.
    KillHard(*holder);
    run = RunTool({"export", Path("out.csv"), "--force"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(live)) << run.Err.toStdString();
    EXPECT_EQ(PendingFiles(folder, "out.csv"), QStringList{".out.csv.keep"});

    // A backup's: the copy with SQLite's journal beside it, and a journal left alone.
    const QString copy = ".copy.db.Ab12Cd";
    for (const QString& name :
         {copy, copy + "-journal", QStringLiteral(".copy.db.Zz99Yy-journal")}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("SQLite format 3");
    }
    holder = HoldLock(folder + "/" + copy);
    KillHard(*holder);
    run = RunTool({"backup", Path("copy.db")});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(copy + "-journal") && run.Err.contains(".copy.db.Zz99Yy-journal"))
        << run.Err.toStdString();
    EXPECT_EQ(PendingFiles(folder, "copy.db"), QStringList());
    EXPECT_TRUE(QFileInfo::exists(Path("copy.db")));
}

TEST_P(ProgressTest, AnInterruptedRestoreChangesNothing) {
    AddManyRespondents(*db_, 100000);
    const ToolResult backup = RunTool({"backup", Path("copy.db")});
    ASSERT_EQ(backup.Code, 0) << backup.Err.toStdString();
    // Makes the database differ from the copy. With equal contents, a restore that had already
    // replaced rows would go unnoticed.
    db_->Exec(QStringLiteral("DELETE FROM Employer WHERE ID > 10"));
    const auto before = Respondents();
    const auto questions = db_->Rows(QStringLiteral("SELECT * FROM Table1 ORDER BY Question"));

    ToolRunOptions options;
    options.Terminal = true;
    options.InterruptWhen = QStringLiteral("Восстановление [");
    const ToolResult run = RunTool({"restore", Path("copy.db"), "--force"}, options);
    EXPECT_EQ(run.Code, 1) << run.Out.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Прервано"))) << run.Err.toStdString();
    EXPECT_EQ(Respondents(), before);
    EXPECT_EQ(db_->Rows(QStringLiteral("SELECT * FROM Table1 ORDER BY Question")), questions);
}

} // namespace

INSTANTIATE_FOR_ENGINES(ProgressTest);
