// The check of a SQLite file that backup and restore rely on: a whole file passes with its
// tables and indexes read in slices of any size, whatever an index's first column holds, and
// every kind of index out of step with its table is found, in one slice or in many; SQLite's
// own integrity check finds the same files damaged.
#include "jobs/IntegrityCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <sqlite3.h>

namespace {

struct TClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

std::unique_ptr<sqlite3, TClose> OpenFile(const QString& path) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    return std::unique_ptr<sqlite3, TClose>(raw);
}

void Exec(const QString& path, const QStringList& statements) {
    auto db = OpenFile(path);
    for (const QString& sql : statements)
        ASSERT_EQ(sqlite3_exec(db.get(), sql.toUtf8().constData(), nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db.get()) << ": " << sql.toStdString();
}

// SQLite's own verdict: "ok", or its first fault.
QString SqliteVerdict(const QString& path) {
    auto db = OpenFile(path);
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check(1)", -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> check(raw, sqlite3_finalize);
    if (sqlite3_step(check.get()) != SQLITE_ROW)
        return QString::fromUtf8(sqlite3_errmsg(db.get()));
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0)));
}

// Keys with gaps; an integer column holding NULL, negative and whole numbers and halves, read
// in slices by its values; a column holding text as well, read in one scan; a unique index,
// a descending one over two columns, and a table without any index.
void MakeFile(const QString& path) {
    Exec(path,
         {"CREATE TABLE Items (ID INTEGER PRIMARY KEY, Number INTEGER, Code INTEGER, "
          "Name TEXT, Weight REAL)",
          "CREATE INDEX ItemsNumber ON Items (Number)", "CREATE INDEX ItemsCode ON Items (Code)",
          "CREATE UNIQUE INDEX ItemsName ON Items (Name)",
          "CREATE INDEX ItemsWeight ON Items (Weight DESC, Number)", "CREATE TABLE Plain (Value)",
          "INSERT INTO Plain VALUES (1), ('два')",
          "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 400) "
          "INSERT INTO Items SELECT n * 3, CASE n % 5 WHEN 0 THEN NULL WHEN 1 THEN -n "
          "WHEN 2 THEN n + 0.5 ELSE n / 2 END, CASE n % 3 WHEN 0 THEN 'код ' || n ELSE n "
          "END, 'имя ' || n, n % 4 * 1.5 FROM s"});
}

// Gives an index, in the schema alone, the statement sql: its entries stay as they were.
void Redefine(const QString& path, const QString& index, const QString& sql) {
    Exec(path,
         {"PRAGMA writable_schema = ON",
          QStringLiteral("UPDATE sqlite_master SET sql = '%1' WHERE name = '%2'").arg(sql, index),
          "PRAGMA writable_schema = OFF"});
}

// Writes rows while the schema says, for a moment, that ItemsNumber leaves out the rows where
// Number is one of excluded: the index is not kept for them, as damage would leave it.
void WritePastTheIndex(const QString& path, const QString& excluded, const QStringList& writes) {
    Redefine(path, "ItemsNumber",
             QStringLiteral("CREATE INDEX ItemsNumber ON Items (Number) WHERE Number NOT IN (%1)")
                 .arg(excluded));
    Exec(path, writes);
    Redefine(path, "ItemsNumber", "CREATE INDEX ItemsNumber ON Items (Number)");
}

struct TDamage {
    const char* Name;
    const char* Index; // named by the fault
    std::function<void(const QString&)> Make;
};

const TDamage Damages[] = {
    {"an entry missing", "ItemsNumber",
     [](const QString& path) {
         WritePastTheIndex(path, "1000", {"UPDATE Items SET Number = 1000 WHERE ID = 6"});
     }},
    {"an entry too many", "ItemsNumber",
     [](const QString& path) {
         Exec(path, {"UPDATE Items SET Number = 1000 WHERE ID = 9"});
         WritePastTheIndex(path, "1000", {"UPDATE Items SET Number = 7 WHERE ID = 9"});
     }},
    {"the entries of two rows swapped", "ItemsNumber",
     [](const QString& path) {
         // Rows 6 and 12 hold 2.5 and 2: the same values and keys in the index, paired wrong.
         WritePastTheIndex(path, "2.5, 2",
                           {"UPDATE Items SET Number = CASE ID WHEN 6 THEN 2 ELSE 2.5 END "
                            "WHERE ID IN (6, 12)"});
     }},
    {"an entry of a row that is gone", "ItemsNumber",
     [](const QString& path) {
         WritePastTheIndex(path, "-1", {"DELETE FROM Items WHERE ID = 3"});
     }},
    {"an index of other columns", "ItemsNumber",
     [](const QString& path) {
         Redefine(path, "ItemsNumber", "CREATE INDEX ItemsNumber ON Items (Weight)");
     }},
    {"a value twice in a unique index", "ItemsName",
     [](const QString& path) {
         Redefine(path, "ItemsName", "CREATE INDEX ItemsName ON Items (Name)");
         Exec(path, {"UPDATE Items SET Name = 'имя 7' WHERE ID = 24"});
         Redefine(path, "ItemsName", "CREATE UNIQUE INDEX ItemsName ON Items (Name)");
     }},
    {"an entry of text missing", "ItemsCode",
     [](const QString& path) {
         Redefine(path, "ItemsCode",
                  "CREATE INDEX ItemsCode ON Items (Code) WHERE Code <> ''код 700''");
         Exec(path, {"UPDATE Items SET Code = 'код 700' WHERE ID = 21"});
         Redefine(path, "ItemsCode", "CREATE INDEX ItemsCode ON Items (Code)");
     }},
};

