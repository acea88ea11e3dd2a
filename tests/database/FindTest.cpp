// Finding respondents by a part of the name in the database, on both engines: every Latin and
// Cyrillic capital found by its small letter and «ё» by «е» (and back), the keys' order from
// the one after, the bound of a search that goes on from the first, and a text that holds
// characters SQL patterns would read as wildcards.
#include "database/Find.h"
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
