#include "database/Content.h"

#include "database/TestDatabase.h"
#include "platform/data/Driver.h"
#include "platform/data/Exceptions.h"
#include "platform/data/FieldValues.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <csv.h>
#include <functional>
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

// The problems of one load as they are found. Past the first ProblemsKept only their number
// is kept, so that a file of a million faulty rows costs no more than a few of them.
class ProblemSink {
public:
    explicit ProblemSink(TContentLoad& load) : load_(load) {}
    void Add(TContentProblem problem) {
        if (load_.Problems.size() < ProblemsKept)
            load_.Problems.push_back(std::move(problem));
        else
            ++load_.MoreProblems;
    }

private:
    TContentLoad& load_;
};

// One record of a CSV file with the line where it starts. Only the first fields of a record
// are kept: a row of a million commas is still one row with too many columns.
struct CsvRecord {
    static constexpr size_t FieldsKept = 16;
    int Line = 0;
    std::vector<QByteArray> Fields;
    size_t Count = 0;     // fields in the record, kept or not
    bool AnyText = false; // a field that is not only spaces
};

// Owns one libcsv parser and hands each record it completes to the reader's handler, so that
// nothing of a file is held beyond the record being read.
class CsvReader {
public:
    using Handler = std::function<void(CsvRecord&)>;

    explicit CsvReader(Handler handler) : handler_(std::move(handler)) {
        if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0)
            throw std::bad_alloc();
    }
    ~CsvReader() { csv_free(&parser_); }
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // Feeds a piece of one physical line (the last piece with its line break); lineStart says
    // the piece begins the line. Returns false on a quoting error.
    bool Feed(QByteArrayView piece, int lineNumber, bool lineStart) {
        // A record starts on the first line fed while the parser is between records.
        if (lineStart && BetweenRecords())
            current_.Line = lineNumber;
        return csv_parse(&parser_, piece.data(), piece.size(), OnField, OnRecord, this) ==
               static_cast<size_t>(piece.size());
    }
    bool Finish() { return csv_fini(&parser_, OnField, OnRecord, this) == 0; }
    bool BetweenRecords() const { return parser_.pstate == 0 && current_.Count == 0; }
    int PendingLine() const { return current_.Line; } // where the unfinished record starts

private:
    static void OnField(void* data, size_t size, void* self) {
        CsvRecord& record = static_cast<CsvReader*>(self)->current_;
        const QByteArrayView field(static_cast<const char*>(data), static_cast<qsizetype>(size));
        if (record.Fields.size() < CsvRecord::FieldsKept)
            record.Fields.emplace_back(field.toByteArray());
        ++record.Count;
        if (!record.AnyText && !field.trimmed().isEmpty())
            record.AnyText = true;
    }
    static void OnRecord(int, void* self) {
        auto* reader = static_cast<CsvReader*>(self);
        CsvRecord record = std::move(reader->current_);
        reader->current_ = CsvRecord();
        reader->handler_(record);
    }

    csv_parser parser_{};
    CsvRecord current_;
    Handler handler_;
};

int Characters(const QString& text) {
    return static_cast<int>(text.toUcs4().size());
}

// Reads the fields of one row, noting each problem against the row's line.
class RowReader {
public:
    RowReader(const QString& file, const CsvRecord& record, const QStringList& columns,
              ProblemSink& problems)
        : file_(file), record_(record), columns_(columns), problems_(problems) {}

