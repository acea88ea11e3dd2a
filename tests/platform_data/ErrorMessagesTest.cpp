// What a failure of the database says to the user: the reason in words, a full disk as a full
// disk, and never the SQL statement that failed (kept apart for testing-db --verbose).

#include "DataFixture.h"

namespace {

class ErrorMessagesTest : public DataFixture {
protected:
    // The error that posting an edit of the one stored respondent gives.
    EDatabaseError PostError() {
        Connect();
        TQuery* query = MakeQuery1();
        query->Open();
        query->Edit();
        query->FieldByName("FIO")->SetAsString("Петров П.П.");
        try {
            query->Post();
        } catch (const EDatabaseError& error) {
            return error;
        }
        ADD_FAILURE() << "the edit was posted";
        return EDatabaseError(QString());
    }
};

// A server or a trigger refusing a write: the box says why, the statement stays out of it.
TEST_P(ErrorMessagesTest, AFailedWriteKeepsItsSqlOutOfTheMessage) {
    MakeDatabase(EmployerSql);
    Admin().Execute("INSERT INTO Employer (FIO) VALUES ('Иванов И.И.')");
    if (OnPostgres()) {
        Admin().Execute("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                        "'записи испытуемых закрыты'; END $$ LANGUAGE plpgsql");
        Admin().Execute("CREATE TRIGGER refuse BEFORE UPDATE ON Employer FOR EACH ROW EXECUTE "
                        "FUNCTION refuse()");
    } else {
        Admin().Execute("CREATE TRIGGER refuse BEFORE UPDATE ON Employer BEGIN SELECT "
                        "RAISE(ABORT, 'записи испытуемых закрыты'); END");
    }
    const EDatabaseError error = PostError();
    EXPECT_TRUE(error.Message().contains("записи испытуемых закрыты"))
        << error.Message().toStdString();
    EXPECT_FALSE(error.Message().contains("Запрос:")) << error.Message().toStdString();
    EXPECT_FALSE(error.Message().contains("UPDATE", Qt::CaseInsensitive))
        << error.Message().toStdString();
    EXPECT_TRUE(error.Sql().startsWith("UPDATE", Qt::CaseInsensitive)) << error.Sql().toStdString();
}

// Opening a query keeps the statement too, beside the query's name in the message.
TEST_P(ErrorMessagesTest, AQueryThatCannotOpenNamesItselfNotItsSql) {
    MakeDatabase(EmployerSql);
    Connect();
    TQuery* query = MakeQuery("Query7", {"select * from Nowhere"});
    try {
        query->Open();
        ADD_FAILURE() << "the query opened";
    } catch (const EDatabaseError& error) {
        EXPECT_TRUE(error.Message().startsWith("Запрос Query7 не открыт: "))
            << error.Message().toStdString();
        EXPECT_FALSE(error.Message().contains("select", Qt::CaseInsensitive))
            << error.Message().toStdString();
        EXPECT_TRUE(error.Sql().contains("Nowhere")) << error.Sql().toStdString();
    }
}

INSTANTIATE_FOR_ENGINES(ErrorMessagesTest);

class SqliteErrorMessagesTest : public SqliteFixture {};

// The file may grow no further (SQLite's page limit stands in for the disk): storing a record
// says that the disk is full.
TEST_F(SqliteErrorMessagesTest, AFullDiskWhileStoringSaysTheDiskIsFull) {
    MakeDatabase(EmployerSql);
    TDatabase* database = Connect();
    TQuery* query = MakeQuery1();
    query->Open();
    TDriverConnection& connection = *database->Connection();
    const QString pages = connection.Select("PRAGMA page_count").Rows.at(0).at(0).toString();
    connection.Execute("PRAGMA max_page_count = " + pages);
    QString message;
    for (int i = 0; i < 10000 && message.isEmpty(); ++i) {
        try {
            query->Append();
            query->FieldByName("FIO")->SetAsString(QString("Испытуемый %1").arg(i));
            query->Post();
        } catch (const EDatabaseError& error) {
            message = error.Message();
        }
    }
    EXPECT_EQ(message, "Нет места на диске для базы данных " + DefaultDatabasePath() +
                           ": диск заполнен. Освободите место на диске и повторите действие.");
}

class PostgresErrorMessagesTest : public PostgresFixture {};

// A server out of disk space answers with SQLSTATE 53100 (disk_full).
TEST_F(PostgresErrorMessagesTest, AFullDiskOnTheServerSaysTheDiskIsFull) {
    MakeDatabase(EmployerSql);
    const QString message = ErrorOf([&] {
        Admin().Execute("DO $$ BEGIN RAISE EXCEPTION 'could not extend file: No space left on "
                        "device' USING ERRCODE = 'disk_full'; END $$");
    });
    EXPECT_TRUE(message.startsWith("На сервере базы данных PostgreSQL ")) << message.toStdString();
    EXPECT_TRUE(message.contains("нет места на диске, действие не выполнено ("))
        << message.toStdString();
    EXPECT_TRUE(message.contains("No space left on device")) << message.toStdString();
    EXPECT_FALSE(message.contains("RAISE")) << message.toStdString();
}

} // namespace
