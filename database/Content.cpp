#include "database/Content.h"

#include "database/TestDatabase.h"
#include "platform/data/Driver.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <csv.h>
#include <map>
#include <optional>
#include <set>

const char* const ContentFiles[4] = {"Table1.csv", "Balls.csv", "Refs.csv", "Table2.csv"};

QString TContentProblem::ToString() const {
    QString text = Warning ? QStringLiteral("предупреждение: ") + Text : Text;
    if (File.isEmpty())
        return text;
    if (Line > 0)
        return QStringLiteral("%1:%2: %3").arg(File).arg(Line).arg(text);
    return QStringLiteral("%1: %2").arg(File, text);
}

bool HasErrors(const TContentProblems& problems) {
    for (const TContentProblem& problem : problems)
        if (!problem.Warning)
            return true;
    return false;
}

QString SampleContentFolder() {
    return QStringLiteral(":/database/content");
}

QString NumberRanges(const std::vector<int>& numbers) {
    QStringList parts;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        parts << (j == i ? QString::number(numbers[i])
                         : QStringLiteral("%1–%2").arg(numbers[i]).arg(numbers[j]));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

namespace {

// One record of a CSV file with the line where it starts.
struct CsvRecord {
    int Line = 0;
    std::vector<QByteArray> Fields;
};

// Owns one libcsv parser and collects the records it reports.
class CsvReader {
public:
    CsvReader() {
        if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0)
            throw std::bad_alloc();
    }
    ~CsvReader() { csv_free(&parser_); }
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // Feeds one physical line (with its line break). Returns false on a quoting error.
    bool Feed(const QByteArray& line, int lineNumber) {
        // A record starts on the first line fed while the parser is between records.
        if (parser_.pstate == 0 && current_.Fields.empty())
            current_.Line = lineNumber;
        return csv_parse(&parser_, line.constData(), line.size(), OnField, OnRecord, this) ==
               static_cast<size_t>(line.size());
    }
    bool Finish() { return csv_fini(&parser_, OnField, OnRecord, this) == 0; }
    std::vector<CsvRecord>& Records() { return records_; }
    int PendingLine() const { return current_.Line; } // where the unfinished record starts

private:
    static void OnField(void* data, size_t size, void* self) {
        auto* reader = static_cast<CsvReader*>(self);
        reader->current_.Fields.emplace_back(static_cast<const char*>(data),
                                             static_cast<qsizetype>(size));
    }
    static void OnRecord(int, void* self) {
        auto* reader = static_cast<CsvReader*>(self);
        reader->records_.push_back(std::move(reader->current_));
        reader->current_ = CsvRecord();
    }

    csv_parser parser_{};
    CsvRecord current_;
    std::vector<CsvRecord> records_;
};

int Characters(const QString& text) {
    return static_cast<int>(text.toUcs4().size());
}

// Reads the fields of one row, noting each problem against the row's line.
class RowReader {
public:
    RowReader(const QString& file, const CsvRecord& record, const QStringList& columns,
              TContentProblems& problems)
        : file_(file), record_(record), columns_(columns), problems_(problems) {}

    void Problem(const QString& text) {
        problems_.push_back({file_, record_.Line, text, false});
        ok_ = false;
    }
    bool Ok() const { return ok_; }

    QString Raw(int column) const { return QString::fromUtf8(record_.Fields[column]); }

    // A whole number within the limits; on a problem, reports it and returns nullopt.
    std::optional<int> Number(int column, qlonglong lowest, qlonglong highest,
                              const QString& what = QString()) {
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]{1,18}$"));
        const QString text = Raw(column).trimmed();
        const QString name = columns_[column];
        if (text.isEmpty()) {
            Problem(QStringLiteral("в столбце %1 нет числа").arg(name));
            return std::nullopt;
        }
        if (!integer.match(text).hasMatch()) {
            Problem(QStringLiteral("в столбце %1 не целое число: «%2»").arg(name, text));
            return std::nullopt;
        }
        const qlonglong value = text.toLongLong();
        if (value < lowest || value > highest) {
            Problem(QStringLiteral("%1 %2 вне пределов %3..%4")
                        .arg(what.isEmpty() ? QStringLiteral("в столбце %1 число").arg(name) : what)
                        .arg(value)
                        .arg(lowest)
                        .arg(highest));
            return std::nullopt;
        }
        return static_cast<int>(value);
    }

    // A text of at most width characters; required texts must not be empty.
    QString Text(int column, int width, bool required) {
        const QString text = Raw(column);
        const QString name = columns_[column];
        if (required && text.trimmed().isEmpty())
            Problem(QStringLiteral("в столбце %1 пустой текст").arg(name));
        const int length = Characters(text);
        if (length > width)
            Problem(QStringLiteral("в столбце %1 текст длиннее %2 знаков (%3)")
                        .arg(name)
                        .arg(width)
                        .arg(length));
        return text;
    }

private:
    QString file_;
    const CsvRecord& record_;
    QStringList columns_;
    TContentProblems& problems_;
    bool ok_ = true;
};

