// Reading ahead of the integrity check: the pages of a dense run of reads, forward, backward
// or turning, are asked for before they are read, a sparse tree costs nothing, and a short
// run little; a connection of the VFS reads, checks and closes a database as the system's
// own does, and leaves the locks of the process's other connections as they were.
#include "jobs/ReadAhead.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

const long long Page = 4096;

// What a pattern of page reads made the reader ask: the share of the reads whose page was
// asked for shortly before (within the last Recent reads: what was asked long ago has left
// the system's cache in a file larger than the memory), past the first reads, which find
// out the run; and the bytes asked in all.
struct TAsked {
    double Covered = 0;
    long long Bytes = 0;
};

TAsked Replay(const std::vector<long long>& pages, size_t warmUp = 64) {
    const size_t Recent = 10000;
    TReadAhead reader;
    std::unordered_map<long long, size_t> askedAt; // page: the read at which it was asked
    std::vector<TReadAhead::TPiece> pieces;
    TAsked result;
    size_t covered = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto asked = askedAt.find(pages[i]);
        if (i >= warmUp && asked != askedAt.end() && i - asked->second <= Recent)
            ++covered;
        pieces.clear();
        reader.Read(pages[i] * Page, Page, pieces);
        for (const TReadAhead::TPiece& piece : pieces) {
            EXPECT_EQ(piece.Offset % Page, 0);
            EXPECT_GT(piece.Length, 0);
            result.Bytes += piece.Length;
            for (long long p = piece.Offset / Page; p < (piece.Offset + piece.Length) / Page; ++p)
                askedAt[p] = i;
        }
    }
    result.Covered = pages.size() > warmUp ? double(covered) / double(pages.size() - warmUp) : 0;
    return result;
}

// The leaves of a tree written beside another: every page, second or third page, a page out
// of order now and then (a split), and the pages above the leaves far away.
std::vector<long long> Leaves(long long first, long long count, int direction, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<long long> pages;
    long long page = first;
    for (long long i = 0; i < count; ++i) {
        if (i % 300 == 0)
            pages.push_back(900000 + i / 300); // the level above, elsewhere in the file
        if (random() % 40 == 0)
            pages.push_back(page - direction * static_cast<long long>(5 + random() % 60));
        pages.push_back(page);
        page += direction * static_cast<long long>(1 + random() % 3);
    }
    return pages;
}

TEST(ReadAheadTest, DenseRunsAreAskedForBeforeTheyAreRead) {
    struct Case {
        const char* Name;
        std::vector<long long> Pages;
    };
    std::vector<long long> turning = Leaves(300000, 40000, -1, 3);
    const std::vector<long long> back = Leaves(turning.back(), 40000, 1, 4);
    turning.insert(turning.end(), back.begin(), back.end());
    const Case cases[] = {
        {"forward", Leaves(1000, 40000, 1, 1)},
        {"backward, as the quick check walks a tree", Leaves(200000, 40000, -1, 2)},
        {"a tree walked backward, then its rows read forward", turning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TAsked asked = Replay(c.Pages);
        EXPECT_GE(asked.Covered, 0.97);
        // About the span of the run, the other tree's pages between its own included; not
        // the same pieces again and again.
        long long low = c.Pages.front(), high = c.Pages.front();
        for (const long long page : c.Pages) {
            if (page < 900000) {
                low = std::min(low, page);
                high = std::max(high, page);
            }
        }
        EXPECT_LE(asked.Bytes, 3 * (high - low + 1) * Page + 2 * TReadAhead::Ahead);
    }
}

TEST(ReadAheadTest, SparseAndShortRunsCostLittle) {
    // A tree of which every fiftieth page is read: reading ahead would read fifty times more.
    std::vector<long long> sparse;
    for (long long page = 100; page < 200000; page += 50)
        sparse.push_back(page);
    EXPECT_EQ(Replay(sparse).Bytes, 0);
    // Thirty pages one after another, then elsewhere: a small tree. Asked at most as far as
    // the run reached, not the whole way ahead.
    std::vector<long long> shortRuns;
    for (long long run = 0; run < 20; ++run) {
        for (long long page = 0; page < 30; ++page)
            shortRuns.push_back(run * 100000 + page);
    }
    EXPECT_LE(Replay(shortRuns, 0).Bytes, 20 * 30 * Page);
    // Reads at random: nothing.
    std::mt19937 random(5);
    std::vector<long long> scattered;
    for (int i = 0; i < 20000; ++i)
        scattered.push_back(static_cast<long long>(random() % 5000000));
    EXPECT_EQ(Replay(scattered).Bytes, 0);
}

TEST(ReadAheadTest, ARunIsFollowedWithoutAskingUntilReadsWait) {
    // While the file is in the system's cache nothing is asked; once reads wait, the run
    // already known is read ahead from the next read on.
    TReadAhead reader;
    std::vector<TReadAhead::TPiece> pieces;
    const std::vector<long long> pages = Leaves(1000, 4000, 1, 6);
    for (size_t i = 0; i < 2000; ++i)
        reader.Read(pages[i] * Page, Page, pieces, false);
    EXPECT_TRUE(pieces.empty());
    // A few reads on (one may be a page of the level above, elsewhere).
    for (size_t i = 2000; i < 2004; ++i)
        reader.Read(pages[i] * Page, Page, pieces, true);
    ASSERT_FALSE(pieces.empty());
    EXPECT_GT(pieces.front().Offset, pages[2000] * Page);
    // As far as the run came (15 MB here), the whole way ahead at once.
    EXPECT_GE(pieces.back().Offset + pieces.back().Length,
              pages[2003] * Page + TReadAhead::Ahead / 2);
}

struct TClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using TDb = std::unique_ptr<sqlite3, TClose>;

TDb Open(const QString& path, const char* vfs, int flags = SQLITE_OPEN_READWRITE) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, vfs);
    TDb db(raw);
    EXPECT_EQ(rc, SQLITE_OK) << (raw != nullptr ? sqlite3_errmsg(raw) : "");
    return db;
}

