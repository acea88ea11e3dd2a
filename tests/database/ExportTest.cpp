// testing-db export: the file read back equals the database, field by field, as the grid
// shows it, on both engines; and what it does with a file in the way, a path it cannot write
// and a disk that fills up.
#include "tests/database/RunRecords.h"
#include "tests/database/ToolProcess.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/QtPrinters.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <csv.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace {

// A value as the export should write it: its kind, its text as the grid shows it, and for a
// date or a moment its ISO 8601 text, as a plain CSV file writes it.
struct Cell {
    enum Kind { Empty, Text, Number, Date, Moment };
    Kind Type;
    QString Shown;
    QString Iso = QString();
};
using Row = std::vector<Cell>;

Cell T(const QString& text) {
    return {Cell::Text, text};
}
Cell N(int number) {
    return {Cell::Number, QString::number(number)};
}
Cell E() {
    return {Cell::Empty, QString()};
}
Cell D(const char* shown, const char* iso) {
    return {Cell::Date, shown, iso};
}
Cell M(const char* shown, const char* iso) {
    return {Cell::Moment, shown, iso};
}

// The tool runs in Moscow time, so that the moments below read the same on any machine.
const QStringList Moscow = {QStringLiteral("TZ=MSK-3")};

// The respondents of every test here: Cyrillic, empty, missing and hostile values, with and
// without a run, and what the grid shows of each.
struct Respondent {
    QString Insert;  // the values of FIO, Gender, Birthday, Status, S1..S17, Balls, in SQL
    QString Started; // empty: no run
    bool Finished;
    int Answered; // questions 1..Answered answered
    Row Shown;    // the 24 columns after the key and before the answers
};

// Gives 18 cells: from, from + 1 and so on up to from + 16, then balls. The sum is taken as given,
// not added up: Scores(-3, -51) holds -3 to 13, which make 85, and still ends in -51, so an export
// that worked out the sum itself would be caught.
Row Scores(int from, int balls) {
    Row cells;
    for (int i = 0; i < 17; ++i)
        cells.push_back(N(from + i));
    cells.push_back(N(balls));
    return cells;
}

