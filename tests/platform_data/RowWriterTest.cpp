// Writing many rows into one table through the connection's writer of rows (a hundred to an
// INSERT, on PostgreSQL a stream of COPY): every value a cell can hold comes back as it was,
// rows beyond one COPY's share go on in the next, a row the server refuses undoes the
// transaction and is named by its place, and a writer left half-way leaves nothing behind.

#include "DataFixture.h"

namespace {

const char* const AwkwardTableSql =
    "CREATE TABLE W (K INTEGER, T TEXT, V VARCHAR(60), B BOOLEAN, D DATE, M TIMESTAMPTZ, "
    "R DOUBLE PRECISION, S SMALLINT)";
const QStringList AwkwardColumns = {"K", "T", "V", "B", "D", "M", "R", "S"};

class RowWriterTest : public DataFixture {
protected:
    void SetUp() override {
        DataFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MakeDatabase(AwkwardTableSql);
    }

    // Writes the rows in one transaction and commits.
    void Write(const QString& table, const QStringList& columns,
               const std::vector<QVariantList>& rows) {
        TTransaction transaction(Admin());
        std::unique_ptr<TRowWriter> writer = Admin().OpenRowWriter(table, columns);
        for (const QVariantList& row : rows)
            writer->Add(row);
        writer->Finish();
        transaction.Commit();
    }

    // A value as one text that tells null from empty and keeps every byte.
    static QString Shown(const QVariant& value) {
        return value.isValid() && !value.isNull() ? "«" + value.toString() + "»" : "null";
    }
};

TEST_P(RowWriterTest, EveryValueACellCanHoldComesBackAsItWas) {
    const QString cyrillic = QStringLiteral("Ёжикова-Щукина Юлия Эдуардовна, «врач» — ъ");
    const struct {
        QVariant Text;
        QVariant Short; // into VARCHAR(60)
        QVariant Truth; // as SQLite gives a boolean back, or as a program sets one
        QVariant Day;
        QVariant Moment;
        QString MomentUtc; // the same moment in UTC; empty for none
        QVariant Seconds;
        QVariant Small;
    } cases[] = {
        {"tab\there", "\t", qlonglong(1), "1975-11-02", "2026-12-22T09:41:05+03:00",
         "2026-12-22T06:41:05Z", 2.125, 1},
        {"line\nbreak\n", "\n\n", qlonglong(0), "2000-02-29", "2026-12-21T18:00:00Z",
         "2026-12-21T18:00:00Z", 0.1, -32768},
        {"cr\rand crlf\r\n", "\r", true, QDate(1999, 12, 31), "2027-01-02T00:30:00.250+05:00",
         "2027-01-01T19:30:00Z", 29.999, 32767},
        {"back\\slash\\", "\\", false, QVariant(), QVariant(), QString(), 1e-7, 0},
        {"\\N", "\\.", QVariant(), "1900-01-01", QVariant(), QString(), 123456.78901234567,
         QVariant()},
        {"\\.\n\\.", "\\\\N", qlonglong(1), QVariant(), QVariant(), QString(), 0.0, 3},
        {"'single' \"double\" `back`", "\"", qlonglong(0), QVariant(), QVariant(), QString(),
         QVariant(), 2},
        {cyrillic, cyrillic.left(60), qlonglong(1), QVariant(), QVariant(), QString(), 1.0 / 3.0,
         1},
        {QString(""), QString(""), qlonglong(1), QVariant(), QVariant(), QString(), 5e300, 1},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QString(), QVariant(),
         QVariant()},
        {" \t \\t \\n ", QString::fromUtf8("\xF0\x9F\x98\x80 эмодзи"), qlonglong(0), QVariant(),
         QVariant(), QString(), 2.5, 1},
    };
    std::vector<QVariantList> rows;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        rows.push_back(
            {qlonglong(i), c.Text, c.Short, c.Truth, c.Day, c.Moment, c.Seconds, c.Small});
    }
    Write("W", AwkwardColumns, rows);

    const QString moment = OnPostgres()
                               ? "to_char(M AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"
                               : "strftime('%Y-%m-%dT%H:%M:%SZ', M)";
    const TDriverResult read =
        Sql(QStringLiteral("SELECT K, T, V, B, D, %1, R, S FROM W ORDER BY K").arg(moment));
    ASSERT_EQ(read.Rows.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const std::vector<QVariant>& row = read.Rows[i];
        SCOPED_TRACE(Shown(c.Text).toStdString());
        EXPECT_EQ(Shown(row[1]), Shown(c.Text));
        EXPECT_EQ(Shown(row[2]), Shown(c.Short));
        EXPECT_EQ(Shown(row[3]), c.Truth.isValid() ? Shown(qlonglong(c.Truth.toBool())) : "null");
        const QVariant day = c.Day.typeId() == QMetaType::QDate
                                 ? QVariant(c.Day.toDate().toString(Qt::ISODate))
                                 : c.Day;
        EXPECT_EQ(Shown(row[4]), Shown(day));
        EXPECT_EQ(Shown(row[5]), c.MomentUtc.isEmpty() ? "null" : Shown(c.MomentUtc));
        // A number exactly, to the last bit of the double.
        EXPECT_EQ(row[6].isValid(), c.Seconds.isValid());
        if (c.Seconds.isValid()) {
            EXPECT_EQ(row[6].toDouble(), c.Seconds.toDouble());
        }
        EXPECT_EQ(Shown(row[7]), Shown(c.Small));
    }
}

