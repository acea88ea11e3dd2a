// Reading and checking the questionnaire files: every problem is found, with its file and
// line, and a good set of files reads back whole.
#include "database/Content.h"
#include "tests/database/CsvFiles.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Turns the problems into plain strings so that a failed comparison prints the messages
// themselves. Warnings are listed here too, so comparing with an empty list demands a load without
// even a warning.
QStringList Texts(const TContentProblems& problems) {
    QStringList texts;
    for (const TContentProblem& problem : problems)
        texts << problem.ToString();
    return texts;
}

// The files exist only during this call: QTemporaryDir deletes its folder when the function
// returns, after the result has been built. Tests can therefore look only at what the load holds,
// not at the files.
TContentLoad LoadFiles(const CsvFiles& files) {
    QTemporaryDir dir;
    WriteCsvFiles(files, dir.path());
    return LoadContent(dir.path());
}

// The count is in characters of the QString, not in bytes. Cases that edit raw file bytes must add
// toUtf8(), where 151 letters "Ж" become 302 bytes.
QString Repeat(const QString& text, int count) {
    return text.repeated(count);
}

// One way to spoil a good set of files, with the complete list of messages it must give, in order.
struct BadCase {
    // Shown in the trace of a failure, and also compared in the loop below to pick the one case
    // whose load is still Ok(). Renaming that case means changing the comparison as well.
    const char* name;
    // Edits the file bytes in place. A replace whose pattern is not found changes nothing; since
    // no case expects an empty list, such a case fails instead of passing unnoticed.
    std::function<void(CsvFiles&)> change;
    QStringList expected;
};

} // namespace

// 105 questions each need a text and points, and 17 scales (0 to 16) each need conclusions and a
// description. The empty list also rules out a warning about a missing description.
TEST(Content, SampleContentIsCompleteAndValid) {
    TContentLoad load = LoadContent(SampleContentFolder());
    EXPECT_EQ(Texts(load.Problems), QStringList());
    EXPECT_EQ(load.Content.Table1.size(), 105u);
    EXPECT_EQ(load.Content.Balls.size(), 105u);
    EXPECT_EQ(load.Content.Refs.size(), 17u);
    EXPECT_EQ(load.Content.Table2.size(), 17u);
}

TEST(Content, GoodFilesReadBackWhole) {
    const TContent content = DatabaseFixture::GeneratedContent();
    CsvFiles files = ToCsvFiles(content);
    // Texts with commas, quotes and a line break survive the round trip.
    files["Table1.csv"] =
        files["Table1.csv"].replace("\"Вопрос 2\"", "\"Вопрос, \"\"второй\"\"\nв две строки\"");
    TContentLoad load = LoadFiles(files);
    ASSERT_EQ(Texts(load.Problems), QStringList());
    TContent expected = content;
    // Index 1 is question 2, because rows are numbered from 1. The doubled quotes written to the
    // file must come back as single ones, and the line break must stay inside the text.
    expected.Table1[1].Label = "Вопрос, \"второй\"\nв две строки";
    EXPECT_EQ(ToCsvFiles(load.Content), ToCsvFiles(expected));
    // Lines are counted as the file has them: question 3 starts on line 5.
    EXPECT_EQ(load.Content.Table1[2].Line, 5);
    EXPECT_EQ(load.Content.Balls[104].Line, 106);
}

TEST(Content, SpreadsheetExportsAreAccepted) {
    // A byte order mark, Windows line ends and empty rows at the end.
    CsvFiles files = ToCsvFiles(DatabaseFixture::GeneratedContent());
    // The same ending is added to all the files, so a blank row of three columns must also pass in
    // Table1.csv and Balls.csv, which have five. The mark goes before the header and must not
    // become part of the first column's name.
    for (auto& [name, bytes] : files)
        bytes = "\xEF\xBB\xBF" + bytes.replace("\n", "\r\n") + ",,\r\n,,\r\n";
    TContentLoad load = LoadFiles(files);
    EXPECT_EQ(Texts(load.Problems), QStringList());
    EXPECT_EQ(ToCsvFiles(load.Content), ToCsvFiles(DatabaseFixture::GeneratedContent()));
}