Row Join(Row head, const Row& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// The SQL twin of Scores: called with the same two numbers, it stores what Scores expects to be
// shown. Each value is preceded by a comma, so the result is appended straight after the four
// personal values.
QString Values(int from, int balls) {
    QString values;
    for (int i = 0; i < 17; ++i)
        values += QStringLiteral(", %1").arg(from + i);
    return values + QStringLiteral(", %1").arg(balls);
}

std::vector<Respondent> Respondents() {
    Row empty18(18, E());
    return {
        {QStringLiteral("'Иванова А.Б.', TRUE, '1980-04-30', 'инженер-конструктор'") +
             Values(1, 153),
         QStringLiteral("2026-12-22T09:41:05+03:00"), true, 105,
         Join(
             Join({T("Иванова А.Б."), T("Ж"), D("30.04.1980", "1980-04-30"),
                   T("инженер-конструктор")},
                  Scores(1, 153)),
             {M("22.12.2026 09:41", "2026-12-22T09:41:05+03:00"), T("да")})},
        {QStringLiteral("'=HYPERLINK(\"http://x\")', FALSE, '1899-12-31', '+7 900 123'") +
             Values(-3, -51),
         QStringLiteral("2026-12-20T20:30:00Z"), false, 40,
         // A workbook counts days from 1900: an earlier one is the text the grid shows.
         Join(Join({T("=HYPERLINK(\"http://x\")"), T("М"), {Cell::Text, "31.12.1899", "1899-12-31"},
                    T("+7 900 123")},
                   Scores(-3, -51)),
              {M("20.12.2026 23:30", "2026-12-20T23:30:00+03:00"), T("нет")})},
        {QStringLiteral("'-Петров', FALSE, '2001-02-03', '@SUM(1)'") + Values(0, 0), QString(),
         false, 0,
         Join(Join({T("-Петров"), T("М"), D("03.02.2001", "2001-02-03"), T("@SUM(1)")},
                   Scores(0, 0)),
              {E(), E()})},
        {QStringLiteral("'Кавычки \"и\", запятые; и\nперевод строки', NULL, NULL, ''") +
             QString(", NULL").repeated(18),
         QString(), false, 0,
         Join(Join({T("Кавычки \"и\", запятые; и\nперевод строки"), T("М"), E(), T("")}, empty18),
              {E(), E()})},
    };
}

// Fills the database with the respondents above, in their order; returns their keys.
std::vector<qlonglong> Fill(const DatabaseFixture& db) {
    std::vector<qlonglong> keys;
    QString columns = QStringLiteral("FIO, Gender, Birthday, Status");
    for (int i = 1; i <= 17; ++i)
        columns += QStringLiteral(", S%1").arg(i);
    columns += QStringLiteral(", Balls");
    for (const Respondent& respondent : Respondents()) {
        const qlonglong id =
            db.Row(QStringLiteral("INSERT INTO Employer (%1) VALUES (%2) RETURNING ID")
                       .arg(columns, respondent.Insert))
                .value(0)
                .toLongLong();
        if (!respondent.Started.isEmpty())
            AddRun(db, id, respondent.Started,
                   respondent.Finished ? QVariant(QStringLiteral("2026-12-22T10:02:00+03:00"))
                                       : QVariant(),
                   AnswersUpTo(respondent.Answered));
        keys.push_back(id);
    }
    return keys;
}

Row Titles(bool answers) {
    Row titles;
    for (const char* title : {"ID",
                              "Фамилия",
                              "Пол",
                              "Дата рождения",
                              "Должность",
                              "MD",
                              "A",
                              "B",
                              "C",
                              "E",
                              "F",
                              "G",
                              "H",
                              "I",
                              "L",
                              "M",
                              "N",
                              "O",
                              "Q1",
                              "Q2",
                              "Q3",
                              "Q4",
                              "Сумма",
                              "Начало теста",
                              "Завершён"})
        titles.push_back(T(QString::fromUtf8(title)));
    for (int question = 1; answers && question <= 105; ++question)
        titles.push_back(T(QString::number(question)));
    return titles;
}

// What the export should hold: the titles, then the chosen respondents in their order, each
// with its key; from a database without the record of runs, without their start and answers.
std::vector<Row> Expected(const std::vector<qlonglong>& keys, const std::vector<int>& chosen,
                          bool answers, bool runs = true) {
    const std::vector<Respondent> respondents = Respondents();
    std::vector<Row> rows = {Titles(answers)};
    for (int index : chosen) {
        Row row = Join({N(int(keys[index]))}, respondents[index].Shown);
        if (!runs)
            row[23] = row[24] = E();
        const int answered = runs ? respondents[index].Answered : 0;
        for (int question = 1; answers && question <= 105; ++question)
            row.push_back(question <= answered ? N(question % 3 + 1) : E());
        rows.push_back(row);
    }
    return rows;
}

// As a CSV file shows the expected values: texts that a spreadsheet would take for a formula
// with an apostrophe before them; dates as ISO 8601 unless the file is for a spreadsheet.
std::vector<QStringList> AsCsv(const std::vector<Row>& rows, bool excel = false) {
    std::vector<QStringList> fields;
    for (const Row& row : rows) {
        QStringList line;
        for (const Cell& cell : row) {
            const bool formula = cell.Type == Cell::Text && !cell.Shown.isEmpty() &&
                                 QStringLiteral("=+-@").contains(cell.Shown[0]);
            const QString shown = !excel && !cell.Iso.isEmpty() ? cell.Iso : cell.Shown;
            line << (formula ? '\'' + shown : shown);
        }
        fields.push_back(line);
    }
    return fields;
}

// libcsv's parser over a whole file.
std::vector<QStringList> ReadCsv(const QByteArray& bytes, char delimiter) {
    struct Reader {
        // Starts with one open row, so that the first field has a row to go to.
        std::vector<QStringList> Rows{QStringList()};
        // libcsv takes plain C callbacks, so both are static and get the Reader back through the
        // last argument.
        static void Field(void* text, size_t size, void* self) {
            static_cast<Reader*>(self)->Rows.back()
                << QString::fromUtf8(static_cast<const char*>(text), int(size));
        }
        static void End(int, void* self) { static_cast<Reader*>(self)->Rows.emplace_back(); }
    } reader;
    csv_parser parser;
    // In strict mode a misplaced quote stops the parser. csv_parse then returns fewer bytes than
    // it was given, and the check below fails with the parser's message.
    csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
    csv_set_delim(&parser, static_cast<unsigned char>(delimiter));
    EXPECT_EQ(csv_parse(&parser, bytes.constData(), size_t(bytes.size()), Reader::Field,
                        Reader::End, &reader),
              size_t(bytes.size()))
        << csv_strerror(csv_error(&parser));
    // Hands over a last record that has no line end after it; after a complete line there is
    // nothing left to hand over.
    csv_fini(&parser, Reader::Field, Reader::End, &reader);
    csv_free(&parser);
    // End opens a new row after each record, so the last one is always empty: a title line and 4
    // records leave 6 rows, of which 5 are real.
    reader.Rows.pop_back();
    return reader.Rows;
}

// Takes one member of the workbook, which is a zip archive, through the unzip program, so that has
// to be installed where the tests run. With -p it prints the member's bytes alone. A failure is
// recorded but does not stop the test; the caller goes on with whatever was printed.
QByteArray Unzipped(const QString& book, const char* member) {
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), book, QString::fromLatin1(member)});
    EXPECT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << member << ": " << unzip.readAllStandardError().toStdString();
    return unzip.readAllStandardOutput();
}

