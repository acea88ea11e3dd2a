// testing-db on a full disk. The database's folder becomes a tiny filesystem of its own: a
// tmpfs mounted in a user and mount namespace of the test's own, so that no root is needed
// and nothing outside the test sees it, filled up before the tool runs. Where the machine
// allows no such namespace, the test is skipped.
#include "tests/database/ToolRun.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/QtPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// $1 the folder to make a full disk of, $2 a database to put there first (or ""), $3 how
// many 4 KB blocks to leave free, then the tool and its arguments. Prints the folder's files
// once the tool has run, and exits with the tool's code.
const char* const FullDiskScript = R"sh(
dir=$1 seed=$2 free=$3
shift 3
mount -t tmpfs -o size=256k tmpfs "$dir" || exit 99
if [ -n "$seed" ]; then cp "$seed" "$dir/test.db" || exit 99; fi
dd if=/dev/zero of="$dir/fill" bs=4k 2>/dev/null
truncate -s "-$((free * 4096))" "$dir/fill" || exit 99
"$@"
code=$?
ls -A "$dir"
exit $code
)sh";

// The tool's run there: its standard output is the files left in the folder.
ToolRun RunOnFullDisk(const QString& folder, const QString& seed, int freeBlocks,
                      const QStringList& args) {
    return RunProgram(QStringLiteral("unshare"),
                      QStringList{"--user", "--map-root-user", "--mount", "sh", "-c",
                                  FullDiskScript, "sh", folder, seed, QString::number(freeBlocks),
                                  QStringLiteral(TESTING_DB_PATH)} +
                          args);
}

bool NamespacesAvailable() {
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                {"--user", "--map-root-user", "--mount", "sh", "-c",
                 "d=$(mktemp -d) && mount -t tmpfs -o size=64k tmpfs \"$d\"; r=$?; "
                 "umount \"$d\" 2>/dev/null; rmdir \"$d\"; exit $r"});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

const char* const DiskFullEnd = ": диск заполнен. Освободите место на диске и повторите действие.";

class ToolDiskFullTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!NamespacesAvailable())
            GTEST_SKIP() << "no user and mount namespaces here to make a small full disk in";
    }
};

} // namespace

// Opening a database makes its WAL files; with no room for them SQLite says "disk I/O error",
// which the user must read as a full disk.
TEST_F(ToolDiskFullTest, OpeningOnAFullDiskSaysTheDiskIsFull) {
    DatabaseFixture db(DatabaseFixture::Content::Sample);
    const QString seed = db.Folder() + "/seed.db";
    ASSERT_TRUE(QFile::copy(db.DatabasePath(), seed));
    const QString content = qEnvironmentVariable("TESTING_CONTENT");
    ASSERT_FALSE(content.isEmpty());
    const QString full = "Нет места на диске для базы данных " + db.DatabasePath() + DiskFullEnd;

    struct Case {
        QStringList args;
        QStringList err;
    };
    const Case cases[] = {
        {{"import", content, "--force"}, {full}},
        // The failed statement is for whoever looks into the fault, not for every user.
        {{"--verbose", "import", content, "--force"}, {full, "Запрос: PRAGMA journal_mode=WAL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun run = RunOnFullDisk(QFileInfo(db.DatabasePath()).path(), seed, 0, c.args);
        EXPECT_EQ(run.Code, 1);
        EXPECT_EQ(run.Err, c.err);
    }
}

// A disk that fills up while init writes: the message says so, and no half-made database is
// left behind.
TEST_F(ToolDiskFullTest, InitOntoAFillingDiskSaysSoAndLeavesNothing) {
    DatabaseFixture folder(DatabaseFixture::Content::NoDatabase);
    const QString dir = QFileInfo(folder.DatabasePath()).path();
    ASSERT_TRUE(QDir().mkpath(dir));
    for (int freeBlocks : {0, 10, 20}) {
        SCOPED_TRACE(freeBlocks);
        const ToolRun run = RunOnFullDisk(dir, QString(), freeBlocks, {"init"});
        EXPECT_EQ(run.Code, 1);
        ASSERT_EQ(run.Err.size(), 1) << run.Err.join('\n').toStdString();
        EXPECT_TRUE(run.Err[0].startsWith("Нет места на диске для базы данных " + dir + "/"))
            << run.Err[0].toStdString();
        EXPECT_TRUE(run.Err[0].endsWith(DiskFullEnd)) << run.Err[0].toStdString();
        EXPECT_EQ(run.Out, QStringList{"fill"});
    }
}

// The same, once per engine: a backup from a server is written through a database of its own
// under a hidden name, and still names the user's file.
class ToolDiskFullEngineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (!IsSkipped() && !NamespacesAvailable())
            GTEST_SKIP() << "no user and mount namespaces here to make a small full disk in";
    }
};

// A disk that fills up while a backup or a report is written: the reason in the system's
// words, as export says it, and nothing left in the folder.
TEST_P(ToolDiskFullEngineTest, BackupAndReportOntoAFullDiskSayNoSpaceLeft) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, Engine());
    for (int i = 0; i < 50; ++i)
        db.InsertRespondent({QStringLiteral("Испытуемый %1").arg(i), i % 2 == 0, QDate(1980, 1, 1),
                             QStringLiteral("инженер")});
    const QString dir = db.Folder() + "/out";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    for (const char* command : {"backup", "report"}) {
        for (int freeBlocks : {0, 8, 24}) {
            SCOPED_TRACE(std::string(command) + ", free blocks: " + std::to_string(freeBlocks));
            const QString file = dir + (command == std::string("backup") ? "/copy.db" : "/r.pdf");
            const ToolRun run = RunOnFullDisk(dir, QString(), freeBlocks, {command, file});
            EXPECT_EQ(run.Code, 1);
            ASSERT_EQ(run.Err.size(), 1) << run.Err.join('\n').toStdString();
            EXPECT_TRUE(run.Err[0].contains(file) && run.Err[0].endsWith(": " + noSpace + "."))
                << run.Err[0].toStdString();
            EXPECT_FALSE(run.Err[0].contains("/."))
                << "names a hidden file: " << run.Err[0].toStdString();
            EXPECT_EQ(run.Out, QStringList{"fill"});
        }
    }
}

INSTANTIATE_FOR_ENGINES(ToolDiskFullEngineTest);