// One slice for everything, a few rows a slice, and one row (or one value) a slice.
const qint64 SliceSizes[] = {qint64(1) << 20, 7, 1};

class IntegrityCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        MakeFile(Path());
        ASSERT_EQ(SqliteVerdict(Path()), QStringLiteral("ok"));
    }
    QString Path() const { return folder_.filePath("items.db"); }
    QTemporaryDir folder_;
};

TEST_F(IntegrityCheckTest, AWholeFilePassesInSlicesOfAnySize) {
    for (const qint64 rows : SliceSizes) {
        SCOPED_TRACE(rows);
        TIntegrityCheck check(Path(), rows);
        const TIntegrityCheck::TVerdict& verdict = check.Verdict();
        EXPECT_TRUE(verdict.Readable);
        EXPECT_EQ(verdict.Faults, QStringList());
    }
}

TEST_F(IntegrityCheckTest, EveryIndexOutOfStepIsFoundInSlicesOfAnySize) {
    const QString whole = folder_.filePath("whole.db");
    ASSERT_TRUE(QFile::copy(Path(), whole));
    for (const TDamage& damage : Damages) {
        SCOPED_TRACE(damage.Name);
        QFile::remove(Path());
        ASSERT_TRUE(QFile::copy(whole, Path()));
        damage.Make(Path());
        ASSERT_NE(SqliteVerdict(Path()), QStringLiteral("ok"));
        for (const qint64 rows : SliceSizes) {
            SCOPED_TRACE(rows);
            TIntegrityCheck check(Path(), rows);
            const TIntegrityCheck::TVerdict& verdict = check.Verdict();
            EXPECT_TRUE(verdict.Readable);
            EXPECT_TRUE(verdict.Faults.join('\n').contains(QLatin1String(damage.Index)))
                << verdict.Faults.join('\n').toStdString();
        }
    }
}

// A page of an index overwritten: found by SQLite's quick check and by the reading of the
// index; a file that is no database cannot be read at all.
TEST_F(IntegrityCheckTest, AMalformedPageIsFoundAndAFileOfTextIsUnreadable) {
    qint64 page = 0;
    {
        auto db = OpenFile(Path());
        sqlite3_stmt* raw = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.get(),
                                     "SELECT pageno FROM dbstat WHERE name = 'ItemsName' AND "
                                     "pagetype = 'leaf' ORDER BY pageno LIMIT 1",
                                     -1, &raw, nullptr),
                  SQLITE_OK);
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> leaf(raw, sqlite3_finalize);
        ASSERT_EQ(sqlite3_step(leaf.get()), SQLITE_ROW);
        page = sqlite3_column_int64(leaf.get(), 0);
    }
    {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek((page - 1) * 4096);
        file.write(QByteArray(4096, '\x5A'));
    }
    for (const qint64 rows : SliceSizes) {
        SCOPED_TRACE(rows);
        TIntegrityCheck check(Path(), rows);
        EXPECT_FALSE(check.Verdict().Faults.isEmpty());
    }

    const QString text = folder_.filePath("text.db");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("FIO,Gender\nИванов,0\n");
    }
    TIntegrityCheck check(text);
    EXPECT_FALSE(check.Verdict().Readable);
}

// A check left without waiting for its verdict (a cancelled restore), or whose wait is ended
// by a cancel, stops at once; one waited for to the end hears the wait now and then.
TEST_F(IntegrityCheckTest, ACheckLeftEarlyStops) {
    for (int i = 0; i < 20; ++i)
        TIntegrityCheck check(Path(), 1);
    for (int i = 0; i < 20; ++i) {
        TIntegrityCheck check(Path(), 1);
        EXPECT_THROW(check.Verdict([] { throw std::runtime_error("cancelled"); }),
                     std::runtime_error);
    }
    TIntegrityCheck check(Path(), 1);
    int heard = 0;
    EXPECT_EQ(check.Verdict([&heard] { ++heard; }).Faults, QStringList());
    EXPECT_GE(heard, 1);
}

} // namespace
