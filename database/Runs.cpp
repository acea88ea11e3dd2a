/*
 * Keeps the record of test runs in Runs and Answers: a run gets its row when it starts, its finish
 * time and answers together when it ends, and is read back by its respondent's key. StartRun
 * returns the key that FinishRun needs, along with the same employer and start time, to recognise
 * the row. LatestRun gives the key that RecordedAnswers takes. Moments pass through MomentText on
 * the way in and MomentFromText on the way out. No transaction is opened here, so the functions
 * with several statements rely on the caller's.
 */
#include "database/Runs.h"

#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

TRunSchema ReadRunSchema(TDriverConnection& connection) {
    const QString runs = QStringLiteral("Runs"), answers = QStringLiteral("Answers");
    const std::map<QString, QStringList> columns = connection.ColumnNames({runs, answers});
    TRunSchema schema;
    const auto answerColumns = columns.find(answers);
    schema.Tables = columns.count(runs) != 0 && answerColumns != columns.end();
    // Looks at Answers alone, so Seconds can be true while Tables is false, when Runs is the table
    // that is absent.
    schema.Seconds = answerColumns != columns.end() &&
                     answerColumns->second.contains(AnswerSecondsColumn, Qt::CaseInsensitive);
    return schema;
}

bool HasRunTables(TDriverConnection& connection) {
    return ReadRunSchema(connection).Tables;
}

const std::array<TRunTable, 2>& RunTables() {
    // Built at the first call and kept until the program ends, so the reference stays valid.
    // Seconds is not listed, since a usable Answers may lack it; HasAnswerSeconds answers for that
    // column.
    static const std::array<TRunTable, 2> tables = {
        TRunTable{QStringLiteral("Runs"),
                  {QStringLiteral("ID"), QStringLiteral("Employer"), QStringLiteral("Started"),
                   QStringLiteral("Finished")}},
        TRunTable{QStringLiteral("Answers"),
                  {QStringLiteral("Run"), QStringLiteral("Question"), QStringLiteral("Choice")}}};
    return tables;
}

QString MomentText(const QDateTime& moment) {
    const int offset = moment.offsetFromUtc();
    // The sign is taken from offset itself, because the division works on its absolute value:
    // -12600 seconds gives 210 minutes, written as "-03:30".
    const int minutes = std::abs(offset) / 60;
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QDateTime MomentFromText(const QString& text) {
    // The offset is required: a moment without one does not match, as its place in time would be
    // unknown. Group 3 is the whole offset, 4 its sign, 5 the hours and 6 the minutes, which may
    // be left out.
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2}:\d{2})(?:\.\d+)?(Z|([+-])(\d{2})(?::?(\d{2}))?)$)"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return QDateTime();
    const QDate date = QDate::fromString(match.captured(1), Qt::ISODate);
    const QTime time = QTime::fromString(match.captured(2), Qt::ISODate);
    int offset = 0;
    if (match.captured(3) != QLatin1String("Z")) {
        // "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds. For "+00" group 6 is empty and
        // toInt() makes it 0.
        offset = match.captured(5).toInt() * 3600 + match.captured(6).toInt() * 60;
        if (match.captured(4) == QLatin1String("-"))
            offset = -offset;
    }
    // The pattern only counts digits: "2026-13-01" passes it as a date and is refused here.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

qlonglong StartRun(TDriverConnection& connection, const QVariant& employer,
                   const QDateTime& started) {
    // FinishRun looks for this very text of the start. Where it is stored as text, the same
    // instant written with another offset would not match.
    const QVariant key = connection.InsertRow(QStringLiteral("Runs"),
                                              {QStringLiteral("Employer"), QStringLiteral("Started")},
                                              {employer, MomentText(started)});
    return key.toLongLong();
}

bool HasAnswerSeconds(TDriverConnection& connection) {
    return connection.HasColumn(QStringLiteral("Answers"), AnswerSecondsColumn);
}

