// The report of one respondent as a PDF, read back as text: the details, the test's date,
// every scale with its score and threshold, the interpretation as the results view builds
// it; an unfinished test; hostile texts; what the report refuses; a file written whole or
// not at all.
#include "report/Report.h"
#include "database/TestDatabase.h"
#include "platform/data/Exceptions.h"
#include "tests/report/PaintRecorder.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/PdfText.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScaleScores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

const QDate Printed(2026, 12, 23);

// The test database's components over the fixture, opened as the main window opens them.
class Components {
public:
    Components() {
        CreateTestDatabase(&owner_, db_);
        db_.Database1->Open();
        for (TQuery* query : {db_.Query1, db_.Query2, db_.Query3, db_.Query4, db_.Query5})
            query->Open();
    }
    TTestDatabase& Db() { return db_; }
    // The report of the respondent with the given key.
    TRespondentReport ReportOf(qlonglong key) {
        EXPECT_TRUE(db_.Query1->LocateKey(key));
        return CurrentRespondentReport(db_);
    }

private:
    QObject owner_;
    TTestDatabase db_;
};

// Writes the reports into a PDF file in the fixture's folder and reads it back.
QString ReportText(const DatabaseFixture& db, const std::vector<TRespondentReport>& reports) {
    const QString path = db.Folder() + "/report.pdf";
    size_t next = 0;
    WriteReportPdf(
        path,
        [&](TRespondentReport& report) {
            if (next == reports.size())
                return false;
            report = reports[next++];
            return true;
        },
        Printed);
    // For a look at the pages: TESTING_REPORT_PDF_OUT=/tmp/report.pdf keeps a copy.
    if (qEnvironmentVariableIsSet("TESTING_REPORT_PDF_OUT")) {
        QFile::remove(qEnvironmentVariable("TESTING_REPORT_PDF_OUT"));
        QFile::copy(path, qEnvironmentVariable("TESTING_REPORT_PDF_OUT"));
    }
    return PdfText(path);
}

DatabaseFixture::Respondent Finished() {
    DatabaseFixture::Respondent r{"Петрова А.В.", true, QDate(1984, 12, 24), "инженер-технолог"};
    const int scores[17] = {6, 9, 5, 0, 7, 5, 8, 12, 3, 5, 7, 6, 1, 8, 6, 9, 2};
    for (int k = 0; k < 17; ++k) {
        r.S[k] = scores[k];
        r.Balls += scores[k];
    }
    return r;
}

// The report of a finished respondent added to the fixture.
TRespondentReport FinishedReport(DatabaseFixture& db) {
    const qlonglong key = db.InsertRespondent(Finished());
    Components components;
    return components.ReportOf(key);
}

std::vector<int> Choices() {
    std::vector<int> choices;
    for (int q = 1; q <= 105; ++q)
        choices.push_back(q % 3 + 1);
    return choices;
}

// The generated content with descriptions that name their scales as the sample's do, before a
// colon and with the code in brackets; the last one names none.
TContent TitledContent() {
    TContent content = DatabaseFixture::GeneratedContent();
    for (int k = 0; k < 16; ++k)
        content.Table2[k].Description =
            QString("Название шкалы %1 (%2): описание %1.").arg(k).arg(ScaleCodes[k]);
    return content;
}

// Seconds that take their time: 2 to 12.4 s.
std::vector<double> Seconds() {
    std::vector<double> seconds;
    for (int q = 1; q <= 105; ++q)
        seconds.push_back(2 + q * 0.1);
    return seconds;
}

} // namespace

// The whole text of a finished respondent's report, as drawn: title, details, the chart's
// axis and titles with its legend, the table of scores and thresholds, the interpretation
// under each scale's title, and the foot of the page.
TEST(ReportPdf, HoldsTheDetailsTheScoresAndTheInterpretationWhole) {
    DatabaseFixture db;
    db.WriteContent(TitledContent());
    const qlonglong key = db.InsertRespondent(Finished());
    // 09:41:05 in Moscow is 11:41 in Yekaterinburg, where this test runs.
    db.InsertRun(key, "2026-12-22T09:41:05+03:00", "2026-12-22T10:02:30+03:00", Choices(),
                 Seconds());
    Components components;
    const QString text = ReportText(db, {components.ReportOf(key)});
    // After a deliberate change of the report, TESTING_REPORT_TEXT_OUT=<this file> writes the
    // text anew, to be read through before it is committed.
    QFile actual(qEnvironmentVariable("TESTING_REPORT_TEXT_OUT"));
    if (!actual.fileName().isEmpty() && actual.open(QIODevice::WriteOnly))
        actual.write(text.toUtf8());

    QFile expected(qEnvironmentVariable("TESTING_TEST_DATA") + "/report/finished.txt");
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly)) << expected.fileName().toStdString();
    EXPECT_EQ(text, QString::fromUtf8(expected.readAll()));
}

