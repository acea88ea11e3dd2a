// The SQLite connection keeps its prepared statements for their next use. A kept statement
// must answer exactly as a fresh one would: after it failed, after the tables changed their
// structure (by this connection or another), with none of its earlier values left bound,
// and when the same text runs twice at once.

#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"
#include "platform/data/SqliteDriver.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class StatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        path_ = folder_.path() + "/cache.db";
        db_ = CreateSqliteDatabase(path_);
        db_->ExecuteScript("CREATE TABLE T (ID INTEGER PRIMARY KEY, Name VARCHAR(10) NOT NULL, "
                           "Note TEXT, UNIQUE (Name));");
    }

    // Every row of T as "ID:Name:Note", null written as "-".
    QStringList Rows(TDriverConnection& connection) {
        QStringList rows;
        auto cursor = connection.OpenCursor("SELECT * FROM T ORDER BY ID");
        while (cursor->Next()) {
            QStringList cells;
            for (int i = 0; i < static_cast<int>(cursor->Columns().size()); ++i)
                cells << (cursor->Value(i).isValid() ? cursor->Value(i).toString() : "-");
            rows << cells.join(':');
        }
        return rows;
    }

    static QStringList Names(const std::vector<TColumnInfo>& columns) {
        QStringList names;
        for (const TColumnInfo& column : columns)
            names << column.Name + " " + column.DeclaredType;
        return names;
    }

    QTemporaryDir folder_;
    QString path_;
    std::unique_ptr<TDriverConnection> db_;
};

TEST_F(StatementCacheTest, AStatementThatFailedRunsAgain) {
    const QString insert = "INSERT INTO T (ID, Name, Note) VALUES (?, ?, ?)";
    db_->Execute(insert, {1, "a", "first"});
    // The same text failing on a constraint, then on a null, then succeeding.
    EXPECT_THROW(db_->Execute(insert, {2, "a", "twice"}), EDatabaseError);
    EXPECT_THROW(db_->Execute(insert, {3, QVariant(), "none"}), EDatabaseError);
    db_->Execute(insert, {4, "b", "second"});
    EXPECT_EQ(Rows(*db_), QStringList({"1:a:first", "4:b:second"}));

    // A cursor whose statement fails when run, and one left before its last row.
    const QString select = "SELECT Name FROM T WHERE ID >= ? ORDER BY ID";
    EXPECT_THROW(db_->OpenCursor("SELECT * FROM Missing"), EDatabaseError);
    EXPECT_THROW(db_->OpenCursor("SELECT * FROM Missing"), EDatabaseError);
    {
        auto cursor = db_->OpenCursor(select, {1});
        ASSERT_TRUE(cursor->Next());
        EXPECT_EQ(cursor->Value(0).toString(), "a");
    }
    // Taken up again, it starts from its first row, and the table is free for writing.
    auto cursor = db_->OpenCursor(select, {1});
    QStringList names;
    while (cursor->Next())
        names << cursor->Value(0).toString();
    EXPECT_EQ(names, QStringList({"a", "b"}));
    auto other = OpenSqliteConnection(path_, false);
    other->Execute("UPDATE T SET Note = 'changed' WHERE ID = 4");
    EXPECT_EQ(Rows(*db_), QStringList({"1:a:first", "4:b:changed"}));
}