// The number format of each cell style of a workbook, by the style's index.
std::vector<QString> CellFormats(const QByteArray& styles) {
    // Format 0 is built into the workbook standard and is not declared in the file, so it is put
    // in beforehand.
    std::map<int, QString> codes = {{0, QStringLiteral("General")}};
    std::vector<QString> formats;
    QXmlStreamReader xml(styles);
    // xf elements also stand under cellStyleXfs. A cell's style counts those under cellXfs alone,
    // so taking the others in would shift the indexes.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        if (!xml.isStartElement())
            continue;
        // The formats are declared ahead of cellXfs in a styles part, so their codes are known by
        // the time an xf refers to them. An id with no known code gives an empty string, and
        // ReadSheet then takes the cell for a plain number.
        if (xml.name() == QLatin1String("numFmt"))
            codes[xml.attributes().value("numFmtId").toInt()] =
                xml.attributes().value("formatCode").toString();
        else if (xml.name() == QLatin1String("cellXfs"))
            inCellXfs = true;
        else if (inCellXfs && xml.name() == QLatin1String("xf"))
            formats.push_back(codes[xml.attributes().value("numFmtId").toInt()]);
    }
    return formats;
}

// A workbook's text as a spreadsheet reads it: each "_xHHHH_" is the character of that code.
QString AsSpreadsheetReads(const QString& text) {
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString read;
    qsizetype from = 0;
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        read += text.mid(from, match.capturedStart() - from);
        read += QChar(char16_t(match.captured(1).toUShort(nullptr, 16)));
        from = match.capturedEnd();
    }
    return read + text.mid(from);
}

// The cells of the first worksheet as Cells: a text cell as Text, a number as Number, or as
// Date or Moment with the day it stands for when its style formats it as one.
std::vector<Row> ReadSheet(const QString& book) {
    const std::vector<QString> formats = CellFormats(Unzipped(book, "xl/styles.xml"));
    QXmlStreamReader xml(Unzipped(book, "xl/worksheets/sheet1.xml"));
    std::vector<Row> rows;
    auto column = [](QStringView ref) {
        int index = 0;
        for (QChar c : ref) {
            if (!c.isLetter())
                break;
            index = index * 26 + (c.unicode() - 'A' + 1);
        }
        return index - 1;
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            rows.emplace_back();
            continue;
        }
        if (xml.name() != QLatin1String("c"))
            continue;
        const int at = column(xml.attributes().value("r"));
        const QString type = xml.attributes().value("t").toString();
        const int style = xml.attributes().value("s").toInt();
        QString text;
        while (!(xml.isEndElement() && xml.name() == QLatin1String("c")) && !xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() &&
                (xml.name() == QLatin1String("t") || xml.name() == QLatin1String("v")))
                text += xml.readElementText();
        }
        Row& row = rows.back();
        while (int(row.size()) < at)
            row.push_back(E());
        if (type == QLatin1String("inlineStr") || type == QLatin1String("str")) {
            row.push_back(T(AsSpreadsheetReads(text)));
            continue;
        }
        const QString format = style < int(formats.size()) ? formats[style] : QString();
        const double serial = text.toDouble();
        const QDateTime day = QDateTime(QDate(1899, 12, 30), QTime(0, 0))
                                  .addMSecs(qint64(std::llround(serial * 86400000.0)));
        if (format == QLatin1String("dd.mm.yyyy"))
            row.push_back({Cell::Date, day.toString(QStringLiteral("dd.MM.yyyy"))});
        else if (format == QLatin1String("dd.mm.yyyy hh:mm"))
            row.push_back({Cell::Moment, day.toString(QStringLiteral("dd.MM.yyyy hh:mm"))});
        else
            row.push_back({Cell::Number, QString::number(serial)});
    }
    return rows;
}