namespace {

const QString SignatureLine = "Психолог: ____________ / ____________ /";

// What the report's text holds after the heading «Протокол ответов» up to the line for the
// signature that ends it, without the feet of the pages.
QStringList ProtocolLines(const QString& text) {
    const qsizetype from = text.indexOf("Протокол ответов\n");
    EXPECT_GE(from, 0) << text.toStdString();
    QString protocol = text.mid(from);
    protocol.replace('\f', '\n'); // between pages
    QStringList lines = protocol.split('\n', Qt::SkipEmptyParts);
    lines.removeFirst();
    lines.removeIf([](const QString& line) { return line.startsWith("Программа тестирования ·"); });
    EXPECT_EQ(lines.last(), SignatureLine);
    lines.removeLast();
    return lines;
}

} // namespace

// Above the protocol, the warnings that make a profile doubtful, each in its own words; none
// when neither rule holds. The rules' edges: a median of 2 s is not under 2 s, 29 in a row
// are not 30.
TEST(ReportPdf, TheProtocolsWarningsStandAboveItExactlyWhenTheirRulesHold) {
    const QString fast = "Ответы даны очень быстро: в среднем меньше 2 с на вопрос.";
    const QString same = "Один и тот же вариант ответа выбран 30 раз подряд или больше.";
    // 53 quick answers of 105 make the median quick; 52 do not, with the 53rd at 2 s.
    std::vector<double> quick = Seconds(), atTwo = Seconds();
    for (int i = 0; i < 105; ++i) {
        quick[i] = i < 53 ? 1.5 : 30;
        atTwo[i] = i < 52 ? 1 : i == 52 ? 2 : 10;
    }
    // The choices of questions first..last made the same (their neighbours differ).
    const auto sameFrom = [](int first, int last) {
        std::vector<int> choices = Choices();
        for (int q = first; q <= last; ++q)
            choices[q - 1] = 1;
        return choices;
    };
    struct Case {
        const char* name;
        std::vector<int> choices;
        std::vector<double> seconds;
        QStringList warnings;
    };
    const Case cases[] = {
        {"neither", Choices(), Seconds(), {}},
        {"a median under 2 s", Choices(), quick, {fast}},
        {"a median of 2 s", Choices(), atTwo, {}},
        {"30 in a row", sameFrom(11, 40), Seconds(), {same}},
        {"29 in a row", sameFrom(11, 39), Seconds(), {}},
        {"both", sameFrom(60, 105), quick, {fast, same}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseFixture db;
        const qlonglong key = db.InsertRespondent(Finished());
        db.InsertRun(key, "2026-12-22T09:41:05+03:00", "2026-12-22T10:02:30+03:00", c.choices,
                     c.seconds);
        Components components;
        const QStringList lines = ProtocolLines(ReportText(db, {components.ReportOf(key)}));
        const qsizetype header = lines.indexOf("№ Вопрос Ответ Время, с");
        ASSERT_GE(header, 0) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.mid(0, header), c.warnings);
    }
}

// A run recorded without the seconds of its answers prints its protocol without them: the
// number, the question and the answer given, with the header again on every page.
TEST(ReportPdf, AProtocolWithoutSecondsHasNoSecondsColumn) {
    DatabaseFixture db;
    db.DropAnswerSeconds();
    const qlonglong key = db.InsertRespondent(Finished());
    std::vector<int> choices = Choices();
    choices[0] = 3;
    db.InsertRun(key, "2026-12-22T09:41:05+03:00", "2026-12-22T10:02:30+03:00", choices);
    Components components;
    const QStringList lines = ProtocolLines(ReportText(db, {components.ReportOf(key)}));
    const char* letters[] = {"A", "B", "C"};
    QStringList expected;
    for (int q = 1; q <= 105; ++q)
        expected << QString("%1 Вопрос %1 Ответ %2 %1").arg(q).arg(letters[choices[q - 1] - 1]);
    QStringList rows = lines;
    const qsizetype headers = rows.removeAll("№ Вопрос Ответ");
    EXPECT_GE(headers, 2) << "the header on every page of the protocol";
    EXPECT_EQ(lines.first(), "№ Вопрос Ответ");
    EXPECT_EQ(rows, expected);
}

