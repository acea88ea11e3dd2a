// Finding respondents by a part of the name in the database, on both engines: every Latin and
// Cyrillic capital found by its small letter and «ё» by «е» (and back), the keys' order from
// the one after, the bound of a search that goes on from the first, and a text that holds
// characters SQL patterns would read as wildcards.
#include "database/Find.h"
#include "database/Schema.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"
#include "tests/support/DatabaseFixture.h"

namespace {

class FindOnEngines : public EngineTest {};

qlonglong Add(const DatabaseFixture& db, const QString& fio) {
    return db.InsertRespondent({fio, false, QDate(1980, 3, 5), "инженер", {}, 0});
}

} // namespace

TEST_P(FindOnEngines, FoldsEveryCapitalAndYoAndKeepsTheKeysOrder) {
    DatabaseFixture db(DatabaseFixture::Content::Empty, Engine());
    const qlonglong latin = Add(db, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const qlonglong cyrillic = Add(db, "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    const qlonglong small = Add(db, "ёлкин_100% Ф.Ф.");
    const qlonglong second = Add(db, "Ёлкина Е.Е.");
    auto connection = OpenDriverConnection(ResolveAlias("Test"));
    const auto find = [&](const QString& text, const QVariant& after = QVariant(),
                          const QVariant& upTo = QVariant()) {
        return FindRespondentAfter(*connection, text, after, upTo);
    };
    EXPECT_EQ(find("abcdefghijklmnopqrstuvwxyz"), latin);
    EXPECT_EQ(find("абвгдеежзийклмнопрстуфхцчшщъыьэюя"), cyrillic);
    const QString capitals = "ABCDEFGHIJKLMNOPQRSTUVWXYZАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
    for (QChar letter : capitals) {
        const QVariant expected = letter.unicode() < 128 ? latin : cyrillic;
        const QString small = letter == QChar(0x0401) ? QString("е") : QString(letter.toLower());
        EXPECT_EQ(find(small), expected) << QString(letter).toStdString();
        EXPECT_EQ(find(QString(letter)), expected) << QString(letter).toStdString();
    }
    // «е» finds «ё», in the keys' order from the one after.
    EXPECT_EQ(find("елкин"), small);
    EXPECT_EQ(find("ЕЛКИН", small), second);
    EXPECT_FALSE(find("елкин", second).isValid());
    // From the first, not past the bound.
    EXPECT_EQ(find("елкин", QVariant(), second), small);
    EXPECT_FALSE(find("елкин", QVariant(), cyrillic).isValid());
    // No wildcards: the characters as typed.
    EXPECT_EQ(find("_100%"), small);
    EXPECT_EQ(find("%"), small);
    EXPECT_FALSE(find("к_н").isValid()) << "«_» is no wildcard: no name holds «к_н»";
    EXPECT_FALSE(find("").isValid());
}

INSTANTIATE_FOR_ENGINES(FindOnEngines);

namespace {

// The names' index as a database made before it: its table, triggers and functions gone.
void DropNameIndex(const DatabaseFixture& db) {
    if (db.Engine() == TEngine::Postgres) {
        db.Exec("drop trigger EmployerNamesFollow on Employer");
        db.Exec("drop trigger EmployerNamesEmptied on Employer");
        db.Exec("drop function EmployerNamesFollow()");
        db.Exec("drop function EmployerNameFolded(text)");
    } else {
        for (const char* trigger :
             {"EmployerNamesInsert", "EmployerNamesDelete", "EmployerNamesUpdate"})
            db.Exec(QString("drop trigger %1").arg(trigger));
    }
    db.Exec("drop table EmployerNames");
}

// Every respondent's row of the index against the name folded by the program itself.
std::vector<QVariantList> IndexRows(const DatabaseFixture& db) {
    return db.Rows(db.Engine() == TEngine::Postgres
                       ? "select ID, Folded from EmployerNames order by ID"
                       : "select rowid, Folded from EmployerNames order by rowid");
}

std::vector<QVariantList> FoldedByTheProgram(const DatabaseFixture& db) {
    std::vector<QVariantList> rows;
    for (const QVariantList& row : db.Rows("select ID, FIO from Employer order by ID"))
        rows.push_back({row[0], FoldedName(row[1].toString())});
    return rows;
}

} // namespace

// Both engines keep the folded names by triggers (SQLite as trigrams, PostgreSQL beside the
// keys): the same folding as the program's, through inserts, changes of a name and deletes by
// another connection than the searching one; a database made before the index finds name by
// name, and upgrade adds the index filled from the names there.
class FindNameIndex : public EngineTest {};

TEST_P(FindNameIndex, KeptByTriggersFoldedAsTheProgramFoldsAndAddedByUpgrade) {
    DatabaseFixture db(DatabaseFixture::Content::Empty, Engine());
    Add(db, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const qlonglong cyrillic = Add(db, "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ абвгдеёжзий");
    const qlonglong renamed = Add(db, "Петров П.П.");
    const qlonglong gone = Add(db, "Сидоров С.С.");
    db.Exec("update Employer set FIO = ? where ID = ?", {"Фёдорова Ф.Ф.", renamed});
    db.Exec("delete from Employer where ID = ?", {gone});
    EXPECT_EQ(IndexRows(db), FoldedByTheProgram(db));

    auto connection = OpenDriverConnection(ResolveAlias("Test"));
    const auto findings = [&] {
        return QVariantList{FindRespondentAfter(*connection, "федоров", QVariant()),
                            FindRespondentAfter(*connection, "ЁЖЗ", QVariant()),
                            FindRespondentAfter(*connection, "петров", QVariant()),
                            FindRespondentAfter(*connection, "ф.", QVariant()),
                            FindRespondentAfter(*connection, "ф.ф", cyrillic, renamed)};
    };
    const QVariantList expected{renamed, cyrillic, QVariant(), renamed, renamed};
    EXPECT_EQ(findings(), expected);

    connection.reset();
    DropNameIndex(db);
    connection = OpenDriverConnection(ResolveAlias("Test"));
    EXPECT_EQ(findings(), expected) << "name by name without the index";
    const TUpgrade done = UpgradeSchema(*connection);
    EXPECT_TRUE(done.Added.contains("EmployerNames")) << done.Added.join(", ").toStdString();
    EXPECT_EQ(IndexRows(db), FoldedByTheProgram(db));
    EXPECT_EQ(findings(), expected) << "through the index upgrade added";

    // Changed after the upgrade by another connection, seen by the open one.
    const qlonglong added = Add(db, "Сёмин С.С.");
    db.Exec("update Employer set FIO = ? where ID = ?", {"Петрова П.П.", renamed});
    EXPECT_EQ(IndexRows(db), FoldedByTheProgram(db));
    EXPECT_EQ(FindRespondentAfter(*connection, "СЕМИН", QVariant()), added);
    EXPECT_EQ(FindRespondentAfter(*connection, "петров", QVariant()), renamed);
    EXPECT_FALSE(FindRespondentAfter(*connection, "федоров", QVariant()).isValid());
    db.Exec("delete from Employer");
    EXPECT_EQ(IndexRows(db), std::vector<QVariantList>());
    EXPECT_FALSE(FindRespondentAfter(*connection, "семин", QVariant()).isValid());
}

INSTANTIATE_FOR_ENGINES(FindNameIndex);

// A workstation's role not granted the server's names' index still finds, name by name,
// instead of failing on the table it may not read.
TEST(FindNameIndexOnServer, ALoginNotGrantedTheIndexFindsNameByName) {
    SKIP_WITHOUT_POSTGRES();
    DatabaseFixture db(DatabaseFixture::Content::Empty, TEngine::Postgres);
    const qlonglong yo = Add(db, "Фёдоров Ф.Ф.");
    db.Exec("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
            "'testing_find_no_index') THEN CREATE ROLE testing_find_no_index LOGIN; END IF; "
            "END $$");
    db.Exec("GRANT SELECT ON Employer TO testing_find_no_index");
    const QString database = db.Value("select current_database()").toString();
    WritePostgresAlias("Test",
                       PgConnection() + " dbname=" + database + " user=testing_find_no_index");
    auto connection = OpenDriverConnection(ResolveAlias("Test"));
    EXPECT_EQ(FindRespondentAfter(*connection, "ФЕДОР", QVariant()), yo);
    EXPECT_FALSE(FindRespondentAfter(*connection, "петров", QVariant()).isValid());
    db.Exec("GRANT SELECT ON EmployerNames TO testing_find_no_index");
    EXPECT_EQ(FindRespondentAfter(*connection, "ФЕДОР", QVariant()), yo) << "through the index";
    db.Exec("REVOKE ALL ON Employer, EmployerNames FROM testing_find_no_index");
}