TEST_F(StatementCacheTest, ColumnsFollowAChangeOfTheTableByEitherConnection) {
    db_->Execute("INSERT INTO T (ID, Name) VALUES (1, 'a')");
    const QString select = "SELECT * FROM T";
    EXPECT_EQ(Names(db_->OpenCursor(select)->Columns()),
              QStringList({"ID INTEGER", "Name VARCHAR(10)", "Note TEXT"}));

    db_->ExecuteScript("ALTER TABLE T ADD COLUMN Age SMALLINT DEFAULT 7;");
    EXPECT_EQ(Names(db_->OpenCursor(select)->Columns()),
              QStringList({"ID INTEGER", "Name VARCHAR(10)", "Note TEXT", "Age SMALLINT"}));
    EXPECT_EQ(Rows(*db_), QStringList({"1:a:-:7"}));

    // Another program rebuilds the table with other columns.
    auto other = OpenSqliteConnection(path_, false);
    other->ExecuteScript("DROP TABLE T; CREATE TABLE T (ID INTEGER PRIMARY KEY, Name CHAR(3)); "
                         "INSERT INTO T VALUES (5, 'xyz');");
    auto cursor = db_->OpenCursor(select);
    EXPECT_EQ(Names(cursor->Columns()), QStringList({"ID INTEGER", "Name CHAR(3)"}));
    ASSERT_TRUE(cursor->Next());
    EXPECT_EQ(cursor->Value(1).toString(), "xyz");
    EXPECT_EQ(cursor->Columns()[1].Width, 3);
    cursor.reset();
    // The table gone altogether: the kept statement fails as a fresh one does.
    other->ExecuteScript("DROP TABLE T;");
    EXPECT_THROW(db_->OpenCursor(select), EDatabaseError);
}

TEST_F(StatementCacheTest, NoValueOfAnEarlierUseIsLeftBound) {
    const QString insert = "INSERT INTO T (ID, Name, Note) VALUES (?, ?, ?)";
    db_->Execute(insert, {1, "a", QByteArray("bytes")});
    db_->Execute(insert, {2, "b", QVariant()});
    db_->Execute(insert, {3, "c", QString("text")});
    db_->Execute(insert, {4, "d", QVariant()});
    EXPECT_EQ(Rows(*db_), QStringList({"1:a:bytes", "2:b:-", "3:c:text", "4:d:-"}));

    const QString find = "SELECT ID FROM T WHERE Note IS ? ORDER BY ID";
    const auto ids = [&](const QVariant& note) {
        QStringList found;
        auto cursor = db_->OpenCursor(find, {note});
        while (cursor->Next())
            found << cursor->Value(0).toString();
        return found;
    };
    EXPECT_EQ(ids("text"), QStringList({"3"}));
    EXPECT_EQ(ids(QVariant()), QStringList({"2", "4"}));
    EXPECT_EQ(ids("none"), QStringList());
    // A wrong number of values is refused on a kept statement as on a fresh one.
    EXPECT_THROW(db_->OpenCursor(find, {}), EDatabaseError);
    EXPECT_THROW(db_->Execute(insert, {5, "e"}), EDatabaseError);
    EXPECT_EQ(ids(QVariant()), QStringList({"2", "4"}));
}

TEST_F(StatementCacheTest, TheSameTextRunsTwiceAtOnce) {
    for (int id = 1; id <= 3; ++id)
        db_->Execute("INSERT INTO T (ID, Name) VALUES (?, ?)", {id, QString("n%1").arg(id)});
    const QString select = "SELECT Name FROM T WHERE ID >= ? ORDER BY ID";
    QStringList seen;
    for (int round = 0; round < 2; ++round) {
        auto outer = db_->OpenCursor(select, {1});
        while (outer->Next()) {
            auto inner = db_->OpenCursor(select, {3});
            ASSERT_TRUE(inner->Next());
            seen << outer->Value(0).toString() + "/" + inner->Value(0).toString();
            EXPECT_FALSE(inner->Next());
        }
    }
    EXPECT_EQ(seen, QStringList({"n1/n3", "n2/n3", "n3/n3", "n1/n3", "n2/n3", "n3/n3"}));
}

TEST_F(StatementCacheTest, ManyTextsStillRunAndTheFirstOnceMore) {
    // More texts than the connection keeps: each runs right, the first one again last.
    for (int i = 0; i < 200; ++i) {
        auto cursor = db_->OpenCursor(QString("SELECT %1 + ?").arg(i), {i});
        ASSERT_TRUE(cursor->Next());
        EXPECT_EQ(cursor->Value(0).toInt(), 2 * i);
    }
    auto cursor = db_->OpenCursor("SELECT 0 + ?", {21});
    ASSERT_TRUE(cursor->Next());
    EXPECT_EQ(cursor->Value(0).toInt(), 21);
}

} // namespace