// The expected rows as a sheet holds them: a row ends with its last cell that has a value.
std::vector<Row> Trimmed(std::vector<Row> rows) {
    for (Row& row : rows) {
        // This stops at an empty text, which is not yet of the kind Empty.
        while (!row.empty() && row.back().Type == Cell::Empty)
            row.pop_back();
        for (Cell& cell : row) {
            if (cell.Type == Cell::Text && cell.Shown.isEmpty())
                cell = E(); // an empty text is an empty cell
        }
        // Needed again after the texts have been emptied. In the last respondent's row the empty
        // status now goes, and the missing birthday before it, which leaves the name and the sex.
        while (!row.empty() && row.back().Type == Cell::Empty)
            row.pop_back();
    }
    return rows;
}

// Puts rows into one string, so that a failed comparison prints readable cells. The kind is part
// of it: the text 5 is 1:5 and the number 5 is 2:5, which keeps a number written as text from
// passing.
std::string Describe(const std::vector<Row>& rows) {
    std::string text;
    for (const Row& row : rows) {
        for (const Cell& cell : row)
            text += std::to_string(int(cell.Type)) + ":" + cell.Shown.toStdString() + " | ";
        text += "\n";
    }
    return text;
}

class ExportTest : public ToolEngineTest {
protected:
    ToolResult Export(QStringList args) const {
        args.prepend(QStringLiteral("export"));
        ToolRunOptions options;
        // In TZ the sign is reversed, so MSK-3 means three hours ahead of UTC. The run stored as
        // 20:30 UTC on 20.12.2026 is therefore expected at 23:30.
        options.Environment = Moscow;
        return RunTool(args, options);
    }
};

struct CsvCase {
    const char* Name;
    QStringList Options;
    char Delimiter;
    bool Bom;
    bool Answers;
    // Indexes into Respondents(), in the order of the rows expected in the file.
    std::vector<int> Chosen;
};

TEST_P(ExportTest, CsvReadBackEqualsTheDatabase) {
    const std::vector<qlonglong> keys = Fill(*db_);
    const CsvCase cases[] = {
        {"plain", {}, ',', false, false, {0, 1, 2, 3}},
        {"excel", {"--excel"}, ';', true, false, {0, 1, 2, 3}},
        {"answers", {"--answers"}, ',', false, true, {0, 1, 2, 3}},
        {"since", {"--since", "21.12.2026"}, ',', false, false, {0}},
        {"until", {"--until", "2026-12-20"}, ',', false, false, {1}},
        {"both days included",
         {"--since", "20.12.2026", "--until", "22.12.2026"},
         ',',
         false,
         false,
         {0, 1}},
        {"no day in the span", {"--since", "01.01.2027"}, ',', false, false, {}},
        {"day and month without their zeros",
         {"--since", "1.12.2026", "--until", "5.1.2027"},
         ',',
         false,
         false,
         {0, 1}},
    };
    for (const CsvCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Path("out.csv");
        QFile::remove(file);
        const ToolResult run = Export(QStringList{file} + c.Options);
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        EXPECT_EQ(run.Err, QString());
        QFile read(file);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        QByteArray bytes = read.readAll();
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), c.Bom);
        if (c.Bom)
            bytes.remove(0, 3);
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        EXPECT_EQ(ReadCsv(bytes, c.Delimiter), AsCsv(Expected(keys, c.Chosen, c.Answers), c.Bom));
        struct stat info {};
        ASSERT_EQ(stat(QFile::encodeName(file).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << "personal data, the owner's alone";
    }
}