    void Problem(const QString& text) {
        problems_.Add({file_, record_.Line, text, false});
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
    ProblemSink& problems_;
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

// The number of a row and what is said when it comes again, per file.
struct NumberSeen {
    std::map<int, int> FirstLine;
    QString Again; // "вопрос %1 повторяется (он уже есть в строке %2)"
};

// Reads one row into the content. A row whose number came before is not kept: the file is
// refused anyway, and a file of a million copies of one row takes no memory for them.
void ReadRow(const QString& fileName, RowReader& row, int line, NumberSeen& seen,
             ProblemSink& problems, TContent& content) {
    const QString question = QStringLiteral("номер вопроса");
    const QString scale = QStringLiteral("номер шкалы");
    auto isNew = [&](int number) {
        const auto [found, added] = seen.FirstLine.emplace(number, line);
        if (!added)
            problems.Add({fileName, line, seen.Again.arg(number).arg(found->second), false});
        return added;
    };
    if (fileName == QLatin1String("Table1.csv")) {
        TQuestionRow r;
        r.Line = line;
        auto number = row.Number(0, 1, QuestionCount, question);
        r.Label = row.Text(1, 150, true);
        r.A = row.Text(2, 60, true);
        r.B = row.Text(3, 60, true);
        r.C = row.Text(4, 60, true);
        if (number && isNew(*number)) {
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
        if (number && isNew(*number)) {
            r.Question = *number;
            content.Balls.push_back(r);
        }
    } else if (fileName == QLatin1String("Refs.csv")) {
        TConclusionRow r;
        r.Line = line;
        auto number = row.Number(0, 0, ScaleCount - 1, scale);
        r.Lowest = row.Text(1, 250, true);
        r.Highest = row.Text(2, 250, true);
        if (number && isNew(*number)) {
            r.Factor = *number;
            content.Refs.push_back(r);
        }
    } else {
        TDescriptionRow r;
        r.Line = line;
        auto number = row.Number(0, 0, ScaleCount - 1, scale);
        r.Factors = row.Text(1, 5, false);
        r.Description = row.Text(2, 200, false);
        if (number && isNew(*number)) {
            r.Factor = *number;
            content.Table2.push_back(r);
        }
    }
}

QString RepeatedNumber(const QString& fileName) {
    if (fileName == QLatin1String("Table1.csv"))
        return QStringLiteral("вопрос %1 повторяется (он уже есть в строке %2)");
    if (fileName == QLatin1String("Balls.csv"))
        return QStringLiteral("очки вопроса %1 повторяются (они уже есть в строке %2)");
    return QStringLiteral("шкала %1 повторяется (она уже есть в строке %2)");
}

// Reports the numbers of first..last that no row has.
template <typename Row, typename NumberOf>
void CheckMissing(const QString& file, const std::vector<Row>& rows, NumberOf numberOf, int first,
                  int last, const QString& missing, bool missingIsWarning,
                  TContentProblems& problems) {
    std::set<int> present;
    for (const Row& row : rows)
        present.insert(numberOf(row));
    std::vector<int> absent;
    for (int number = first; number <= last; ++number)
        if (present.count(number) == 0)
            absent.push_back(number);
    if (!absent.empty())
        problems.push_back({file, 0, missing.arg(NumberRanges(absent)), missingIsWarning});
}

// A file is read in pieces of this size, never whole.
constexpr qint64 ChunkSize = 64 * 1024;

void SkipByteOrderMark(QIODevice& file) {
    if (file.peek(3) == "\xEF\xBB\xBF") // spreadsheets often start UTF-8 with a byte mark
        file.read(3);
}

// Calls piece(bytes, line, lineStart) for every piece of every line of the file, each line
// break with the piece it ends, in order, reading ChunkSize bytes at a time; stops when
// piece returns false. Returns the number of the last line.
template <typename Piece> int ForEachLinePiece(QIODevice& file, Piece piece) {
    int line = 1;
    bool lineStart = true;
    for (;;) {
        const QByteArray chunk = file.read(ChunkSize);
        if (chunk.isEmpty())
            return line;
        for (qsizetype start = 0; start < chunk.size();) {
            const qsizetype end = chunk.indexOf('\n', start);
            const qsizetype stop = end < 0 ? chunk.size() : end + 1;
            if (!piece(QByteArrayView(chunk).sliced(start, stop - start), line, lineStart))
                return line;
            lineStart = end >= 0;
            if (lineStart)
                ++line;
            start = stop;
        }
    }
}

bool IsAscii(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
}

// Decodes only to learn whether the bytes are UTF-8 so far; the text is not needed.
void Decode(QStringDecoder& decoder, QByteArrayView bytes) {
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
}

bool IsBlankLine(QByteArrayView piece) {
    return piece == "\n" || piece == "\r\n";
}

const QString SemicolonHint =
    QStringLiteral("похоже, столбцы разделены точкой с запятой, а нужна запятая; сохраните "
                   "файл как CSV с разделителем «запятая»");

// The encoding first, line by line: a file that is not UTF-8 text is not read any further.
bool CheckEncoding(const QString& fileName, QIODevice& file, ProblemSink& problems) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    bool ok = true, nul = false;
    auto endLine = [&](int line) {
        if (nul || decoder.hasError()) {
            problems.Add({fileName, line,
                          nul ? QStringLiteral("в строке нулевой байт (NUL), которого не бывает "
                                               "в тексте: файл не в UTF-8 или повреждён; "
                                               "сохраните его как CSV в UTF-8")
                              : QStringLiteral("текст не в кодировке UTF-8; сохраните файл в "
                                               "UTF-8"),
                          false});
            ok = false;
        }
        decoder.resetState();
        nul = false;
    };
    const int last = ForEachLinePiece(file, [&](QByteArrayView piece, int line, bool lineStart) {
        nul = nul || piece.contains('\0');
        // Plain ASCII at the start of a line needs no decoding; most lines are short or blank.
        if (!(lineStart && IsAscii(piece)))
            Decode(decoder, piece);
        if (piece.endsWith('\n'))
            endLine(line);
        return true;
    });
    Decode(decoder, QByteArrayView("\n")); // a sequence cut off by the end of the file
    endLine(last);
    return ok;
}

} // namespace

bool ReadContentFile(const QString& fileName, QIODevice& file, TContentLoad& load) {
    ProblemSink problems(load);
    const QStringList columns = ColumnsOf(fileName);
    if (columns.isEmpty()) {
        problems.Add({fileName, 0, QStringLiteral("неизвестный файл содержания"), false});
        return false;
    }
    SkipByteOrderMark(file);
    if (!CheckEncoding(fileName, file, problems))
        return false;
    if (!file.seek(0))
        throw Exception(QStringLiteral("Файл %1 не читается второй раз: %2.")
                            .arg(fileName, file.errorString()));
    SkipByteOrderMark(file);

    bool rowsOk = true, header = true, stop = false;
    NumberSeen seen{{}, RepeatedNumber(fileName)};
    CsvReader reader([&](CsvRecord& record) {
        if (stop)
            return;
        if (header) {
            header = false;
            QStringList names;
            for (const QByteArray& field : record.Fields)
                names << QString::fromUtf8(field).trimmed();
            if (record.Count == static_cast<size_t>(columns.size()) &&
                names.join(',').compare(columns.join(','), Qt::CaseInsensitive) == 0)
                return;
            const QString text =
                record.Count == 1 && names[0].contains(';')
                    ? QStringLiteral("заголовок «%1»: %2").arg(names[0], SemicolonHint)
                    : QStringLiteral("заголовок «%1» вместо «%2»")
                          .arg(names.join(','), columns.join(','));
            problems.Add({fileName, record.Line, text, false});
            rowsOk = false;
            stop = true;
            return;
        }
        if (!record.AnyText) // the empty rows a spreadsheet leaves at the end
            return;
        RowReader row(fileName, record, columns, problems);
        if (record.Count != static_cast<size_t>(columns.size())) {
            QString text =
                QStringLiteral("столбцов %1 вместо %2").arg(record.Count).arg(columns.size());
            if (record.Count == 1 && record.Fields[0].contains(';'))
                text += QStringLiteral("; ") + SemicolonHint;
            row.Problem(text);
        } else {
            ReadRow(fileName, row, record.Line, seen, problems, load.Content);
        }
        rowsOk = rowsOk && row.Ok();
    });
    ForEachLinePiece(file, [&](QByteArrayView piece, int line, bool lineStart) {
        // Blank lines between rows make no record; a spreadsheet may leave very many.
        if (lineStart && IsBlankLine(piece) && reader.BetweenRecords())
            return true;
        if (!reader.Feed(piece, line, lineStart)) {
            QString text = QStringLiteral("непарная кавычка или текст после закрывающей кавычки");
            if (piece.contains(';') && !piece.contains(','))
                text += QStringLiteral("; ") + SemicolonHint;
            problems.Add({fileName, line, text, false});
            stop = true;
        }
        return !stop;
    });
    if (stop)
        return false;
    if (!reader.Finish()) {
        problems.Add({fileName, reader.PendingLine(),
                      QStringLiteral("кавычка открыта и не закрыта до конца файла"), false});
        return false;
    }
    if (header) {
        problems.Add({fileName, 0,
                      QStringLiteral("файл пуст; первой строкой должен идти заголовок %1")
                          .arg(columns.join(',')),
                      false});
        return false;
    }
    return rowsOk;
}

QStringList ScoreOverflows(const std::vector<TQuestionPoints>& points) {
    std::set<int> taken;
    qlonglong high[ScaleCount + 1] = {}, low[ScaleCount + 1] = {};
    for (const TQuestionPoints& p : points) {
        if (p.Question < 1 || p.Question > QuestionCount || !taken.insert(p.Question).second)
            continue;
        const int scale = ScaleOfQuestion(p.Question);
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

namespace {

// A number of a question or its points as a field reads it: a whole number stored as a number,
// never a text; invalid otherwise, with the reason in problem.
QVariant StoredNumber(const QVariant& value, QString* problem) {
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        *problem = QStringLiteral("вместо числа текст «%1»")
                       .arg(FieldValues::CutToWidth(FieldValues::Text(value), 40));
        return QVariant();
    }
    return FieldValues::ToInteger(value, problem);
}

} // namespace

std::vector<TQuestionPoints> StoredPoints(TDriverConnection& connection,
                                          const std::set<int>& questions) {
    std::vector<TQuestionPoints> points;
    std::set<int> taken;
    const auto cursor =
        connection.OpenCursor(QStringLiteral("select Question, A1, B1, C1 from Balls"));
    while (cursor->Next()) {
        // A number that the detail query's parameter cannot equal brings points to no question.
        QString notANumber;
        const QVariant number = StoredNumber(cursor->Value(0), &notANumber);
        if (!number.isValid() || number.toLongLong() < 1 || number.toLongLong() > QuestionCount)
            continue;
        const int question = int(number.toLongLong());
        if (questions.count(question) == 0 || !taken.insert(question).second)
            continue;
        int values[3] = {};
        static const char* const columns[3] = {"A1", "B1", "C1"};
        for (int i = 0; i < 3; ++i) {
            const QVariant stored = cursor->Value(i + 1);
            if (!stored.isValid() || stored.isNull())
                continue;
            QString problem;
            const QVariant point = StoredNumber(stored, &problem);
            if (point.isValid() &&
                (point.toLongLong() < SmallintLowest || point.toLongLong() > SmallintHighest))
                problem =
                    QStringLiteral("число %1 не помещается в SMALLINT").arg(point.toLongLong());
            if (!point.isValid() || !problem.isEmpty())
                throw EDatabaseError(QStringLiteral("В таблице Balls у вопроса %1 очки %2 "
                                                    "нельзя прочесть: в базе данных %3.")
                                         .arg(question)
                                         .arg(QString::fromLatin1(columns[i]), problem));
            values[i] = int(point.toLongLong());
        }
        points.push_back({question, values[0], values[1], values[2]});
    }
    std::sort(points.begin(), points.end(), [](const TQuestionPoints& a, const TQuestionPoints& b) {
        return a.Question < b.Question;
    });
    return points;
}

void ValidateContent(const TContent& content, const std::set<QString>& unread,
                     TContentProblems& problems) {
    // A file whose rows could not all be read is not checked as a whole: its unreadable rows
    // would only come back as missing numbers.
    auto readWell = [&unread](const char* file) { return unread.count(file) == 0; };
    const bool balls = readWell("Balls.csv");
    if (readWell("Table1.csv"))
        CheckMissing(
            "Table1.csv", content.Table1, [](const TQuestionRow& r) { return r.Question; }, 1,
            QuestionCount, QStringLiteral("нет вопросов %1"), false, problems);
    if (balls)
        CheckMissing(
            "Balls.csv", content.Balls, [](const TPointsRow& r) { return r.Question; }, 1,
            QuestionCount, QStringLiteral("нет очков вопросов %1"), false, problems);
    if (readWell("Refs.csv"))
        CheckMissing(
            "Refs.csv", content.Refs, [](const TConclusionRow& r) { return r.Factor; }, 0,
            ScaleCount - 1, QStringLiteral("нет заключений шкал %1"), false, problems);
    if (readWell("Table2.csv"))
        CheckMissing(
            "Table2.csv", content.Table2, [](const TDescriptionRow& r) { return r.Factor; }, 0,
            ScaleCount - 1, QStringLiteral("нет описаний шкал %1; их описание будет пустым"), true,
            problems);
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
    std::set<QString> unread;
    const QDir dir(folder);
    for (const char* name : ContentFiles) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            ProblemSink(load).Add(
                {name, 0,
                 QStringLiteral("файл не открывается (%1): %2")
                     .arg(file.errorString(), QDir::toNativeSeparators(file.fileName())),
                 false});
            unread.insert(name);
            continue;
        }
        if (!ReadContentFile(name, file, load))
            unread.insert(name);
    }
    ValidateContent(load.Content, unread, load.Problems);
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