TEST(Content, WidthsCountCharactersNotBytes) {
    TContent content = DatabaseFixture::GeneratedContent();
    // 150 characters is the widest label allowed; the case with 151 below is refused. Counting
    // bytes would refuse this one too.
    content.Table1[0].Label = Repeat("Ж", 150); // 300 bytes of UTF-8
    content.Table1[0].A = Repeat("я", 60);
    content.Table2[0].Factors = "ЖЖЖЖЖ";
    content.Refs[0].Lowest = Repeat("ы", 250);
    TContentLoad load = LoadFiles(ToCsvFiles(content));
    EXPECT_EQ(Texts(load.Problems), QStringList());
    // The label must come back whole, not merely load without a problem: a text cut to 150 bytes
    // would hold only 75 letters.
    EXPECT_EQ(load.Content.Table1[0].Label, Repeat("Ж", 150));
}

// The lists are complete, so they also fix what is not reported. A row refused for its columns,
// quotes or number range does not bring a second message that its question is missing. A repeated
// number does: turning 9 into 3 gives both the repeat and the missing 9.
TEST(Content, EveryProblemIsNamedWithFileAndLine) {
    // Line N+1 of Table1.csv and Balls.csv holds question N; line k+2 of Refs.csv and
    // Table2.csv holds scale k.
    const std::vector<BadCase> cases = {
        {"wrong column count",
         [](CsvFiles& f) { f["Table1.csv"].replace(",\"Ответ C 4\"", ""); },
         {"Table1.csv:5: столбцов 4 вместо 5"}},
        {"a row with an extra column",
         [](CsvFiles& f) { f["Refs.csv"].replace("\"Высокий 3\"", "\"Высокий 3\",\"лишнее\""); },
         {"Refs.csv:5: столбцов 4 вместо 3"}},
        {"not UTF-8",
         [](CsvFiles& f) {
             // "Вопрос 7" in Windows-1251
             f["Table1.csv"].replace("Вопрос 7\"", "\xC2\xEE\xEF\xF0\xEE\xF1 7\"");
         },
         {"Table1.csv:8: текст не в кодировке UTF-8; сохраните файл в UTF-8"}},
        {"duplicate question number",
         [](CsvFiles& f) { f["Balls.csv"].replace("\n9,", "\n3,"); },
         {"Balls.csv:10: очки вопроса 3 повторяются (они уже есть в строке 4)",
          "Balls.csv: нет очков вопросов 9"}},
        {"duplicate scale",
         [](CsvFiles& f) { f["Refs.csv"].replace("\n16,", "\n0,"); },
         {"Refs.csv:18: шкала 0 повторяется (она уже есть в строке 2)",
          "Refs.csv: нет заключений шкал 16"}},
        {"text over its width",
         [](CsvFiles& f) {
             // One character over the limit, and the message must give the length in characters,
             // 151.
             f["Table1.csv"].replace("\"Вопрос 1\"", "\"" + Repeat("Ж", 151).toUtf8() + "\"");
         },
         {"Table1.csv:2: в столбце Label текст длиннее 150 знаков (151)"}},
        {"description over its width",
         [](CsvFiles& f) { f["Table2.csv"].replace("\"F5\"", "\"F5long\""); },
         {"Table2.csv:7: в столбце Factors текст длиннее 5 знаков (6)"}},
        {"point that is not a whole number",
         [](CsvFiles& f) { f["Balls.csv"].replace("\n1,0,0,1,3", "\n1,0,1.5,1,3"); },
         {"Balls.csv:2: в столбце A1 не целое число: «1.5»"}},
        {"point outside 16 bits",
         [](CsvFiles& f) { f["Balls.csv"].replace("\n2,1,0,1,4", "\n2,1,0,40000,4"); },
         {"Balls.csv:3: в столбце B1 число 40000 вне пределов -32768..32767"}},
        {"empty point",
         [](CsvFiles& f) { f["Balls.csv"].replace("\n2,1,0,1,4", "\n2,1,0,,4"); },
         {"Balls.csv:3: в столбце B1 нет числа"}},
        {"question number out of range",
         [](CsvFiles& f) { f["Table1.csv"].replace("\n105,", "\n106,"); },
         {"Table1.csv:106: номер вопроса 106 вне пределов 1..105"}},
        // Scales are 0..16: a conclusion numbered 17 belongs to no scale.
        {"scale number just past the last",
         [](CsvFiles& f) { f["Refs.csv"].append("17,\"Низкий 17\",\"Высокий 17\"\n"); },
         {"Refs.csv:19: номер шкалы 17 вне пределов 0..16"}},
        {"scale number below the first",
         [](CsvFiles& f) { f["Table2.csv"].replace("\n0,", "\n-1,"); },
         {"Table2.csv:2: номер шкалы -1 вне пределов 0..16"}},
        {"missing questions",
         [](CsvFiles& f) {
             // Neighbouring numbers must be joined into a range and a lone one listed after it: 7,
             // 8, 9 and 20 become "7–9, 20". The leading line break keeps "7," from matching the
             // end of "17,".
             for (const char* n : {"\n7,", "\n8,", "\n9,", "\n20,"}) {
                 const qsizetype at = f["Table1.csv"].indexOf(n);
                 // The search starts one byte after the line break found above; otherwise it would
                 // find that same one and nothing would be removed.
                 const qsizetype end = f["Table1.csv"].indexOf('\n', at + 1);
                 // Removes the line break before the row but leaves the one after it, so the next
                 // row still begins with "\n" and the following pattern can match.
                 f["Table1.csv"].remove(at, end - at);
             }
         },
         {"Table1.csv: нет вопросов 7–9, 20"}},
        {"empty answer",
         [](CsvFiles& f) { f["Table1.csv"].replace("\"Ответ B 10\"", "\" \""); },
         {"Table1.csv:11: в столбце B пустой текст"}},
        {"wrong header",
         [](CsvFiles& f) {
             f["Table1.csv"].replace("Question,Label,A,B,C", "Question,Text,A,B,C");
         },
         {"Table1.csv:1: заголовок «Question,Text,A,B,C» вместо «Question,Label,A,B,C»"}},
        // A spreadsheet in a Russian locale saves CSV with semicolons.
        {"semicolons between the columns",
         [](CsvFiles& f) {
             // Only the header is changed and the rows keep their commas, so the hint about
             // semicolons must come from the header alone.
             f["Table1.csv"].replace("Question,Label,A,B,C", "Question;Label;A;B;C");
         },
         {"Table1.csv:1: заголовок «Question;Label;A;B;C»: похоже, столбцы разделены точкой с "
          "запятой, а нужна запятая; сохраните файл как CSV с разделителем «запятая»"}},
        {"semicolons in a row",
         [](CsvFiles& f) { f["Balls.csv"].replace("\n2,1,0,1,4", "\n2;1;0;1;4"); },
         {"Balls.csv:3: столбцов 1 вместо 5; похоже, столбцы разделены точкой с запятой, а нужна "
          "запятая; сохраните файл как CSV с разделителем «запятая»"}},
        {"semicolons in a row of quoted texts",
         [](CsvFiles& f) {
             // Without commas the row is one column that starts with 7, so the first quote stands
             // in the middle of a text. The fault is thus a stray quote, not a column count as in
             // the case above, and the hint must be given here too.
             f["Table1.csv"].replace("\n7,\"Вопрос 7\",\"Ответ A 7\",\"Ответ B 7\",\"Ответ C 7\"",
                                     "\n7;\"Вопрос 7\";\"Ответ A 7\";\"Ответ B 7\";\"Ответ C 7\"");
         },
         {"Table1.csv:8: непарная кавычка или текст после закрывающей кавычки; похоже, столбцы "
          "разделены точкой с запятой, а нужна запятая; сохраните файл как CSV с разделителем "
          "«запятая»"}},
        {"a NUL byte",
         [](CsvFiles& f) {
             // The text is joined from pieces because a plain literal would end at the NUL when
             // turned into a QByteArray.
             f["Table1.csv"].replace("Вопрос 7\"", QByteArray("Воп") + '\0' + "рос 7\"");
         },
         {"Table1.csv:8: в строке нулевой байт (NUL), которого не бывает в тексте: файл не в UTF-8 "
          "или повреждён; сохраните его как CSV в UTF-8"}},
        // A letter of two bytes lies across the end of the first piece read (65536 bytes):
        // the label of question 1 starts at byte 24.
        {"a long text read in pieces",
         [](CsvFiles& f) {
             // The one-byte "x" at byte 24 puts the two-byte letters at odd offsets, so one of
             // them takes bytes 65535 and 65536, on either side of the boundary. Without it the
             // boundary would fall between two letters. The length is 1 + 40000 = 40001.
             f["Table1.csv"].replace("\"Вопрос 1\"", "\"x" + Repeat("Ж", 40000).toUtf8() + "\"");
         },
         {"Table1.csv:2: в столбце Label текст длиннее 150 знаков (40001)"}},
        {"unclosed quote",
         [](CsvFiles& f) { f["Refs.csv"].replace("\"Высокий 16\"", "\"Высокий 16"); },
         {"Refs.csv:18: кавычка открыта и не закрыта до конца файла"}},
        {"quote inside a text",
         [](CsvFiles& f) { f["Refs.csv"].replace("\"Низкий 4\"", "\"Низкий\" 4"); },
         {"Refs.csv:6: непарная кавычка или текст после закрывающей кавычки"}},
        {"empty file",
         [](CsvFiles& f) { f["Table2.csv"] = ""; },
         {"Table2.csv: файл пуст; первой строкой должен идти заголовок "
          "Factor,Factors,Description"}},
        {"scale total beyond 16 bits",
         [](CsvFiles& f) {
             // Questions 1, 18, 35 belong to scale 1.
             for (const char* row : {"\n1,0,0,1,3", "\n18,0,0,1,2", "\n35,0,0,1,4"})
                 f["Balls.csv"].replace(row, QByteArray(row).chopped(1) + "12000");
         },
         {"Balls.csv: сумма очков шкалы 1 может выйти за пределы -32768..32767 поля S1",
          "Balls.csv: сумма всех очков может выйти за пределы -32768..32767 поля Balls"}},
        {"missing description is only a warning",
         [](CsvFiles& f) { f["Table2.csv"].replace("\n3,\"F3\",\"Описание 3\"", ""); },
         {"Table2.csv: предупреждение: нет описаний шкал 3; их описание будет пустым"}},
        {"problems in several files are all reported",
         [](CsvFiles& f) {
             // Faults in two separate files: reading must go on after the first bad one, and the
             // messages follow the order of the files.
             f["Table1.csv"].replace(",\"Ответ C 4\"", "");
             f["Refs.csv"].replace("\n16,", "\n0,");
         },
         {"Table1.csv:5: столбцов 4 вместо 5",
          "Refs.csv:18: шкала 0 повторяется (она уже есть в строке 2)",
          "Refs.csv: нет заключений шкал 16"}},
    };
    // Guards the offset that the case of the long text relies on. If the header changed length,
    // that case could still pass while no letter crossed the boundary any more.
    ASSERT_EQ(ToCsvFiles(DatabaseFixture::GeneratedContent())["Table1.csv"].indexOf("Вопрос 1"),
              24);
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that one case's edits never reach the next.
        CsvFiles files = ToCsvFiles(DatabaseFixture::GeneratedContent());
        c.change(files);
        TContentLoad load = LoadFiles(files);
        EXPECT_EQ(Texts(load.Problems), c.expected);
        // Ok() is not the same as an empty list: the warning is among the problems, yet the
        // content can still be used.
        EXPECT_EQ(load.Ok(), QString(c.name) == "missing description is only a warning");
    }
}