TEST_P(ExportTest, WorkbookReadBackEqualsTheDatabase) {
    const std::vector<qlonglong> keys = Fill(*db_);
    for (bool answers : {false, true}) {
        SCOPED_TRACE(answers ? "with answers" : "without answers");
        const QString book = Path(answers ? "answers.xlsx" : "out.xlsx");
        const ToolResult run = Export(answers ? QStringList{book, "--answers"} : QStringList{book});
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        const std::vector<Row> expected = Trimmed(Expected(keys, {0, 1, 2, 3}, answers));
        const std::vector<Row> read = ReadSheet(book);
        EXPECT_EQ(Describe(read), Describe(expected));
        const QByteArray sheet = Unzipped(book, "xl/worksheets/sheet1.xml");
        EXPECT_TRUE(
            sheet.contains("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
                           "state=\"frozen\"/>"));
        EXPECT_TRUE(sheet.contains(
            QStringLiteral("<autoFilter ref=\"A1:%1\"/>").arg(answers ? "DZ5" : "Y5").toUtf8()));
        EXPECT_FALSE(sheet.contains("<f>")) << "no cell is a formula";
        EXPECT_TRUE(Unzipped(book, "xl/styles.xml").contains("<b/>")) << "bold titles";
    }
}

// A database made before the record of runs: the columns are there, empty; a span of days
// keeps nobody, and says why.
TEST_P(ExportTest, ADatabaseWithoutTheRecordOfRuns) {
    const std::vector<qlonglong> keys = Fill(*db_);
    db_->Exec(QStringLiteral("DROP TABLE Answers"));
    db_->Exec(QStringLiteral("DROP TABLE Runs"));
    const QString file = Path("out.csv");
    ToolResult run = Export({file, "--answers"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadCsv(read.readAll(), ','), AsCsv(Expected(keys, {0, 1, 2, 3}, true, false)));
    read.close();

    run = Export({file, "--force", "--since", "01.01.2000"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("upgrade")) << run.Err.toStdString();
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadCsv(read.readAll(), ','), AsCsv(Expected(keys, {}, false)));
}

// The start of each test in local time where the clocks change (Berlin), the zone asked
// again as the moments go back and forth across its changes; and each respondent's answers
// those of the latest run, whatever the order of the runs of different respondents.
TEST_P(ExportTest, MomentsAcrossTheClockChangesAndTheAnswersOfTheLatestRun) {
    const auto respondent = [&](const char* name) {
        return db_
            ->Row(QStringLiteral("INSERT INTO Employer (FIO) VALUES ('%1') RETURNING ID")
                      .arg(QLatin1String(name)))
            .value(0)
            .toLongLong();
    };
    const auto all = [](int choice) {
        Answers answers;
        for (int question = 1; question <= 105; ++question)
            answers.emplace_back(question, choice);
        return answers;
    };
    const qlonglong first = respondent("A"), second = respondent("B"), third = respondent("C"),
                    fourth = respondent("D"), fifth = respondent("E");
    const QVariant finished = QStringLiteral("2021-11-01T10:00:00+01:00");
    AddRun(*db_, first, QStringLiteral("2021-10-31T00:59:00Z"), finished, all(1));
    AddRun(*db_, second, QStringLiteral("2021-03-28T01:00:00Z"), finished, AnswersUpTo(105));
    AddRun(*db_, first, QStringLiteral("2021-10-31T01:00:00Z"), finished, all(3));
    AddRun(*db_, fourth, QStringLiteral("1975-06-01T12:00:00+03:00"), finished, all(2));
    AddRun(*db_, third, QStringLiteral("2021-03-28T02:59:00+02:00"), QVariant(), AnswersUpTo(40));
    AddRun(*db_, fifth, QStringLiteral("2021-07-01T12:00:59.750+02:00"), finished, {});

    const QString file = Path("out.csv");
    ToolRunOptions options;
    options.Environment = QStringList{QStringLiteral("TZ=Europe/Berlin")};
    const ToolResult run = RunTool({"export", file, "--answers"}, options);
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    const std::vector<QStringList> rows = ReadCsv(read.readAll(), ',');
    ASSERT_EQ(rows.size(), 6u);
    const auto answersOf = [](const Answers& answers) {
        QStringList cells(105);
        for (const auto& [question, choice] : answers)
            cells[question - 1] = QString::number(choice);
        return cells;
    };
    const struct {
        QString Name, Started, Finished;
        QStringList Answers;
    } expected[] = {
        // After the clocks went back, after they went forward, just before that.
        {"A", "2021-10-31T02:00:00+01:00", "да", answersOf(all(3))},
        {"B", "2021-03-28T03:00:00+02:00", "да", answersOf(AnswersUpTo(105))},
        {"C", "2021-03-28T01:59:00+01:00", "нет", answersOf(AnswersUpTo(40))},
        // No summer time then; summer time, the fraction of a second dropped.
        {"D", "1975-06-01T10:00:00+01:00", "да", answersOf(all(2))},
        {"E", "2021-07-01T12:00:59+02:00", "да", QStringList(105)},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].Name.toStdString());
        const QStringList& row = rows[i + 1];
        ASSERT_EQ(row.size(), 25 + 105);
        EXPECT_EQ(row[1], expected[i].Name);
        EXPECT_EQ(row[23], expected[i].Started);
        EXPECT_EQ(row[24], expected[i].Finished);
        EXPECT_EQ(row.mid(25), expected[i].Answers);
    }
}