bool FinishRun(TDriverConnection& connection, qlonglong run, const QVariant& employer,
               const QDateTime& started, const QDateTime& finished, const TRunAnswers& answers,
               bool withSeconds) {
    // The row first, and only where it is still this run's: on a server this also holds it
    // against a restore until the scores are stored with it. The start is compared as it was
    // written, in whole seconds.
    const int changed = connection.Execute(
        QStringLiteral("update Runs set Finished = ? where ID = ? and Employer = ? and "
                       "Started = ? and Finished is null"),
        {MomentText(finished), run, employer, MomentText(started)});
    // A second call for the same run ends here too, since Finished is no longer null.
    if (changed != 1)
        return false;
    // One statement: one round trip to a server, however far away.
    QStringList rows;
    QVariantList values;
    // Questions are stored from 1 while the arrays count from 0: Choices[0] becomes question 1 and
    // Choices[104] question 105. The values must follow the column order of the insert below, 420
    // of them with seconds and 315 without.
    for (int i = 0; i < AnswerCount; ++i) {
        rows << (withSeconds ? QStringLiteral("(?, ?, ?, ?)") : QStringLiteral("(?, ?, ?)"));
        values << run << i + 1 << answers.Choices[i];
        // To the millisecond: what the clock measures, without the noise of its last digits.
        if (withSeconds)
            values << std::round(answers.Seconds[i] * 1000) / 1000;
    }
    // If this throws, the row above is already marked finished, so the caller must roll back or
    // the run would stay finished without answers.
    connection.Execute((withSeconds ? QStringLiteral("insert into Answers (Run, Question, Choice, "
                                                     "Seconds) values ")
                                    : QStringLiteral("insert into Answers (Run, Question, Choice) "
                                                     "values ")) +
                           rows.join(QStringLiteral(", ")),
                       values);
    return true;
}

void DeleteRuns(TDriverConnection& connection, const QVariant& employer) {
    // The answers go first, as they are found through the Runs rows; with those deleted, the
    // subquery would find nothing and the answers would remain.
    connection.Execute(QStringLiteral("delete from Answers where Run in (select ID from Runs "
                                      "where Employer = ?)"),
                       {employer});
    connection.Execute(QStringLiteral("delete from Runs where Employer = ?"), {employer});
}

std::optional<TRunRecord> LatestRun(TDriverConnection& connection, const QVariant& employer) {
    // The latest run is the one with the highest ID, whatever its start time says.
    TDriverResult result = connection.Select(
        QStringLiteral("select ID, Started, Finished from Runs where Employer = ? order by ID "
                       "desc limit 1"),
        {employer});
    if (result.Rows.empty())
        return std::nullopt;
    const std::vector<QVariant>& row = result.Rows.front();
    TRunRecord run;
    run.Id = row[0].toLongLong();
    run.Started = MomentFromText(row[1].toString());
    if (!run.Started.isValid())
        throw EDatabaseError(QStringLiteral("В таблице Runs у записи тестирования %1 время "
                                            "начала «%2» не дата и время.")
                                 .arg(run.Id)
                                 .arg(row[1].toString()));
    // A null finish leaves Finished empty, which IsUnfinished takes for an unfinished test. Text
    // that cannot be read throws instead, because an invalid date in Finished would count as
    // finished.
    if (!row[2].isNull()) {
        run.Finished = MomentFromText(row[2].toString());
        if (!run.Finished->isValid())
            throw EDatabaseError(QStringLiteral("В таблице Runs у записи тестирования %1 "
                                                "время окончания «%2» не дата и время.")
                                     .arg(run.Id)
                                     .arg(row[2].toString()));
    }
    return run;
}

std::vector<TRecordedAnswer> RecordedAnswers(TDriverConnection& connection, qlonglong run) {
    const bool seconds = HasAnswerSeconds(connection);
    // Without the column a literal null takes its place, so a row has three values either way and
    // Seconds simply stays empty.
    TDriverResult result = connection.Select(
        QStringLiteral("select Question, Choice, %1 from Answers where Run = ? order by Question")
            .arg(seconds ? AnswerSecondsColumn : QStringLiteral("null")),
        {run});
    std::vector<TRecordedAnswer> answers;
    for (const std::vector<QVariant>& row : result.Rows) {
        TRecordedAnswer answer;
        // The question number is as stored, from 1, unlike the index of TRunAnswers. The number of
        // rows is not checked: an unfinished run gives an empty vector.
        answer.Question = row[0].toInt();
        answer.Choice = row[1].toInt();
        if (!row[2].isNull())
            answer.Seconds = row[2].toDouble();
        answers.push_back(answer);
    }
    return answers;
}
