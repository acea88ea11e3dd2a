/*
 * Gathers what one respondent's printed report needs and judges how the answers were given.
 * CurrentRespondentReport copies the person's fields and scores from the current row of Query1,
 * then looks up the latest run. Only a finished run leads on to the protocol and the earlier
 * tests; both lookups need that run's Id, so the run is read first. The interpretation comes last
 * and is worked out from the scores already copied. The three checks on TRespondentReport read
 * nothing but its filled Protocol.
 */
#include "report/ReportData.h"

#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"

#include <algorithm>
#include <array>
#include <map>

namespace {

// Reads the name and the key from Query1's current row, so Query1 must be standing on a record
// when this is called.
QString Who(const TTestDatabase& database) {
    return QStringLiteral("У испытуемого «%1» (запись %2)")
        .arg(database.Query1->FieldByName(QStringLiteral("FIO"))->AsString(),
             database.Query1->RowKey().toString());
}

// The questions as the run found them: the first row of each number in Query2's order, read
// without moving it.
std::map<int, std::array<QString, 4>> QuestionTexts(TQuery& questions) {
    std::map<int, std::array<QString, 4>> texts;
    const TField* number = questions.FieldByName(QStringLiteral("Question"));
    const TField* fields[4] = {
        questions.FieldByName(QStringLiteral("Label")), questions.FieldByName(QStringLiteral("A")),
        questions.FieldByName(QStringLiteral("B")), questions.FieldByName(QStringLiteral("C"))};
    // Records are counted from 1. The loop ends early once every number from 1 to QuestionCount
    // has its texts.
    for (int recNo = 1; recNo <= questions.RecordCount() && int(texts.size()) < QuestionCount;
         ++recNo) {
        const int question = questions.ValueAt(recNo, number).toInt();
        // Skipping numbers out of range keeps stray rows from filling the map and ending the loop
        // before real questions are read.
        if (question < 1 || question > QuestionCount || texts.count(question) != 0)
            continue;
        // Slot 0 holds the label and slots 1 to 3 hold A, B and C, so a choice serves directly as
        // the index of its answer.
        std::array<QString, 4>& row = texts[question];
        for (int i = 0; i < 4; ++i)
            row[i] = questions.ValueAt(recNo, fields[i]).toString();
    }
    return texts;
}

std::vector<TProtocolLine> Protocol(TTestDatabase& database, TDriverConnection& connection,
                                    qlonglong run) {
    const std::vector<TRecordedAnswer> answers = RecordedAnswers(connection, run);
    if (answers.empty())
        return {};
    const auto texts = QuestionTexts(*database.Query2);
    std::vector<TProtocolLine> protocol;
    for (const TRecordedAnswer& answer : answers) {
        TProtocolLine line;
        line.Question = answer.Question;
        line.Choice = answer.Choice;
        line.Seconds = answer.Seconds;
        const auto found = texts.find(answer.Question);
        // An answer whose question has no row keeps its number, choice and seconds, with the texts
        // left empty.
        if (found != texts.end()) {
            line.Label = found->second[0];
            // Without this check a choice of 0 would print the label as the answer, and one above
            // 3 would read past the array.
            if (answer.Choice >= 1 && answer.Choice <= 3)
                line.Answer = found->second[answer.Choice];
        }
        protocol.push_back(line);
    }
    return protocol;
}

// The person's earlier finished tests: the records of equal name, sex and date of birth
// whose latest run finished before this one started (runs are numbered as they start), found
// through the index on the name and the date of birth.
std::vector<TEarlierTest> EarlierTests(TDriverConnection& connection,
                                       const TRespondentReport& report) {
    // The caller must have set report.Run. Since only a record's highest run is joined, a record
    // with run 3 finished and run 7 unfinished gives no row at all, rather than falling back to
    // run 3.
    TDriverResult result = connection.Select(
        QStringLiteral("select r.Started, %1 from Employer e join Runs r on r.Employer = "
                       "e.ID where e.FIO = ? and e.Gender = ? and e.Birthday = ? and r.ID < ? "
                       "and r.Finished is not null and r.ID = (select max(ID) from Runs where "
                       "Employer = e.ID) order by r.ID desc limit %2")
            .arg(ScoreColumnList(QStringLiteral("e.")))
            .arg(EarlierTestsShown),
        {report.FIO, report.Woman, report.Birthday, report.Run->Id});
    std::vector<TEarlierTest> earlier;
    for (const std::vector<QVariant>& row : result.Rows) {
        TEarlierTest test;
        // Converted to local time before the date is cut off, as the day can differ near midnight.
        test.Day = MomentFromText(row[0].toString()).toLocalTime().date();
        for (int k = 0; k < ScaleCount; ++k)
            test.Scores[k] = row[1 + k].toInt();
        // Column 0 is the start, the scales follow from column 1, and the total stands right after
        // them.
        test.Total = row[1 + ScaleCount].toInt();
        earlier.push_back(test);
    }
    return earlier;
}

} // namespace