// A server's typed columns cannot hold the values below: SQLite alone.
class ExportOfBadValuesTest : public ExportTest {};

// A value the program cannot read (SQLite keeps whatever is put in a column) is written as
// it is stored, never as a number or a sex it is not: the grid marks such a cell, and the
// file must not turn it into a score of 0 or a man.
TEST_P(ExportOfBadValuesTest, AValueThatIsNoScoreOrSexIsWrittenAsStored) {
    const int key =
        db_->Row(QStringLiteral("INSERT INTO Employer (FIO, Gender, Birthday, Status, S1, S2, S3) "
                                "VALUES ('Плохов П.П.', 'да', '1990-05-05', 'врач', 'много', 5.5, "
                                "7) RETURNING ID"))
            .value(0)
            .toInt();
    for (const char* name : {"out.csv", "out.xlsx"}) {
        SCOPED_TRACE(name);
        const QString file = Path(name);
        const ToolResult run = Export({file});
        ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
        Row expected = {N(key),    T("Плохов П.П."), T("да"), D("05.05.1990", "1990-05-05"),
                        T("врач"), T("много"),       T("5.5"), N(7)};
        std::vector<Row> rows = {Titles(false), expected};
        if (QString(name).endsWith(".csv")) {
            QFile read(file);
            ASSERT_TRUE(read.open(QIODevice::ReadOnly));
            EXPECT_EQ(ReadCsv(read.readAll(), ','),
                      AsCsv({Titles(false), Join(expected, Row(17, E()))}));
        } else {
            EXPECT_EQ(Describe(ReadSheet(file)), Describe(Trimmed(rows)));
        }
    }
}

// Texts that a spreadsheet would read as something else: a formula behind tabs or carriage
// returns gets the apostrophe in CSV; a workbook keeps "_xHHHH_" written literally as those
// letters; a NUL (which only a file keeps) is written visibly as U+FFFD in both.
TEST_P(ExportTest, TextsASpreadsheetWouldReadOtherwiseAreWrittenAsStored) {
    struct Case {
        QString Stored;
        QString Csv;      // as the CSV file holds it
        QString Workbook; // as a spreadsheet reads the workbook's cell
    };
    std::vector<Case> cases = {
        {"\t=1+1", "'\t=1+1", "\t=1+1"},
        {"\r=2+2", "'\r=2+2", "\r=2+2"},
        {"\t\r\t@SUM(A1)", "'\t\r\t@SUM(A1)", "\t\r\t@SUM(A1)"},
        {"\t-5", "'\t-5", "\t-5"},
        {"\tИванов", "\tИванов", "\tИванов"},
        {"_x0041_ и _x00e9_ и _X0041_ и _x004G_", "_x0041_ и _x00e9_ и _X0041_ и _x004G_",
         "_x0041_ и _x00e9_ и _X0041_ и _x004G_"},
        {"a_x005F_x0041_b", "a_x005F_x0041_b", "a_x005F_x0041_b"},
    };
    if (Engine() == TEngine::Sqlite) // a server's text holds no NUL
        cases.push_back({QStringLiteral("До") + QChar(0) + QStringLiteral("После"),
                         QStringLiteral("До\uFFFDПосле"), QStringLiteral("До\uFFFDПосле")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Csv.toStdString());
        db_->Exec("DELETE FROM Employer");
        db_->Exec("INSERT INTO Employer (FIO) VALUES (?)", {c.Stored});
        ASSERT_EQ(Export({Path("out.csv"), "--force"}).Code, 0);
        QFile read(Path("out.csv"));
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        const std::vector<QStringList> csv = ReadCsv(read.readAll(), ',');
        ASSERT_EQ(csv.size(), 2u);
        EXPECT_EQ(csv[1].value(1), c.Csv);
        ASSERT_EQ(Export({Path("out.xlsx"), "--force"}).Code, 0);
        const std::vector<Row> sheet = ReadSheet(Path("out.xlsx"));
        ASSERT_EQ(sheet.size(), 2u);
        ASSERT_GE(sheet[1].size(), 2u);
        EXPECT_EQ(sheet[1][1].Shown, c.Workbook);
    }
}