constexpr qlonglong SmallintLowest = -32768, SmallintHighest = 32767;
constexpr qlonglong IntegerLowest = -2147483648LL, IntegerHighest = 2147483647LL;

QStringList ColumnsOf(const QString& fileName) {
    if (fileName == QLatin1String("Table1.csv"))
        return {"Question", "Label", "A", "B", "C"};
    if (fileName == QLatin1String("Balls.csv"))
        return {"Question", "Factor", "A1", "B1", "C1"};
    if (fileName == QLatin1String("Refs.csv"))
        return {"Factor", "Lowest", "Highest"};
    if (fileName == QLatin1String("Table2.csv"))
        return {"Factor", "Factors", "Description"};
    return {};
}

void ReadRow(const QString& fileName, RowReader& row, int line, TContent& content) {
    const QString question = QStringLiteral("номер вопроса");
    const QString scale = QStringLiteral("номер шкалы");
    if (fileName == QLatin1String("Table1.csv")) {
        TQuestionRow r;
        r.Line = line;
        auto number = row.Number(0, 1, QuestionCount, question);
        r.Label = row.Text(1, 150, true);
        r.A = row.Text(2, 60, true);
        r.B = row.Text(3, 60, true);
        r.C = row.Text(4, 60, true);
        if (number) {
            r.Question = *number;
            content.Table1.push_back(r);
        }
    } else if (fileName == QLatin1String("Balls.csv")) {
        TPointsRow r;
        r.Line = line;
        auto number = row.Number(0, 1, QuestionCount, question);
        r.Factor = row.Number(1, IntegerLowest, IntegerHighest).value_or(0);
        r.A1 = row.Number(2, SmallintLowest, SmallintHighest).value_or(0);
        r.B1 = row.Number(3, SmallintLowest, SmallintHighest).value_or(0);
        r.C1 = row.Number(4, SmallintLowest, SmallintHighest).value_or(0);
        if (number) {
            r.Question = *number;
            content.Balls.push_back(r);
        }
    } else if (fileName == QLatin1String("Refs.csv")) {
        TConclusionRow r;
        r.Line = line;
        auto number = row.Number(0, 0, ScaleCount - 1, scale);
        r.Lowest = row.Text(1, 250, true);
        r.Highest = row.Text(2, 250, true);
        if (number) {
            r.Factor = *number;
            content.Refs.push_back(r);
        }
    } else {
        TDescriptionRow r;
        r.Line = line;
        auto number = row.Number(0, 0, ScaleCount - 1, scale);
        r.Factors = row.Text(1, 5, false);
        r.Description = row.Text(2, 200, false);
        if (number) {
            r.Factor = *number;
            content.Table2.push_back(r);
        }
    }
}

bool AllEmpty(const CsvRecord& record) {
    for (const QByteArray& field : record.Fields)
        if (!field.trimmed().isEmpty())
            return false;
    return true;
}

// Reports every number of first..last missing from the rows, and every number met again.
template <typename Row, typename NumberOf>
void CheckNumbers(const QString& file, const std::vector<Row>& rows, NumberOf numberOf, int first,
                  int last, const QString& duplicate, const QString& missing, bool missingIsWarning,
                  TContentProblems& problems) {
    std::map<int, int> firstLine;
    for (const Row& row : rows) {
        const int number = numberOf(row);
        auto found = firstLine.find(number);
        if (found != firstLine.end())
            problems.push_back({file, row.Line, duplicate.arg(number).arg(found->second), false});
        else
            firstLine.emplace(number, row.Line);
    }
    std::vector<int> absent;
    for (int number = first; number <= last; ++number)
        if (firstLine.count(number) == 0)
            absent.push_back(number);
    if (!absent.empty())
        problems.push_back({file, 0, missing.arg(NumberRanges(absent)), missingIsWarning});
}

} // namespace

