// The respondent dialog's rules on their own: the Gregorian leap years, the month lengths,
// the 32 capitals and the "Фамилия И.О." form. Lengths and positions count characters.
#include "windows/user.h"

#include <gtest/gtest.h>

namespace {

TEST(IsLeapYear, FollowsTheGregorianRule) {
    const std::vector<std::pair<int, bool>> cases = {
        {1996, true},  {2000, true}, {1900, false}, {2001, false}, {2004, true},
        {2100, false}, {2400, true}, {1999, false}, {1600, true},  {1926, false},
    };
    for (const auto& [year, leap] : cases)
        EXPECT_EQ(IsLeapYear(year), leap) << year;
}

TEST(IsValidDate, AcceptsExactlyTheDaysOfEachMonth) {
    struct Case {
        int day, month, year;
        bool valid;
    };
    const std::vector<Case> cases = {
        {29, 2, 1996, true},  {29, 2, 2000, true},  {29, 2, 1900, false}, {29, 2, 2001, false},
        {28, 2, 2001, true},  {28, 2, 1900, true},  {30, 2, 2000, false}, {31, 2, 1996, false},
        {31, 4, 1980, false}, {31, 6, 1980, false}, {31, 9, 1980, false}, {31, 11, 1980, false},
        {31, 4, 2000, false}, {31, 6, 1996, false}, {31, 9, 2001, false}, {31, 11, 1900, false},
        {30, 4, 1980, true},  {30, 6, 1980, true},  {30, 9, 1980, true},  {30, 11, 1980, true},
        {31, 1, 1980, true},  {31, 3, 1980, true},  {31, 5, 1980, true},  {31, 7, 1980, true},
        {31, 8, 1980, true},  {31, 10, 1980, true}, {31, 12, 1980, true}, {31, 12, 2026, true},
        {1, 1, 1926, true},   {1, 2, 2001, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidDate(c.day, c.month, c.year), c.valid)
            << c.day << "." << c.month << "." << c.year;
}

TEST(IsUpperCyrillic, IsTrueForTheThirtyTwoCapitalsOnly) {
    const QString capitals = QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    ASSERT_EQ(capitals.size(), 32);
    for (QChar letter : capitals)
        EXPECT_TRUE(IsUpperCyrillic(letter)) << QString(letter).toStdString();

    // Ё, every small letter, the Latin look-alikes, digits, blanks and punctuation.
    const QString others = QStringLiteral("Ёёабвгдежзийклмнопрстуфхцчшщъыьэюя"
                                          "ABCEHKMOPTXYaceopxy09 .,-\t");
    for (QChar other : others)
        EXPECT_FALSE(IsUpperCyrillic(other)) << QString(other).toStdString();
    EXPECT_FALSE(IsUpperCyrillic(QChar()));
}

TEST(IsValidShortName, AcceptsSurnameSpaceInitialDotInitialDot) {
    const std::vector<std::pair<QString, bool>> cases = {
        {"Иванов А.В.", true},          // the example the message gives
        {"Ю А.Б.", true},               // one-letter surname, 6 characters
        {"Иванова-Петрова Е.С.", true}, // hyphenated surname
        {"Сёмин А.Б.", true},           // ё inside the surname
        {"ИВАНОВ А.В.", true},          // capitals after the first letter
        {"И2 А.Б.", true},              // a digit inside the surname
        {"Ъ Ы.Ь.", true},               // any of the 32 capitals
        {"Иванов Ан.В.", false},        // double initial
        {"Иванов А.Вл.", false},
        {"Ёлкин А.Б.", false}, // Ё is not one of the 32
        {"Иванов Ё.В.", false},
        {"Иванов А.Ё.", false},
        {"Иванов Петров А.Б.", false}, // space inside the surname
        {"Иванов А.В. ", false},       // space after the last dot
        {" Иванов А.В.", false},       // space before the surname
        {"Иванов  А.В.", false},       // two spaces
        {"Иванов А. В.", false},       // space between the initials
        {"Иванов А .В.", false},
        {"ИвановА.В.", false}, // no space
        {"А.В.", false},       // initials alone
        {" А.В.", false},
        {"", false},
        {"Иванов а.в.", false}, // small initials
        {"Иванов А.в.", false},
        {"Иванов а.В.", false},
        {"иванов А.В.", false},                     // small first letter
        {QString::fromUtf8("Иванов A.B."), false},  // Latin A and B
        {QString::fromUtf8("Иванов А.B."), false},  // Latin B only
        {QString::fromUtf8("Cидоров А.В."), false}, // Latin C first
        {QString::fromUtf8("Ivanov A.V."), false},
        {"Иванов А,В.", false}, // comma for a dot
        {"Иванов А.В", false},  // last dot missing
        {"Иванов АВ..", false},
        {"Иванов А.В.В.", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsValidShortName(text, text.size()), valid) << '"' << text.toStdString() << '"';
}

TEST(IsValidShortName, CountsCharactersNotBytes) {
    // Six characters, four of them Cyrillic, are nine bytes of UTF-8; the rule works on the six.
    const QString shortest = QStringLiteral("Ю А.Б.");
    ASSERT_EQ(shortest.size(), 6);
    ASSERT_EQ(shortest.toUtf8().size(), 9);
    EXPECT_TRUE(IsValidShortName(shortest, 6));
    EXPECT_FALSE(IsValidShortName(shortest, 9));
}

TEST(IsValidShortName, CountsAnEmojiAsOneCharacter) {
    // Twelve characters; the emoji is two units of UTF-16, which must not shift the positions.
    const QString name = QStringLiteral("Ива\U0001F600нов А.В.");
    ASSERT_EQ(name.size(), 13);
    EXPECT_TRUE(IsValidShortName(name, 12));
    EXPECT_FALSE(IsValidShortName(name, 13));
    // An emoji is no capital, wherever the rule wants one.
    EXPECT_FALSE(IsValidShortName(QStringLiteral("\U0001F600 А.Б."), 6));
    EXPECT_FALSE(IsValidShortName(QStringLiteral("Иванов \U0001F600.Б."), 11));
}

TEST(IsValidShortName, ReadsNothingOutsideTheText) {
    // A length that does not match the text must not reach past its end.
    EXPECT_FALSE(IsValidShortName("", 6));
    EXPECT_FALSE(IsValidShortName("Ю А.Б.", 40));
    EXPECT_FALSE(IsValidShortName("Ю А.Б.", -3));
}

} // namespace