void Exec(sqlite3* db, const char* sql) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db) << ": " << sql;
}

std::string One(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &raw, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    if (sqlite3_step(statement.get()) != SQLITE_ROW)
        return sqlite3_errmsg(db);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
    return text != nullptr ? text : "";
}

// A table and its index written one beside the other, dense enough to be read ahead, in the
// write-ahead log mode of the program's databases, with rows still in the log.
void MakeFile(const QString& path) {
    TDb db = Open(path, nullptr, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    Exec(db.get(), "PRAGMA journal_mode=WAL");
    Exec(db.get(), "CREATE TABLE Answers (Run INTEGER NOT NULL, Question INTEGER NOT NULL, "
                   "Choice INTEGER CHECK (Choice BETWEEN 1 AND 3), PRIMARY KEY (Run, Question))");
    Exec(db.get(), "WITH RECURSIVE s(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM s WHERE n < "
                   "40000) INSERT INTO Answers SELECT n / 100, n % 100, 1 + n % 3 FROM s");
    Exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    Exec(db.get(), "INSERT INTO Answers VALUES (-1, 1, 2)");
}

TEST(ReadAheadTest, AConnectionReadsAndChecksAsTheSystemsOwnDoes) {
    ASSERT_NE(ReadAheadVfs(), nullptr);
    EXPECT_STREQ(ReadAheadVfs(), ReadAheadVfs()); // registered once
    QTemporaryDir folder;
    const QString path = folder.filePath("base.db");
    MakeFile(path);
    const char* reads =
        "SELECT count(*) || ' ' || sum(Run * 7 + Question * Choice) FROM Answers NOT INDEXED";
    const char* entries = "SELECT count(*) || ' ' || sum(Run * 7 + Question) FROM Answers "
                          "INDEXED BY sqlite_autoindex_Answers_1 WHERE Run >= -1";
    TDb system = Open(path, nullptr);
    TDb ahead = Open(path, ReadAheadVfs(), SQLITE_OPEN_READONLY);
    EXPECT_EQ(One(ahead.get(), reads), One(system.get(), reads));
    EXPECT_EQ(One(ahead.get(), entries), One(system.get(), entries));
    EXPECT_EQ(One(ahead.get(), "PRAGMA quick_check"), "ok");
    EXPECT_EQ(One(ahead.get(), "PRAGMA integrity_check"), "ok");
    // A damaged file is found damaged through it just the same.
    ahead.reset();
    system.reset();
    {
        TDb db = Open(path, nullptr);
        Exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    }
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(36); // the header's count of free pages
        file.write(QByteArray::fromHex("000003e7"));
    }
    ahead = Open(path, ReadAheadVfs(), SQLITE_OPEN_READONLY);
    EXPECT_NE(One(ahead.get(), "PRAGMA quick_check"), "ok");
}