// The interpretation is the results view's, scale by scale: each description and conclusion
// whole, under the scale's title, for texts long enough to wrap.
TEST(ReportPdf, InterpretationIsTheResultsViewsTextUnderEachTitle) {
    DatabaseFixture db;
    TContent content = DatabaseFixture::GeneratedContent();
    for (int k = 0; k < 17; ++k) {
        content.Table2[k].Description =
            QString("Описание шкалы %1, достаточно длинное, чтобы перенестись на другую строку "
                    "страницы отчёта.")
                .arg(k);
        content.Refs[k].Lowest = QString("Низкий уровень по шкале %1.").arg(k);
        content.Refs[k].Highest = QString("Высокий уровень по шкале %1.").arg(k);
    }
    db.WriteContent(content);
    const TRespondentReport report = FinishedReport(db);
    ASSERT_EQ(report.Interpretation.size(), 17u);
    const QString text = Flattened(ReportText(db, {report}));
    const char* titles[17] = {"MD", "A", "B", "C", "E", "F", "G", "H", "I",
                              "L", "M", "N", "O", "Q1", "Q2", "Q3", "Q4"};
    const int thresholds[17] = {7, 9, 5, 8, 6, 6, 8, 8, 8, 5, 7, 6, 6, 8, 6, 7, 7};
    for (int k = 0; k < 17; ++k) {
        SCOPED_TRACE(titles[k]);
        const QString conclusion = Finished().S[k] < thresholds[k] ? content.Refs[k].Lowest
                                                                   : content.Refs[k].Highest;
        EXPECT_TRUE(text.contains(QString("%1 %2 %3").arg(titles[k], content.Table2[k].Description,
                                                          conclusion)))
            << text.toStdString();
    }
    EXPECT_TRUE(text.contains("дата не записана")) << "no run recorded";
    EXPECT_TRUE(text.contains("Тестирование: сведений о завершении нет"));
}

// A test that was not finished says so in place of the profile and the interpretation.
TEST(ReportPdf, AnUnfinishedTestSaysSoInsteadOfAProfile) {
    DatabaseFixture db;
    const qlonglong key = db.InsertRespondent({"Иванов И.И.", false, QDate(1990, 1, 1), "слесарь"});
    db.InsertRun(key, "2026-12-22T09:41:05+03:00");
    Components components;
    const QString text = ReportText(db, {components.ReportOf(key)});
    EXPECT_TRUE(text.contains("Тестирование: не завершено")) << text.toStdString();
    EXPECT_TRUE(Flattened(text).contains("Тестирование не было завершено: ответы даны не на все "
                                         "вопросы."))
        << text.toStdString();
    for (const char* absent : {"Баллы по шкалам", "Порог", "Описание 0", "Низкий 0"})
        EXPECT_FALSE(text.contains(absent)) << absent;
}

// Stored texts are printed as the characters they are: no markup, no entities, no control
// characters drawn as boxes, however long.
TEST(ReportPdf, HostileTextsArePrintedAsText) {
    DatabaseFixture db;
    TContent content = DatabaseFixture::GeneratedContent();
    content.Table2[0].Description = "<b>жирный</b> &amp; <script>alert(1)</script>";
    // As long as a conclusion can be, on every scale: the text goes on over the page.
    const QString longest = QString("очень длинный вывод ").repeated(12).trimmed();
    for (int k = 0; k < 17; ++k)
        content.Refs[k].Lowest = content.Refs[k].Highest = longest;
    db.WriteContent(content);
    DatabaseFixture::Respondent r = Finished();
    r.FIO = "<i>Курсив</i> Д.Д.";
    r.Status = "сторож\tночной\x01";
    const qlonglong key = db.InsertRespondent(r);
    Components components;
    const QString text = ReportText(db, {components.ReportOf(key)});
    const QString flat = Flattened(text);
    EXPECT_TRUE(flat.contains("Фамилия И.О.: <i>Курсив</i> Д.Д.")) << text.toStdString();
    EXPECT_TRUE(flat.contains("Должность: сторож ночной")) << text.toStdString();
    EXPECT_TRUE(flat.contains("MD <b>жирный</b> &amp; <script>alert(1)</script> " + longest))
        << text.toStdString();
    EXPECT_EQ(flat.count(longest), 17);
    EXPECT_TRUE(text.contains("страница 2")) << text.toStdString();
}

// What a report cannot be made of is named, and no file is left behind; an earlier file of
// that name stays as it was.
TEST(ReportPdf, RefusesWhatItCannotPrintAndLeavesNoFile) {
    struct Case {
        const char* what;
        const char* sql; // spoils the database after the respondent is stored
        const char* message;
    };
    const Case cases[] = {
        {"a score out of range", "update Employer set S5 = 70000",
         "Запрос Query1, поле S5, запись 1: число 70000 в базе данных не помещается в 16-битное "
         "целое (SMALLINT)."},
        {"a score that is text", "update Employer set S2 = 'много'",
         "Запрос Query1, поле S2, запись 1: в базе данных вместо числа текст «много»."},
        {"a missing conclusion", "delete from Refs where Factor = 4",
         "База данных повреждена! Не найден вывод для фактора 4! Отчёт не напечатан."},
        {"a missing description", "delete from Table2 where Factor = 3",
         "В базе данных нет описания шкалы C (таблица Table2, Factor = 3). Отчёт не напечатан."},
        {"a run that cannot be read", "update Runs set Started = 'вчера'",
         "У испытуемого «Петрова А.В.» (запись 1) запись тестирования не читается: В таблице "
         "Runs у записи тестирования 1 время начала «вчера» не дата и время. Отчёт не "
         "напечатан."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DatabaseFixture db;
        const qlonglong key = db.InsertRespondent(Finished());
        db.InsertRun(key, "2026-12-22T09:41:05+03:00", "2026-12-22T10:02:30+03:00", Choices());
        db.Exec(c.sql);
        const QString path = db.Folder() + "/report.pdf";
        {
            QFile earlier(path);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        Components components;
        ASSERT_TRUE(components.Db().Query1->LocateKey(key));
        QString message;
        try {
            WriteReportPdf(path, [&](TRespondentReport& report) {
                report = CurrentRespondentReport(components.Db());
                return true;
            });
        } catch (const Exception& error) {
            message = error.Message();
        }
        EXPECT_EQ(message, QString::fromUtf8(c.message));
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), QByteArray("earlier"));
        EXPECT_EQ(QDir(db.Folder()).entryList({"report.pdf*"}, QDir::Files),
                  QStringList{"report.pdf"})
            << "no temporary file left";
    }
}