// The one rule import, check and the run share: whichever answers a test takes, each
// scale's sum and the total must fit a 16-bit score.
TEST(Content, ScoresOverflowJustPastTheEdgesOf16Bits) {
    const QString scale1 = "сумма очков шкалы 1 может выйти за пределы -32768..32767 поля S1";
    const QString scale17 = "сумма очков шкалы 17 может выйти за пределы -32768..32767 поля S17";
    const QString total = "сумма всех очков может выйти за пределы -32768..32767 поля Balls";
    struct Case {
        const char* name;
        // Each entry is a question number followed by the points of its three answers.
        std::vector<TQuestionPoints> points;
        QStringList expected;
    };
    // Highest and lowest sums are taken separately, with the best or worst answer of each
    // question. 32767 + 1 goes over on scale 1 and in the total, as each question counts in both.
    // In the cancelling case question 3 can also give 0, so its -20000 does not lower the highest
    // total of 40000. A repeated question counts once, or 32767 twice would overflow.
    const std::vector<Case> cases = {
        {"highest sum", {{1, 0, 0, 32767}}, {}},
        {"one past it on a scale", {{1, 0, 0, 32767}, {18, 0, 1, 0}}, {scale1, total}},
        {"lowest sum", {{17, -32768, 0, 0}}, {}},
        {"one below it", {{17, -32768, 0, 0}, {102, 0, -1, 0}}, {scale17, total}},
        {"the total alone", {{1, 0, 0, 20000}, {2, 0, 0, 20000}}, {total}},
        {"both ways on one scale",
         {{1, 30000, -30000, 0}, {18, 30000, -30000, 0}},
         {scale1, total}},
        {"a cancelling total still counts each way",
         {{1, 20000, 0, 0}, {2, 20000, 0, 0}, {3, -20000, 0, 0}},
         {total}},
        {"only the first points of a question count", {{1, 0, 0, 32767}, {1, 0, 0, 32767}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScoreOverflows(c.points), c.expected);
    }
}

// A file of many faulty rows costs no more than the first problems: the rest are counted,
// and rows whose number came before are not kept.
TEST(Content, ManyProblemsAreCountedNotKept) {
    CsvFiles files = ToCsvFiles(DatabaseFixture::GeneratedContent());
    files["Balls.csv"] += QByteArray("1,0,0,1,3\n").repeated(5000);
    TContentLoad load = LoadFiles(files);
    EXPECT_FALSE(load.Ok());
    ASSERT_EQ(load.Problems.size(), ProblemsKept);
    // Kept and counted problems together make up the 5000 added rows, so none is lost from the
    // tally.
    EXPECT_EQ(load.MoreProblems, 5000 - int(ProblemsKept));
    EXPECT_EQ(load.Problems[0].ToString(),
              "Balls.csv:107: очки вопроса 1 повторяются (они уже есть в строке 2)");
    EXPECT_EQ(load.Content.Balls.size(), 105u);
}

// Blank rows a spreadsheet leaves, however many, are no rows.
TEST(Content, ManyBlankRowsAreAccepted) {
    CsvFiles files = ToCsvFiles(DatabaseFixture::GeneratedContent());
    // Three kinds of blank row: empty lines, rows of empty columns, and one last line of 100000
    // commas with no line end. That last one must pass as blank, not fail for its number of
    // columns.
    files["Table2.csv"] += QByteArray("\n").repeated(100000) +
                           QByteArray(",,\r\n").repeated(100000) +
                           QByteArray(",", 1).repeated(100000);
    TContentLoad load = LoadFiles(files);
    EXPECT_EQ(Texts(load.Problems), QStringList());
    EXPECT_EQ(ToCsvFiles(load.Content), ToCsvFiles(DatabaseFixture::GeneratedContent()));
}

TEST(Content, MissingFileIsNamed) {
    CsvFiles files = ToCsvFiles(DatabaseFixture::GeneratedContent());
    files.erase("Balls.csv");
    TContentLoad load = LoadFiles(files);
    // One problem only: the absent file must not also be reported as lacking the points of 105
    // questions. The check is an ASSERT because the lines below read the first problem.
    ASSERT_EQ(load.Problems.size(), 1u);
    EXPECT_EQ(load.Problems[0].File, "Balls.csv");
    EXPECT_TRUE(load.Problems[0].Text.startsWith("файл не открывается"))
        << load.Problems[0].Text.toStdString();
    EXPECT_FALSE(load.Ok());
}