// More rows than one COPY takes: each row once, in order, the last ones too.
TEST_P(RowWriterTest, RowsBeyondOneStatementsShareAllArrive) {
    const int count = 230001;
    std::vector<QVariantList> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({i, QStringLiteral("строка %1").arg(i)});
    Write("W", {"K", "T"}, rows);
    const TDriverResult read =
        Sql("SELECT count(*), count(DISTINCT K), min(K), max(K), sum(length(T)) FROM W");
    qlonglong length = 0;
    for (int i = 1; i <= count; ++i)
        length += QStringLiteral("строка %1").arg(i).size();
    EXPECT_EQ(read.Rows.at(0), (std::vector<QVariant>{qlonglong(count), qlonglong(count),
                                                      qlonglong(1), qlonglong(count), length}));
    EXPECT_EQ(Sql("SELECT T FROM W WHERE K = ?", {count}).Rows.at(0).at(0),
              QVariant(QStringLiteral("строка %1").arg(count)));
}

// A writer dropped before its end (a cancel, a failed read of what it writes) leaves the
// connection able to roll back and go on, with nothing of its rows kept.
TEST_P(RowWriterTest, AWriterLeftHalfWayLeavesNothingBehind) {
    {
        TTransaction transaction(Admin());
        std::unique_ptr<TRowWriter> writer = Admin().OpenRowWriter("W", {"K", "T"});
        for (int i = 1; i <= 1234; ++i)
            writer->Add({i, "x"});
    }
    EXPECT_FALSE(Admin().InTransaction());
    EXPECT_EQ(Sql("SELECT count(*) FROM W").Rows.at(0).at(0), QVariant(qlonglong(0)));
    Write("W", {"K", "T"}, {{1, "после"}});
    EXPECT_EQ(Sql("SELECT K, T FROM W").Rows,
              (std::vector<std::vector<QVariant>>{{qlonglong(1), QString("после")}}));
}

INSTANTIATE_FOR_ENGINES(RowWriterTest);

// The server refuses a row (a broken constraint, a value it cannot read), also one far into
// the stream: the transaction is undone, and the message says what the server said and which
// row of those written it was, counted over every COPY, with its column.
class PostgresRowWriterTest : public PostgresFixture {};

TEST_F(PostgresRowWriterTest, ARefusedRowUndoesEverythingAndIsNamed) {
    MakeDatabase("CREATE TABLE A (Run INTEGER NOT NULL, Question SMALLINT NOT NULL, "
                 "Choice SMALLINT NOT NULL CHECK (Choice BETWEEN 1 AND 3), "
                 "PRIMARY KEY (Run, Question))");
    const struct {
        const char* What;
        int Row; // the refused row's place, from 1
        QVariantList Values;
        QStringList Said;
    } cases[] = {
        {"a broken check", 3, {1, 3, 7}, {"a_choice_check", "3-я", "таблицы A"}},
        {"a value that is no number", 150002, {2, 2, "два"}, {"smallint", "150002-я", "choice"}},
        {"a key twice", 100000, {11, 1, 3}, {"a_pkey", "100000-я"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        QString message;
        try {
            TTransaction transaction(Admin());
            std::unique_ptr<TRowWriter> writer =
                Admin().OpenRowWriter("A", {"Run", "Question", "Choice"});
            for (int row = 1; row < c.Row; ++row)
                writer->Add({row + 10, 1, 1 + row % 3});
            writer->Add(c.Values);
            for (int row = c.Row + 1; row < c.Row + 50; ++row)
                writer->Add({row + 10, 1, 1});
            writer->Finish();
            transaction.Commit();
            ADD_FAILURE() << "the server took it";
        } catch (const EDatabaseError& error) {
            message = error.Message();
        }
        for (const QString& part : c.Said)
            EXPECT_TRUE(message.contains(part)) << message.toStdString();
        EXPECT_FALSE(Admin().InTransaction());
        EXPECT_EQ(Sql("SELECT count(*) FROM A").Rows.at(0).at(0), QVariant(qlonglong(0)));
    }
}

} // namespace