// Whether another process finds a lock of this process on the file's bytes of readers, as
// SQLite's read transaction takes: asked of the system itself, not of SQLite, which keeps
// its own account of the locks of a process.
bool AnotherProcessSeesAReadLock(const QString& path) {
    const pid_t child = fork();
    if (child == 0) {
        const int file = ::open(QFile::encodeName(path).constData(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000002; // SQLite's first byte of readers
        lock.l_len = 510;
        const bool seen = file >= 0 && ::fcntl(file, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        _exit(seen ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ReadAheadTest, ClosingAConnectionLeavesTheOtherConnectionsLocks) {
    QTemporaryDir folder;
    const QString path = folder.filePath("base.db");
    {
        TDb db = Open(path, nullptr, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        Exec(db.get(), "CREATE TABLE Items (Value)");
        Exec(db.get(), "INSERT INTO Items VALUES (1)");
    }
    TDb reading = Open(path, nullptr);
    Exec(reading.get(), "BEGIN");
    EXPECT_EQ(One(reading.get(), "SELECT count(*) FROM Items"), "1"); // its shared lock taken
    ASSERT_TRUE(AnotherProcessSeesAReadLock(path));
    {
        TDb ahead = Open(path, ReadAheadVfs(), SQLITE_OPEN_READONLY);
        EXPECT_EQ(One(ahead.get(), "PRAGMA quick_check"), "ok");
    }
    // A descriptor of the file closed by this process would have let go of the lock.
    EXPECT_TRUE(AnotherProcessSeesAReadLock(path));
    Exec(reading.get(), "COMMIT");
    EXPECT_FALSE(AnotherProcessSeesAReadLock(path));
}

// The pages of a tree one level below a page, as SQLite's own account of the file says.
std::set<long long> ChildrenByDbstat(sqlite3* db, const std::string& tree) {
    std::set<long long> pages;
    sqlite3_stmt* raw = nullptr;
    const std::string sql =
        "SELECT pageno FROM dbstat WHERE name = '" + tree + "' AND path LIKE '/___/'";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    while (sqlite3_step(statement.get()) == SQLITE_ROW)
        pages.insert(sqlite3_column_int64(statement.get(), 0));
    return pages;
}

TEST(ReadAheadTest, TheChildrenOfAnInteriorPageAreAskedForAndNothingElse) {
    QTemporaryDir folder;
    const QString path = folder.filePath("base.db");
    MakeFile(path);
    TDb db = Open(path, nullptr);
    Exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
    const long long pageSize = std::stoll(One(db.get(), "PRAGMA page_size"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto pageAt = [&](long long number) {
        file.seek((number - 1) * pageSize);
        return file.read(pageSize);
    };
    const auto asked = [&](long long number) {
        const QByteArray page = pageAt(number);
        std::set<long long> pages;
        for (const TReadAhead::TPiece& piece :
             TReadAhead::Children(reinterpret_cast<const unsigned char*>(page.constData()),
                                  page.size(), number == 1)) {
            EXPECT_EQ(piece.Offset % pageSize, 0);
            EXPECT_EQ(piece.Length % pageSize, 0);
            for (long long at = piece.Offset; at < piece.Offset + piece.Length; at += pageSize)
                EXPECT_TRUE(pages.insert(at / pageSize + 1).second);
        }
        return pages;
    };
    for (const std::string tree : {"Answers", "sqlite_autoindex_Answers_1"}) {
        SCOPED_TRACE(tree);
        const long long root = std::stoll(One(
            db.get(), ("SELECT rootpage FROM sqlite_master WHERE name = '" + tree + "'").c_str()));
        const std::set<long long> children = ChildrenByDbstat(db.get(), tree);
        ASSERT_GT(children.size(), 2u); // a tree of two levels at least
        EXPECT_EQ(asked(root), children);
        // A leaf points at nothing.
        EXPECT_TRUE(asked(*children.begin()).empty());
    }
    // Nor does the first page of a file whose list of tables is one page, nor a page of text.
    EXPECT_TRUE(asked(1).empty());
    const QByteArray text(int(pageSize), 'x');
    EXPECT_TRUE(TReadAhead::Children(reinterpret_cast<const unsigned char*>(text.constData()),
                                     text.size(), false)
                    .empty());
}

} // namespace