void ParseContentFile(const QString& fileName, const QByteArray& bytes, TContent& content,
                      TContentProblems& problems) {
    const QStringList columns = ColumnsOf(fileName);
    if (columns.isEmpty()) {
        problems.push_back({fileName, 0, QStringLiteral("неизвестный файл содержания"), false});
        return;
    }
    QByteArray data = bytes;
    if (data.startsWith("\xEF\xBB\xBF")) // spreadsheets often start UTF-8 with a byte mark
        data.remove(0, 3);

    // The encoding first: a file that is not UTF-8 is not read any further.
    const QList<QByteArray> lines = data.split('\n');
    bool encodingOk = true;
    for (int i = 0; i < lines.size(); ++i) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder.decode(lines[i]);
        if (decoder.hasError()) {
            problems.push_back({fileName, i + 1,
                                QStringLiteral("текст не в кодировке UTF-8; сохраните файл "
                                               "в UTF-8"),
                                false});
            encodingOk = false;
        }
    }
    if (!encodingOk)
        return;

    CsvReader reader;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = i + 1 < lines.size() ? lines[i] + '\n' : lines[i];
        if (!reader.Feed(line, i + 1)) {
            problems.push_back({fileName, i + 1,
                                QStringLiteral("непарная кавычка или текст после закрывающей "
                                               "кавычки"),
                                false});
            return;
        }
    }
    if (!reader.Finish()) {
        problems.push_back({fileName, reader.PendingLine(),
                            QStringLiteral("кавычка открыта и не закрыта до конца файла"), false});
        return;
    }

    std::vector<CsvRecord>& records = reader.Records();
    if (records.empty()) {
        problems.push_back({fileName, 0,
                            QStringLiteral("файл пуст; первой строкой должен идти заголовок %1")
                                .arg(columns.join(',')),
                            false});
        return;
    }
    QStringList header;
    for (const QByteArray& field : records.front().Fields)
        header << QString::fromUtf8(field).trimmed();
    if (header.join(',').compare(columns.join(','), Qt::CaseInsensitive) != 0) {
        problems.push_back(
            {fileName, records.front().Line,
             QStringLiteral("заголовок «%1» вместо «%2»").arg(header.join(','), columns.join(',')),
             false});
        return;
    }

    for (size_t i = 1; i < records.size(); ++i) {
        const CsvRecord& record = records[i];
        if (AllEmpty(record)) // the empty rows a spreadsheet leaves at the end
            continue;
        RowReader row(fileName, record, columns, problems);
        if (record.Fields.size() != static_cast<size_t>(columns.size())) {
            row.Problem(QStringLiteral("столбцов %1 вместо %2")
                            .arg(record.Fields.size())
                            .arg(columns.size()));
            continue;
        }
        ReadRow(fileName, row, record.Line, content);
    }
}

QStringList ScoreOverflows(const std::vector<TQuestionPoints>& points) {
    std::set<int> taken;
    qlonglong high[ScaleCount + 1] = {}, low[ScaleCount + 1] = {};
    for (const TQuestionPoints& p : points) {
        if (p.Question < 1 || p.Question > QuestionCount || !taken.insert(p.Question).second)
            continue;
        const int scale = p.Question % ScaleCount == 0 ? ScaleCount : p.Question % ScaleCount;
        high[scale] += std::max({p.A1, p.B1, p.C1});
        low[scale] += std::min({p.A1, p.B1, p.C1});
    }
    QStringList overflows;
    qlonglong totalHigh = 0, totalLow = 0;
    for (int scale = 1; scale <= ScaleCount; ++scale) {
        totalHigh += high[scale];
        totalLow += low[scale];
        if (high[scale] > SmallintHighest || low[scale] < SmallintLowest)
            overflows << QStringLiteral("сумма очков шкалы %1 может выйти за пределы "
                                        "-32768..32767 поля S%1")
                             .arg(scale);
    }
    if (totalHigh > SmallintHighest || totalLow < SmallintLowest)
        overflows << QStringLiteral("сумма всех очков может выйти за пределы -32768..32767 "
                                    "поля Balls");
    return overflows;
}