namespace {

// The message of the error that writing the report into path gives; empty (and a test
// failure) when there is none.
QString WriteError(const QString& path, const TRespondentReport& report) {
    bool given = false;
    try {
        WriteReportPdf(path, [&](TRespondentReport& next) {
            next = report;
            return !given && (given = true);
        });
    } catch (const Exception& error) {
        return error.Message();
    }
    ADD_FAILURE() << "no error";
    return QString();
}

} // namespace

// Nobody to print is said in the words the menus use for the people tested, and leaves no file.
TEST(ReportPdf, NobodyToPrintIsSaid) {
    DatabaseFixture db;
    Components components;
    QString message;
    try {
        CurrentRespondentReport(components.Db());
    } catch (const Exception& error) {
        message = error.Message();
    }
    EXPECT_EQ(message, "Нет испытуемого, результаты которого можно напечатать.");
    message.clear();
    const QString path = db.Folder() + "/report.pdf";
    try {
        WriteReportPdf(path, [](TRespondentReport&) { return false; });
    } catch (const Exception& error) {
        message = error.Message();
    }
    EXPECT_EQ(message, "Нет ни одного испытуемого, отчёт не записан.");
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(ReportPdf, AFolderThatCannotBeWrittenIsNamed) {
    DatabaseFixture db;
    const TRespondentReport report = FinishedReport(db);
    const QString path = db.Folder() + "/нет такой папки/report.pdf";
    const QString message = WriteError(path, report);
    EXPECT_TRUE(message.startsWith("Не удалось создать файл " + path + ": "))
        << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A report holds a respondent's personal data: whoever prints it to a file gets a file of
// their own, also where it takes the place of one that others could read.
TEST(ReportPdf, TheFileIsTheOwnersAlone) {
    DatabaseFixture db;
    const TRespondentReport report = FinishedReport(db);
    const QString path = db.Folder() + "/report.pdf";
    const mode_t old = umask(0);
    for (const bool existing : {false, true}) {
        if (existing) {
            QFile earlier(path);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            ASSERT_TRUE(earlier.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        bool given = false;
        WriteReportPdf(path, [&](TRespondentReport& next) {
            next = report;
            return !given && (given = true);
        });
        const QFileDevice::Permissions others =
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        EXPECT_EQ((QFile::permissions(path) & others).toInt(), 0)
            << (existing ? "replacing a file others could read" : "a new file");
    }
    umask(old);
}

namespace {

void WriteReportSettings(const QByteArray& text) {
    QDir().mkpath(QFileInfo(ReportSettingsFile()).absolutePath());
    QFile file(ReportSettingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << file.fileName().toStdString();
    file.write(text);
}

// The lines of the head, from the organisation to the one before the profile.
QStringList HeadLines(const QString& text) {
    QStringList lines = text.split('\n');
    lines.removeFirst(); // the foot of the first page comes first
    return lines.mid(0, lines.indexOf("Профиль"));
}

} // namespace

// The organisation heads the report and the psychologist stands among the details, from
// report.ini in the program's config folder; what the file does not say is not printed.
TEST(ReportPdf, TheSettingsNameTheOrganisationAndThePsychologist) {
    const QStringList details = {"Программа тестирования",
                                 "Результаты тестирования",
                                 "Фамилия И.О.: Петрова А.В.",
                                 "Пол: женский",
                                 "Дата рождения: 24.12.1984",
                                 "Возраст в день теста: не известен",
                                 "Должность: инженер-технолог",
                                 "Дата и время теста: дата не записана",
                                 "Тестирование: сведений о завершении нет"};
    struct Case {
        const char* name;
        QByteArray file; // none: no report.ini at all
        QString organisation, psychologist;
    };
    const Case cases[] = {
        {"no file", QByteArray(), {}, {}},
        {"both, with a byte order mark, a comma and quotes",
         "\xEF\xBB\xBF; the report's settings\n[Report]\norganisation = ООО «Кадры», г. Пермь\n"
         "psychologist=Смирнова О.П.\n",
         "ООО «Кадры», г. Пермь", "Смирнова О.П."},
        {"the psychologist alone", "[report]\nPsychologist=Смирнова О.П.\n", {}, "Смирнова О.П."},
        {"another section only", "[Other]\norganisation=Не та\n", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseFixture db;
        if (!c.file.isNull())
            WriteReportSettings(c.file);
        const TRespondentReport report = FinishedReport(db);
        QStringList expected = details;
        if (!c.organisation.isEmpty())
            expected.prepend(c.organisation);
        if (!c.psychologist.isEmpty())
            expected << "Психолог: " + c.psychologist;
        const QString text = ReportText(db, {report});
        EXPECT_EQ(HeadLines(text), expected);
        EXPECT_TRUE(text.trimmed().endsWith(SignatureLine)) << text.toStdString();
    }
}

// A settings file that cannot be read stops the report, naming the file and the line.
TEST(ReportPdf, ASettingsFileOfAnotherFormIsNamed) {
    DatabaseFixture db;
    WriteReportSettings("[Report]\norganisation ООО Кадры\n");
    const TRespondentReport report = FinishedReport(db);
    const QString path = db.Folder() + "/report.pdf";
    EXPECT_EQ(WriteError(path, report), "Файл настроек отчёта " + ReportSettingsFile() +
                                            ", строка 2: ожидается «ключ=значение» внутри "
                                            "раздела [Имя].");
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The PDF's title names the respondent, and says so when others follow.
TEST(ReportPdf, TheTitleNamesTheRespondent) {
    DatabaseFixture db;
    const TRespondentReport first = FinishedReport(db);
    TRespondentReport second = first;
    second.FIO = "Иванов И.И.";
    const QString path = db.Folder() + "/report.pdf";
    ReportText(db, {first});
    EXPECT_EQ(PdfTitle(path), "Результаты тестирования: Петрова А.В.");
    ReportText(db, {first, second});
    EXPECT_EQ(PdfTitle(path), "Результаты тестирования: Петрова А.В. и другие");
}

TEST(ReportPdf, AScaleIsNamedByItsDescriptionBeforeTheColon) {
    struct Case {
        int index;
        const char* description;
        const char* name;
    };
    const Case cases[] = {
        {1, "Внимательность к мелочам (A): склонность замечать подробности.",
         "Внимательность к мелочам"},
        {0, "Искренность ответов (md): готовность признавать слабости: и промахи.",
         "Искренность ответов"},
        {13, "(Q1) Открытость новому: интерес к переменам.", "Открытость новому"},
        {2, "Любовь к распорядку (тест): привязанность к порядку.", "Любовь к распорядку (тест)"},
        {3, "Описание без двоеточия.", "C"},
        {4, ": описание без названия.", "E"},
        {5, "(F): только код.", "F"},
        {6, "", "G"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleName(c.index, QString::fromUtf8(c.description)), QString::fromUtf8(c.name))
            << c.description;
}

TEST(ReportPdf, AgeIsCountedInWholeYearsOnTheDayOfTheTest) {
    struct Case {
        QDate birthday, day;
        int age;
    };
    const Case cases[] = {
        {QDate(1984, 12, 24), QDate(2026, 12, 23), 41},
        {QDate(1984, 12, 24), QDate(2026, 12, 24), 42},
        {QDate(2000, 2, 29), QDate(2025, 2, 28), 24},
        {QDate(2000, 2, 29), QDate(2025, 3, 1), 25},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgeOn(c.birthday, c.day), c.age) << c.birthday.toString(Qt::ISODate).toStdString();
}

// ---- The chart as painted -----------------------------------------------------------------

namespace {

const auto& Thresholds = ScaleThresholds;

// What the chart of a report painted on the recording device shows.
struct PaintedChart {
    std::vector<TDrawnMark> Marks;      // in drawing order
    std::vector<TDrawnLine> Thresholds; // the dashed lines, in drawing order
};

PaintedChart Paint(const TRespondentReport& report) {
    TRecordingWriter writer;
    {
        TReportDocument document(writer, Printed);
        document.Add(report);
        document.Finish();
    }
    PaintedChart chart;
    chart.Marks = writer.Engine().Marks;
    for (const TDrawnLine& line : writer.Engine().Lines)
        if (line.Dashed)
            chart.Thresholds.push_back(line);
    return chart;
}

// Checks the chart's marks against the profiles' scores (the earliest first, this test's
// last): each profile's 17 marks in scale order, this test's a square at or above its
// threshold and a ring below it, an earlier one's a polygon of its own number of corners,
// filled at or above; one column per scale for all; every mark and every threshold's dashed
// line at the height its value has on one linear axis, higher values higher up.
void CheckChart(const PaintedChart& chart, const std::vector<ScaleScores>& profiles) {
    const int count = int(profiles.size());
    ASSERT_GE(int(chart.Marks.size()), 17 * count);
    ASSERT_GE(int(chart.Thresholds.size()), 17);
    const TDrawnMark& first = chart.Marks[0];
    // The axis, from two points of the chart: this test's marks or the thresholds.
    const TDrawnLine& low = chart.Thresholds[0];
    const TDrawnLine& other = chart.Thresholds[2]; // B's 5 against MD's 7
    const double perPoint = (other.Line.y1() - low.Line.y1()) / (Thresholds[2] - Thresholds[0]);
    ASSERT_LT(perPoint, 0) << "a higher value is drawn higher up";
    const auto heightOf = [&](int value) {
        return low.Line.y1() + perPoint * (value - Thresholds[0]);
    };
    for (int k = 0; k < 17; ++k) {
        SCOPED_TRACE("threshold of scale " + std::to_string(k));
        const TDrawnLine& line = chart.Thresholds[k];
        EXPECT_NEAR(line.Line.y1(), line.Line.y2(), 1e-6);
        EXPECT_NEAR(line.Line.y1(), heightOf(Thresholds[k]), 0.5);
        EXPECT_NEAR(line.Line.center().x(), chart.Marks[k].Centre.x(), 0.5);
        EXPECT_EQ(line.Page, first.Page);
    }
    for (int p = 0; p < count; ++p) {
        const bool current = p == count - 1;
        const int corners = count - 2 - p + 3; // the latest earlier test a triangle
        for (int k = 0; k < 17; ++k) {
            SCOPED_TRACE("profile " + std::to_string(p) + ", scale " + std::to_string(k));
            const TDrawnMark& mark = chart.Marks[p * 17 + k];
            const int score = profiles[p][k];
            const bool high = score >= Thresholds[k];
            if (current) {
                EXPECT_EQ(mark.Kind, high ? TDrawnMark::TKind::Square : TDrawnMark::TKind::Ring);
            } else {
                EXPECT_EQ(mark.Kind, TDrawnMark::TKind::Polygon);
                EXPECT_EQ(mark.Corners, corners);
                EXPECT_EQ(mark.Filled, high);
            }
            EXPECT_NEAR(mark.Centre.y(), heightOf(score), 0.5) << "score " << score;
            EXPECT_NEAR(mark.Centre.x(), chart.Marks[k].Centre.x(), 0.5) << "its scale's column";
            if (k > 0) {
                EXPECT_GT(mark.Centre.x(), chart.Marks[p * 17 + k - 1].Centre.x());
            }
            EXPECT_EQ(mark.Page, first.Page);
        }
    }
    // Each earlier test's colour apart from the others'.
    for (int p = 0; p + 1 < count; ++p)
        for (int q = p + 1; q + 1 < count; ++q)
            EXPECT_NE(chart.Marks[p * 17].Colour, chart.Marks[q * 17].Colour);
}

TRespondentReport ReportWithScores(DatabaseFixture& db, const ScaleScores& scores) {
    DatabaseFixture::Respondent r = Finished();
    r.Balls = 0;
    for (int k = 0; k < 17; ++k) {
        r.S[k] = scores[k];
        r.Balls += scores[k];
    }
    const qlonglong key = db.InsertRespondent(r);
    Components components;
    return components.ReportOf(key);
}

} // namespace

// One test's profile at its thresholds less one, at them, above them by one, and mixed: a ring
// under the threshold's line, a square on it, a square over it.
TEST(ReportChart, MarksStandForTheScoresAroundTheThresholds) {
    ScaleScores mixed{};
    for (int k = 0; k < 17; ++k)
        mixed[k] = Thresholds[k] + k % 3 - 1;
    const std::vector<std::pair<const char*, ScaleScores>> cases = {
        {"threshold - 1", AtThresholds(-1)},
        {"threshold", AtThresholds(0)},
        {"threshold + 1", AtThresholds(1)},
        {"mixed", mixed},
    };
    for (const auto& [name, scores] : cases) {
        SCOPED_TRACE(name);
        DatabaseFixture db;
        const PaintedChart chart = Paint(ReportWithScores(db, scores));
        CheckChart(chart, {scores});
        for (int k = 0; k < 17; ++k) {
            const double mark = chart.Marks[k].Centre.y(), line = chart.Thresholds[k].Line.y1();
            const int offset = scores[k] - Thresholds[k];
            if (offset == 0)
                EXPECT_NEAR(mark, line, 0.5) << k;
            else if (offset < 0)
                EXPECT_GT(mark, line + 1) << k << ": under its threshold";
            else
                EXPECT_LT(mark, line - 1) << k << ": over its threshold";
        }
        // The legend's two marks follow the chart's: a square, then a ring.
        ASSERT_EQ(chart.Marks.size(), 17u + 2u);
        EXPECT_EQ(chart.Marks[17].Kind, TDrawnMark::TKind::Square);
        EXPECT_EQ(chart.Marks[18].Kind, TDrawnMark::TKind::Ring);
    }
}

namespace {

class RetestOnEngines : public EngineTest {};

struct PersonsTest {
    const char* Started;
    ScaleScores Scores;
    bool Finished = true;
    QString FIO = "Петрова А.В.";
    bool Woman = true;
    QDate Birthday = QDate(1984, 12, 24);
};

qlonglong AddTest(const DatabaseFixture& db, const PersonsTest& test) {
    DatabaseFixture::Respondent r{test.FIO, test.Woman, test.Birthday, "инженер-технолог"};
    for (int k = 0; k < 17; ++k) {
        r.S[k] = test.Scores[k];
        r.Balls += test.Scores[k];
    }
    const qlonglong key = db.InsertRespondent(r);
    const QString started = QString::fromLatin1(test.Started);
    db.InsertRun(key, started,
                 test.Finished ? QString(started).replace("T10:00", "T10:30") : QString(),
                 Choices(), Seconds());
    return key;
}

ScaleScores Plus(int points) {
    ScaleScores scores = Finished().S;
    for (int& score : scores)
        score += points;
    return scores;
}

} // namespace

// The same person is one of equal name, sex and date of birth: the chart shows the profiles
// of their finished tests before this one, the latest four, lighter and each with its mark;
// the legend and a table give each test's day. Tests of others, unfinished ones and later ones
// are not among them.
TEST_P(RetestOnEngines, TheChartShowsThePersonsEarlierFinishedTests) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
    db.WriteContent(TitledContent());
    AddTest(db, {"2025-11-10T10:00:00+05:00", Plus(5)}); // the fifth before: not shown
    AddTest(db, {"2026-01-10T10:00:00+05:00", AtThresholds(-1)});
    AddTest(db, {"2026-02-10T10:00:00+05:00", AtThresholds(1), false}); // never finished
    AddTest(db, {"2026-03-10T10:00:00+05:00", AtThresholds(1)});
    AddTest(db, {"2026-04-10T10:00:00+05:00", Plus(9), true, "Петрова А.Б."});
    AddTest(db, {"2026-05-10T10:00:00+05:00", Plus(9), true, "Петрова А.В.", false});
    AddTest(db, {"2026-06-10T10:00:00+05:00", Plus(9), true, "Петрова А.В.", true,
                 QDate(1984, 12, 25)});
    AddTest(db, {"2026-07-10T10:00:00+05:00", Plus(2)});
    AddTest(db, {"2026-09-10T10:00:00+05:00", Plus(-1)});
    const qlonglong current = AddTest(db, {"2026-12-22T10:00:00+05:00", Finished().S});
    AddTest(db, {"2027-01-10T10:00:00+05:00", Plus(3)}); // after this one
    Components components;
    const TRespondentReport report = components.ReportOf(current);

    std::vector<QDate> days;
    for (const TEarlierTest& test : report.Earlier)
        days.push_back(test.Day);
    EXPECT_EQ(days, std::vector<QDate>({QDate(2026, 9, 10), QDate(2026, 7, 10), QDate(2026, 3, 10),
                                        QDate(2026, 1, 10)}));
    CheckChart(Paint(report), {AtThresholds(-1), AtThresholds(1), Plus(2), Plus(-1), Finished().S});

    // The legend gives each test's day, and the table each scale's scores by day.
    const QStringList lines = ReportText(db, {report}).split('\n');
    EXPECT_TRUE(lines.contains("22.12.2026 (этот тест) 10.09.2026 10.07.2026 10.03.2026 "
                               "10.01.2026"))
        << lines.join('\n').toStdString();
    const qsizetype table = lines.indexOf("Баллы по датам тестирования");
    ASSERT_GE(table, 0) << lines.join('\n').toStdString();
    QStringList expected = {"Шкала 10.01.2026 10.03.2026 10.07.2026 10.09.2026 22.12.2026"};
    int totals[5] = {};
    const std::vector<ScaleScores> byDay = {AtThresholds(-1), AtThresholds(1), Plus(2), Plus(-1),
                                            Finished().S};
    for (int k = 0; k < 17; ++k) {
        QString row = QString(ScaleCodes[k]) + (k < 16 ? QString(" Название шкалы %1").arg(k) : "");
        for (int i = 0; i < 5; ++i) {
            row += " " + QString::number(byDay[i][k]);
            totals[i] += byDay[i][k];
        }
        expected << row;
    }
    QString sum = "Сумма";
    for (int total : totals)
        sum += " " + QString::number(total);
    expected << sum;
    QStringList shown = lines.mid(table + 1, expected.size() + 1);
    shown.removeIf([](const QString& line) { return line.startsWith("Программа тестирования ·"); });
    EXPECT_EQ(shown.mid(0, expected.size()), expected);
}

// One finished test of the person: the report as for anyone, one profile and no table by day.
TEST_P(RetestOnEngines, OneFinishedTestShowsOneProfile) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
    AddTest(db, {"2026-02-10T10:00:00+05:00", AtThresholds(1), false}); // never finished
    const qlonglong current = AddTest(db, {"2026-12-22T10:00:00+05:00", Finished().S});
    Components components;
    const TRespondentReport report = components.ReportOf(current);
    EXPECT_TRUE(report.Earlier.empty());
    const PaintedChart chart = Paint(report);
    CheckChart(chart, {Finished().S});
    EXPECT_EQ(chart.Marks.size(), 17u + 2u) << "the chart's and the legend's two";
    EXPECT_FALSE(ReportText(db, {report}).contains("Баллы по датам тестирования"));
}

namespace {

// On how many pages rows of a table stand; each such page must hold the table's header above
// its first row there.
int PagesOfTable(const QString& text, const QString& header, const QRegularExpression& row) {
    int pages = 0;
    for (const QString& page : text.split('\f')) {
        const QStringList lines = page.split('\n');
        const qsizetype first = lines.indexOf(row);
        if (first < 0)
            continue;
        ++pages;
        const qsizetype headed = lines.indexOf(header);
        EXPECT_TRUE(headed >= 0 && headed < first)
            << "page " << pages << " without its header:\n" << page.toStdString();
    }
    return pages;
}

} // namespace

// A table that goes on over a page has its header again on the next: the scores and the scores
// by day, with the head grown line by line by the organisation's name, so that the page ends
// at one row after another.
TEST_P(RetestOnEngines, ATableGoingOnToAnotherPageHasItsHeaderThere) {
    DatabaseFixture db(DatabaseFixture::Content::Generated, GetParam());
    db.WriteContent(TitledContent());
    AddTest(db, {"2026-07-10T10:00:00+05:00", Plus(2)});
    const qlonglong current = AddTest(db, {"2026-12-22T10:00:00+05:00", Finished().S});
    Components components;
    const TRespondentReport report = components.ReportOf(current);
    const QRegularExpression scoreRow(".* порога");
    const QRegularExpression dayRow("((MD|A|B|C|E|F|G|H|I|L|M|N|O|Q1|Q2|Q3)( Название шкалы "
                                    "\\d+)?|Q4|Сумма) \\d+ \\d+");
    int scoresSplit = 0, daysSplit = 0;
    QString organisation;
    for (int words = 0; words <= 160; words += 8) {
        SCOPED_TRACE(std::to_string(words) + " words of the organisation");
        organisation += QString(" Организация").repeated(8);
        WriteReportSettings("[Report]\norganisation=" + organisation.toUtf8() + "\n");
        const QString text = ReportText(db, {report});
        const int scorePages = PagesOfTable(text, "Шкала Балл Порог Уровень", scoreRow);
        const int dayPages = PagesOfTable(text, "Шкала 10.07.2026 22.12.2026", dayRow);
        EXPECT_GE(scorePages, 1);
        EXPECT_GE(dayPages, 1);
        scoresSplit += scorePages > 1;
        daysSplit += dayPages > 1;
    }
    EXPECT_GT(scoresSplit, 0) << "no head made the scores go on over a page";
    EXPECT_GT(daysSplit, 0) << "no head made the scores by day go on over a page";
}

// The sample's scale names, the longest of them, are printed whole: on two lines under the
// chart where one does not hold them, and in both tables.
TEST_P(RetestOnEngines, ScaleNamesArePrintedWhole) {
    DatabaseFixture db(DatabaseFixture::Content::Sample, GetParam());
    AddTest(db, {"2026-07-10T10:00:00+05:00", Plus(2)});
    AddTest(db, {"2026-09-10T10:00:00+05:00", Plus(-1)});
    const qlonglong current = AddTest(db, {"2026-12-22T10:00:00+05:00", Finished().S});
    Components components;
    const TRespondentReport report = components.ReportOf(current);
    const QString text = ReportText(db, {report});
    EXPECT_FALSE(text.contains(QString::fromUtf8("…"))) << text.toStdString();
    const QStringList lines = text.split('\n');
    for (const char* name : {"O Готовность помогать коллегам 1 6 ниже порога",
                             "Q3 Привычка планировать 9 7 не ниже порога"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(name))) << name << "\n" << text.toStdString();
    const qsizetype byDay = lines.indexOf("Баллы по датам тестирования");
    ASSERT_GE(byDay, 0);
    EXPECT_TRUE(lines.mid(byDay).contains("O Готовность помогать коллегам 3 0 1"))
        << text.toStdString();
}

INSTANTIATE_FOR_ENGINES(RetestOnEngines);