TEST_P(ExportTest, AFileInTheWayIsReplacedOnlyWithForce) {
    const std::vector<qlonglong> keys = Fill(*db_);
    const QString file = Path("out.csv");
    {
        QFile existing(file);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
    }
    ToolResult run = Export({file});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains(file) && run.Err.contains("--force")) << run.Err.toStdString();
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    kept.close();

    run = Export({file, "--force"});
    EXPECT_EQ(run.Code, 0) << run.Err.toStdString();
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(ReadCsv(kept.readAll(), ','), AsCsv(Expected(keys, {0, 1, 2, 3}, false)));
    EXPECT_EQ(FilesIn(db_->Folder()), QStringList{"out.csv"});
}

TEST_P(ExportTest, AFileThatCannotBeWrittenIsSaidAndLeavesNothing) {
    Fill(*db_);
    // A full disk as the tool meets it: every write past a few kilobytes fails.
    ToolRunOptions full;
    full.FileSizeLimit = 40000;
    full.Environment = Moscow;
    // Enough rows to pass the limit: with answers a CSV line has 128 delimiters and 2 bytes of
    // line end, so 305 lines take 39650 bytes before a single title or value is counted.
    AddManyRespondents(*db_, 300);
    struct Case {
        const char* Name;
        QString File;
        ToolRunOptions Options;
        const char* Said;
    } cases[] = {
        {"no such folder", Path("missing/out.csv"), {}, "missing"},
        {"a folder", Path("folder.csv"), {}, "папка"},
        {"full disk, csv", Path("out.csv"), full, "out.csv"},
        {"full disk, workbook", Path("out.xlsx"), full, "out.xlsx"},
    };
    // A folder with a .csv name passes the check of the extension and fails later, at the writing.
    // It is made before the listing below, so it belongs to what must stay unchanged.
    QDir().mkpath(Path("folder.csv"));
    const QStringList before = FilesIn(db_->Folder());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Calls RunTool directly because the options differ from case to case, while Export has
        // fixed ones.
        const ToolResult run = RunTool({"export", c.File, "--answers"}, c.Options);
        EXPECT_EQ(run.Code, 1) << run.Out.toStdString();
        EXPECT_TRUE(run.Err.contains(c.Said)) << run.Err.toStdString();
        // The list was taken once before the loop, so a partial or temporary file left by one case
        // fails this check.
        EXPECT_EQ(FilesIn(db_->Folder()), before);
    }
}

TEST_P(ExportTest, WrongCallsAreUsageErrors) {
    const struct {
        QStringList Args;
        const char* Said;
    } cases[] = {
        {{"export", "out.txt"}, ".xlsx"},
        {{"export", "out.xlsx", "--excel"}, "--excel"},
        {{"export", "out.csv", "--since", "31.02.2026"}, "31.02.2026"},
        {{"export", "out.csv", "--until", "вчера"}, "вчера"},
        {{"export", "out.csv", "--since", "2026-12-22", "--until", "2026-12-21"}, "--since"},
        {{"export"}, "export"},
        {{"backup", "x.db", "--answers"}, "--answers"},
        // An empty value is a bad value, never the option left out.
        {{"export", "out.csv", "--since", ""}, "После --since нужна дата, а не пустое значение."},
        {{"export", "out.csv", "--until", " "}, "После --until нужна дата, а не пустое значение."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const ToolResult run = RunTool(c.Args);
        EXPECT_EQ(run.Code, 2);
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Said))) << run.Err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Path("out.csv")));
    }
}

} // namespace

INSTANTIATE_FOR_ENGINES(ExportTest);
// Deriving from ExportTest brings its helpers but not its tests, so this line runs just the test
// of stored bad values.
INSTANTIATE_TEST_SUITE_P(Sqlite, ExportOfBadValuesTest, ::testing::Values(TEngine::Sqlite),
                         EngineParamName);