void ValidateContent(const TContent& content, TContentProblems& problems) {
    // A file whose rows could not all be read is not checked as a whole: its unreadable rows
    // would only come back as missing numbers.
    auto readWell = [&problems](const QString& file) {
        for (const TContentProblem& problem : problems)
            if (problem.File == file && !problem.Warning)
                return false;
        return true;
    };
    const bool table1 = readWell("Table1.csv"), balls = readWell("Balls.csv"),
               refs = readWell("Refs.csv"), table2 = readWell("Table2.csv");
    if (table1)
        CheckNumbers(
            "Table1.csv", content.Table1, [](const TQuestionRow& r) { return r.Question; }, 1,
            QuestionCount, QStringLiteral("вопрос %1 повторяется (он уже есть в строке %2)"),
            QStringLiteral("нет вопросов %1"), false, problems);
    if (balls)
        CheckNumbers(
            "Balls.csv", content.Balls, [](const TPointsRow& r) { return r.Question; }, 1,
            QuestionCount, QStringLiteral("очки вопроса %1 повторяются (они уже есть в строке %2)"),
            QStringLiteral("нет очков вопросов %1"), false, problems);
    if (refs)
        CheckNumbers(
            "Refs.csv", content.Refs, [](const TConclusionRow& r) { return r.Factor; }, 0,
            ScaleCount - 1, QStringLiteral("шкала %1 повторяется (она уже есть в строке %2)"),
            QStringLiteral("нет заключений шкал %1"), false, problems);
    if (table2)
        CheckNumbers(
            "Table2.csv", content.Table2, [](const TDescriptionRow& r) { return r.Factor; }, 0,
            ScaleCount - 1, QStringLiteral("шкала %1 повторяется (она уже есть в строке %2)"),
            QStringLiteral("нет описаний шкал %1; их описание будет пустым"), true, problems);
    if (!balls)
        return;

    std::vector<TQuestionPoints> points;
    for (const TPointsRow& row : content.Balls)
        points.push_back({row.Question, row.A1, row.B1, row.C1});
    for (const QString& text : ScoreOverflows(points))
        problems.push_back({"Balls.csv", 0, text, false});
}

TContentLoad LoadContent(const QString& folder) {
    TContentLoad load;
    const QDir dir(folder);
    for (const char* name : ContentFiles) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            load.Problems.push_back(
                {name, 0,
                 QStringLiteral("файл не открывается (%1): %2")
                     .arg(file.errorString(), QDir::toNativeSeparators(file.fileName())),
                 false});
            continue;
        }
        ParseContentFile(name, file.readAll(), load.Content, load.Problems);
    }
    ValidateContent(load.Content, load.Problems);
    return load;
}

std::vector<TStatement> ContentStatements(const TContent& content) {
    std::vector<TStatement> statements;
    for (const char* table : {"Table1", "Balls", "Refs", "Table2"})
        statements.push_back({QStringLiteral("delete from %1").arg(table), {}});
    for (const TQuestionRow& r : content.Table1)
        statements.push_back(
            {"insert into Table1 (Question, Label, A, B, C) values (?, ?, ?, ?, ?)",
             {r.Question, r.Label, r.A, r.B, r.C}});
    for (const TPointsRow& r : content.Balls)
        statements.push_back(
            {"insert into Balls (Question, Factor, A1, B1, C1) values (?, ?, ?, ?, ?)",
             {r.Question, r.Factor, r.A1, r.B1, r.C1}});
    for (const TConclusionRow& r : content.Refs)
        statements.push_back({"insert into Refs (Factor, Lowest, Highest) values (?, ?, ?)",
                              {r.Factor, r.Lowest, r.Highest}});
    for (const TDescriptionRow& r : content.Table2)
        statements.push_back({"insert into Table2 (Factor, Factors, Description) values (?, ?, ?)",
                              {r.Factor, r.Factors, r.Description}});
    return statements;
}

void WriteContent(TDriverConnection& connection, const TContent& content) {
    TTransaction transaction(connection);
    ReplaceContent(connection, content);
    transaction.Commit();
}

void ReplaceContent(TDriverConnection& connection, const TContent& content) {
    for (const TStatement& statement : ContentStatements(content))
        connection.Execute(statement.Sql, statement.Params);
}