bool TRespondentReport::ProtocolTimed() const {
    return std::any_of(Protocol.begin(), Protocol.end(),
                       [](const TProtocolLine& line) { return line.Seconds.has_value(); });
}

bool TRespondentReport::AnsweredTooFast() const {
    std::vector<double> seconds;
    for (const TProtocolLine& line : Protocol)
        if (line.Seconds)
            seconds.push_back(*line.Seconds);
    // With no times the even branch below would index before the start of the vector.
    if (seconds.empty())
        return false;
    std::sort(seconds.begin(), seconds.end());
    const size_t middle = seconds.size() / 2;
    // Times 1.0, 1.5, 2.2 and 3.0 give middle = 2 and a median of (1.5 + 2.2) / 2 = 1.85, which is
    // too fast; a median of exactly 2.0 is not.
    const double median =
        seconds.size() % 2 == 1 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
    return median < 2.0;
}

bool TRespondentReport::SameChoiceInARow() const {
    int inARow = 0;
    for (size_t i = 0; i < Protocol.size(); ++i) {
        // Choices 2, 2, 1 count as 1, 2, 1. Neighbouring protocol lines are compared, not question
        // numbers, so a question absent from the protocol does not break a row.
        inARow = i > 0 && Protocol[i].Choice == Protocol[i - 1].Choice ? inARow + 1 : 1;
        if (inARow >= 30)
            return true;
    }
    return false;
}

TRespondentReport CurrentRespondentReport(TTestDatabase& database) {
    TQuery& query1 = *database.Query1;
    if (!query1.Active() || query1.IsEmpty())
        throw Exception(QStringLiteral("Нет испытуемого, результаты которого можно напечатать."));
    TRespondentReport report;
    report.FIO = query1.FieldByName(QStringLiteral("FIO"))->AsString();
    report.Woman = query1.FieldByName(QStringLiteral("Gender"))->AsBoolean();
    const TField* birthday = query1.FieldByName(QStringLiteral("Birthday"));
    // A null birthday leaves the date invalid, which later skips the search for earlier tests.
    if (!birthday->IsNull())
        report.Birthday = birthday->AsDateTime().date();
    report.Status = query1.FieldByName(QStringLiteral("Status"))->AsString();
    // A value the field cannot hold (text, or out of the 16-bit range) is refused by the
    // field itself, naming the query, the field and the record.
    for (int k = 0; k < ScaleCount; ++k)
        report.Scores[k] = query1.FieldByName(ScoreColumn(k + 1))->AsInteger();
    report.Total = query1.FieldByName(ScoreColumn(ScoreColumnCount))->AsInteger();

    TDriverConnection* connection = database.Database1->Connection();
    // Without the run tables Run stays empty, and the report is still made from the scores alone.
    if (connection != nullptr && HasRunTables(*connection)) {
        try {
            report.Run = LatestRun(*connection, query1.RowKey());
        } catch (const Exception& error) {
            // Rethrown with the respondent's name and key in front, so the message tells which
            // record failed.
            throw Exception(QStringLiteral("%1 запись тестирования не читается: %2 Отчёт не "
                                           "напечатан.")
                                .arg(Who(database), error.Message()));
        }
    }

    if (connection != nullptr && report.Run && report.Run->Finished) {
        report.Protocol = Protocol(database, *connection, report.Run->Id);
        if (report.Birthday.isValid())
            report.Earlier = EarlierTests(*connection, report);
    }

    report.Interpretation = InterpretScores(
        ReadScaleTexts(*database.Query4, *database.Query5), [&](int k) { return report.Scores[k]; },
        [](int k) {
            // Throwing from the callback abandons the whole report, so none is returned with a
            // conclusion missing.
            throw Exception(QStringLiteral("База данных повреждена! Не найден вывод для фактора "
                                           "%1! Отчёт не напечатан.")
                                .arg(k));
        });
    for (const TScaleText& scale : report.Interpretation) {
        // Index counts from 0 here and in the message's Factor, while score columns count from 1:
        // index 0 goes with ScoreColumn(1).
        report.ScaleNames[scale.Index] = ScaleName(scale.Index, scale.Description);
        if (!scale.HasDescription)
            throw Exception(QStringLiteral("В базе данных нет описания шкалы %1 (таблица Table2, "
                                           "Factor = %2). Отчёт не напечатан.")
                                .arg(QString::fromLatin1(ScaleTitles[scale.Index]))
                                .arg(scale.Index));
    }
    return report;
}
