// The first start without a database: the embedded default is offered and made as
// testing-db init makes it («Да», the default), or left alone («Нет»), and an alias of the
// user's own is never made; and a database that becomes reachable while the program runs is
// connected by the next command that needs it, with no restart, on both engines.
#include "jobs/Prepare.h"
#include "platform/data/Aliases.h"
#include "tests/windows/MainWindowHarness.h"

#include <QAction>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

// Every table's definition and rows of a SQLite file, in a fixed order, to compare whole.
QStringList Dump(const QString& path) {
    QStringList lines;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return lines;
    }
    const auto run = [&](const QString& sql, QStringList* names) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                cells << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
            lines << cells.join('|');
            if (names)
                names->append(cells.front());
        }
        sqlite3_finalize(statement);
    };
    QStringList tables;
    run("select name, type, sql from sqlite_master where name not like 'sqlite_%' order by name",
        &tables);
    for (const QString& table : tables)
        if (!table.startsWith("Employer") || table == "Employer")
            run("select * from \"" + table + "\" order by rowid", nullptr);
    sqlite3_close(db);
    return lines;
}

QString Question(const QString& path) {
    return "confirmation [Confirm] База данных не найдена: " + QDir::toNativeSeparators(path) +
           ". Создать новую базу данных с образцом вопросника?";
}

} // namespace

TEST(FirstStart, YesMakesTheDatabaseAsTheToolDoesAndGoesOnConnected) {
    DatabaseFixture db(DatabaseFixture::Content::NoDatabase);
    {
        ProgramWindows windows; // no answer queued: the default, «Да»
        const std::vector<TShownBox> shown = MessageBoxes::TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].defaultResult, mrYes);
        EXPECT_EQ("confirmation [" + shown[0].caption + "] " + shown[0].text,
                  Question(db.DatabasePath()));
        EXPECT_TRUE(Form1->Database1->Connected());
        EXPECT_TRUE(AllQueriesOpen());
        EXPECT_EQ(Form1->Query2->RecordCount(), QuestionCount) << "the sample questionnaire";
    }
    EXPECT_EQ(QFile::permissions(db.DatabasePath()) &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                   QFileDevice::WriteOther),
              QFileDevice::Permissions())
        << "readable by its owner only";

    // The tool's own init under another alias makes the same database.
    const QString other = db.Folder() + "/other.db";
    QFile aliases(AliasesFile());
    QDir().mkpath(ConfigFolder());
    ASSERT_TRUE(aliases.open(QIODevice::WriteOnly));
    aliases.write(("[Other]\ndriver=sqlite\npath=" + other + "\n").toUtf8());
    aliases.close();
    TInitOptions options;
    options.Alias = "Other";
    InitDatabase(options);
    EXPECT_EQ(Dump(db.DatabasePath()), Dump(other));
    EXPECT_FALSE(Dump(other).isEmpty());
}

TEST(FirstStart, NoLeavesItUnmadeWithTheUsualErrorAndNoOtherQuestion) {
    DatabaseFixture db(DatabaseFixture::Content::NoDatabase);
    ProgramWindows windows({mrNo});
    const QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 2) << boxes.join("\n").toStdString();
    EXPECT_EQ(boxes[0], Question(db.DatabasePath()));
    EXPECT_TRUE(boxes[1].startsWith("error ") && boxes[1].contains("testing-db init"))
        << boxes[1].toStdString();
    EXPECT_FALSE(QFileInfo::exists(db.DatabasePath()));
    EXPECT_FALSE(Form1->Database1->Connected());
    // A command that needs the database tries again, without asking to make it.
    Form1->N4->Action()->trigger();
    const QStringList again = ShownBoxes();
    ASSERT_EQ(again.size(), 1) << again.join("\n").toStdString();
    EXPECT_TRUE(again[0].startsWith("error ") && again[0].contains("testing-db init"));
    EXPECT_FALSE(QFileInfo::exists(db.DatabasePath()));
}

TEST(FirstStart, AnAliasOfTheUsersOwnIsNeverMade) {
    DatabaseFixture db(DatabaseFixture::Content::NoDatabase);
    const QString path = db.Folder() + "/mine.db";
    QDir().mkpath(ConfigFolder());
    QFile aliases(AliasesFile());
    ASSERT_TRUE(aliases.open(QIODevice::WriteOnly));
    aliases.write(("[Test]\ndriver=sqlite\npath=" + path + "\n").toUtf8());
    aliases.close();
    ProgramWindows windows;
    const QStringList boxes = ShownBoxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes[0].startsWith("error ")) << boxes[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(db.DatabasePath()));
}

class ReconnectOnEngines : public EngineTest {};

// The database made by the tool after the program came up without it: the results, and a
// test started, use it at once.
TEST_P(ReconnectOnEngines, TheNextCommandConnectsADatabaseMadeMeanwhile) {
    DatabaseFixture db(DatabaseFixture::Content::NoDatabase, Engine());
    ProgramWindows windows({mrNo});
    EXPECT_FALSE(AllQueriesOpen());
    const QStringList first = ShownBoxes();
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.back().startsWith("error ")) << first.back().toStdString();

    InitDatabase(TInitOptions());
    db.InsertRespondent({"Иванов И.И.", false, QDate(1980, 3, 5), "инженер", {}, 0});
    Form1->show();
    Form1->N4->Click();
    EXPECT_TRUE(ShownBoxes().isEmpty());
    EXPECT_TRUE(Form1->Database1->Connected());
    EXPECT_TRUE(AllQueriesOpen());
    EXPECT_TRUE(Form1->DBGrid1->Visible());
    EXPECT_EQ(Form1->Query1->FieldByName("FIO")->AsString(), "Иванов И.И.");
}

INSTANTIATE_FOR_ENGINES(ReconnectOnEngines);
