#include "jobs/Export.h"

#include "database/Interpretation.h"
#include "database/Runs.h"
#include "jobs/PendingFile.h"
#include "jobs/Reading.h"
#include "jobs/Shown.h"
#include "platform/data/Aliases.h"
#include "platform/data/Driver.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csv.h>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>
#include <xlsxwriter.h>

namespace {

// A worksheet holds 1 048 576 rows, the titles among them.
constexpr qint64 SheetRespondents = 1048575;

// One value as the grid shows it, with its kind, so that a workbook can type its cell.
struct TCell {
    enum class Kind { Empty, Text, Number, Date, Moment };
    Kind Type = Kind::Empty;
    QString Text;
    qlonglong Number = 0;
    QDate Date;
    QTime Time;     // with Date, of a moment in local time
    int Offset = 0; // of that local time from UTC, in seconds

    static TCell OfText(const QString& text) {
        TCell cell;
        cell.Type = Kind::Text;
        cell.Text = text;
        return cell;
    }
    static TCell OfNumber(qlonglong number) {
        TCell cell;
        cell.Type = Kind::Number;
        cell.Number = number;
        return cell;
    }
    static TCell OfDate(QDate date) {
        TCell cell;
        cell.Type = Kind::Date;
        cell.Date = date;
        return cell;
    }
    static TCell OfMoment(QDate date, QTime time, int offset) {
        TCell cell;
        cell.Type = Kind::Moment;
        cell.Date = date;
        cell.Time = time;
        cell.Offset = offset;
        return cell;
    }
};

struct TColumn {
    QString Title;
    double Width; // characters
};

// Where each column is, in a row of the file and of the respondents' query alike: the key and
// the four details, the scores S1..S17 and Balls, the run's start and whether it finished,
// then the answers.
constexpr int ScoresAt = 5;
constexpr int StartedAt = ScoresAt + ScoreColumnCount;
constexpr int FinishedAt = StartedAt + 1;
constexpr int AnswersAt = FinishedAt + 1;

const char* const DateFormat = "dd.MM.yyyy";
const char* const MomentFormat = "dd.MM.yyyy hh:mm";

// The respondent's key (what --respondent of a report takes), the grid's columns, then the
// run's two and the answers.
std::vector<TColumn> Columns(bool answers) {
    std::vector<TColumn> columns = {{QStringLiteral("ID"), 8},
                                    {QStringLiteral("Фамилия"), 28},
                                    {QStringLiteral("Пол"), 5},
                                    {QStringLiteral("Дата рождения"), 12},
                                    {QStringLiteral("Должность"), 28}};
    for (const char* scale : ScaleTitles)
        columns.push_back({QString::fromLatin1(scale), 5});
    columns.push_back({QStringLiteral("Сумма"), 6});
    columns.push_back({QStringLiteral("Начало теста"), 16});
    columns.push_back({QStringLiteral("Завершён"), 8});
    if (answers) {
        for (int question = 1; question <= AnswerCount; ++question)
            columns.push_back({QString::number(question), 4});
    }
    for (TColumn& column : columns)
        column.Width = std::max(column.Width, column.Title.size() + 3.0);
    return columns;
}

class TSheetWriter {
public:
    virtual ~TSheetWriter() = default;
    virtual void Header(const std::vector<TColumn>& columns) = 0;
    virtual void Row(const std::vector<TCell>& cells) = 0;
    // Completes the file; a failure to write any of it throws here at the latest.
    virtual void Finish() = 0;
};

// A text as a file of either kind holds it: a NUL, which no spreadsheet keeps (a workbook's
// text would end there, a CSV file's reader may stop), is written as U+FFFD, the character
// that stands for one that could not be kept.
QString FileText(const QString& text) {
    if (!text.contains(QChar(0)))
        return text;
    QString kept = text;
    return kept.replace(QChar(0), QChar(0xFFFD));
}

// Whether a spreadsheet would take the text for a formula: it begins with "=", "+", "-" or
// "@", also after tabs and carriage returns, which a spreadsheet skips there.
bool LooksLikeFormula(const QString& text) {
    qsizetype at = 0;
    while (at < text.size() && (text[at] == QLatin1Char('\t') || text[at] == QLatin1Char('\r')))
        ++at;
    return at < text.size() && QStringLiteral("=+-@").contains(text[at]);
}

// A workbook's text holds "_xHHHH_" for the character of that code (how it writes control
// characters, which libxlsxwriter does itself); a text that holds those letters literally gets
// its underscore written as "_x005F_", as the format requires, so that it reads back as it is.
QString WorkbookText(const QString& text) {
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression escape(QStringLiteral("_(?=x[0-9A-Fa-f]{4}_)"));
    QString kept = text;
    return kept.replace(escape, QStringLiteral("_x005F_"));
}

struct TFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// RFC 4180 through libcsv's writer: texts quoted, lines ended by CR LF, UTF-8. A spreadsheet
// reads a text that begins with "=", "+", "-" or "@" (after tabs and carriage returns too) as a
// formula, so such a text gets a leading apostrophe, which spreadsheets take as "this is
// text". A file for a spreadsheet
// writes dates as the grid shows them, which a spreadsheet in a Russian locale reads as
// dates; a plain one, for statistics, as ISO 8601, which any program reads the same way
// (1980-05-17, and a moment with its offset from UTC, 2026-12-01T10:15:00+03:00).
class TCsvWriter final : public TSheetWriter {
public:
    TCsvWriter(const QString& temporary, const QString& shown, bool excel)
        : shown_(shown), separator_(excel ? ';' : ','), iso_(!excel) {
        file_.reset(std::fopen(QFile::encodeName(temporary).constData(), "wb"));
        if (!file_)
            Fail();
        if (excel)
            buffer_ = "\xEF\xBB\xBF"; // the byte-order mark that says UTF-8 to a spreadsheet
    }

    void Header(const std::vector<TColumn>& columns) override {
        std::vector<TCell> titles;
        for (const TColumn& column : columns)
            titles.push_back(TCell::OfText(column.Title));
        Row(titles);
    }

    void Row(const std::vector<TCell>& cells) override {
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0)
                buffer_ += separator_;
            const TCell& cell = cells[i];
            switch (cell.Type) {
            case TCell::Kind::Empty:
                break;
            case TCell::Kind::Text:
                Quoted(cell.Text);
                break;
            case TCell::Kind::Number: {
                char digits[24];
                buffer_.append(digits,
                               std::to_chars(digits, digits + sizeof digits, cell.Number).ptr);
                break;
            }
            case TCell::Kind::Date:
                Day(cell.Date);
                break;
            case TCell::Kind::Moment:
                Moment(cell);
                break;
            }
        }
        buffer_ += "\r\n";
        if (buffer_.size() >= (1 << 20))
            Flush();
    }

    // The file goes on disk when it takes its name (TPendingFile::Commit).
    void Finish() override {
        Flush();
        if (std::fflush(file_.get()) != 0)
            Fail();
        if (std::fclose(file_.release()) != 0)
            Fail();
    }

private:
    [[noreturn]] void Fail() const {
        throw Exception(QStringLiteral("Не удалось записать файл %1: %2.")
                            .arg(shown_, QString::fromLocal8Bit(std::strerror(errno))));
    }

    void Flush() {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size())
            Fail();
        buffer_.clear();
    }

    // The same text as the grid's "dd.mm.yyyy", without a format to interpret for every row.
    void Digits(int number, int width) {
        char digits[8];
        const int size = int(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
        buffer_.append(size_t(std::max(0, width - size)), '0');
        buffer_.append(digits, size_t(size));
    }

    void Day(QDate date) {
        if (iso_) {
            Digits(date.year(), 4);
            buffer_ += '-';
            Digits(date.month(), 2);
            buffer_ += '-';
            Digits(date.day(), 2);
            return;
        }
        Digits(date.day(), 2);
        buffer_ += '.';
        Digits(date.month(), 2);
        buffer_ += '.';
        Digits(date.year(), 4);
    }

    void Moment(const TCell& moment) {
        const QTime time = moment.Time;
        Day(moment.Date);
        buffer_ += iso_ ? 'T' : ' ';
        Digits(time.hour(), 2);
        buffer_ += ':';
        Digits(time.minute(), 2);
        if (!iso_)
            return;
        buffer_ += ':';
        Digits(time.second(), 2);
        const int offset = moment.Offset;
        buffer_ += offset < 0 ? '-' : '+';
        const int minutes = std::abs(offset) / 60;
        Digits(minutes / 60, 2);
        buffer_ += ':';
        Digits(minutes % 60, 2);
    }

    void Quoted(const QString& text) {
        QByteArray bytes = FileText(text).toUtf8();
        if (LooksLikeFormula(text))
            bytes.prepend('\'');
        const size_t at = buffer_.size();
        buffer_.resize(at + size_t(bytes.size()) * 2 + 2);
        const size_t size =
            csv_write(&buffer_[at], buffer_.size() - at, bytes.constData(), size_t(bytes.size()));
        buffer_.resize(at + size);
    }

    QString shown_;
    char separator_;
    bool iso_; // dates as ISO 8601 rather than as the grid shows them
    std::unique_ptr<std::FILE, TFileCloser> file_;
    std::string buffer_; // written out a megabyte at a time
};

struct TWorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

// A workbook through libxlsxwriter in its constant-memory mode: each row goes to a temporary
// file as it is written, so memory stays flat. Bold titles frozen at the top, an autofilter,
// dates as date cells, numbers as numbers; a text is always a text cell, never a formula.
class TXlsxWriter final : public TSheetWriter {
public:
    TXlsxWriter(const QString& temporary, const QString& shown)
        : shown_(shown), folder_(QFile::encodeName(QFileInfo(temporary).absolutePath())) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.use_zip64 = LXW_TRUE; // a sheet of a million rows with answers passes 4 GB
        // Its own temporary files go beside the book, on the disk that must hold it, rather
        // than into a /tmp that may be small.
        options.tmpdir = folder_.data();
        book_.reset(workbook_new_opt(QFile::encodeName(temporary).constData(), &options));
        if (!book_)
            throw Exception(QStringLiteral("Не удалось создать книгу %1.").arg(shown_));
        sheet_ = workbook_add_worksheet(book_.get(), "Испытуемые");
        bold_ = workbook_add_format(book_.get());
        format_set_bold(bold_);
        date_ = workbook_add_format(book_.get());
        format_set_num_format(date_, "dd.mm.yyyy");
        moment_ = workbook_add_format(book_.get());
        format_set_num_format(moment_, "dd.mm.yyyy hh:mm");
        if (sheet_ == nullptr || bold_ == nullptr || date_ == nullptr || moment_ == nullptr)
            throw Exception(QStringLiteral("Не удалось создать книгу %1.").arg(shown_));
    }

    void Header(const std::vector<TColumn>& columns) override {
        columns_ = lxw_col_t(columns.size());
        for (lxw_col_t i = 0; i < columns_; ++i) {
            Check(worksheet_set_column(sheet_, i, i, columns[i].Width, nullptr));
            Check(
                worksheet_write_string(sheet_, 0, i, columns[i].Title.toUtf8().constData(), bold_));
        }
        worksheet_freeze_panes(sheet_, 1, 0);
    }

    void Row(const std::vector<TCell>& cells) override {
        ++row_;
        for (lxw_col_t i = 0; i < lxw_col_t(cells.size()); ++i) {
            const TCell& cell = cells[i];
            switch (cell.Type) {
            case TCell::Kind::Empty:
                break;
            case TCell::Kind::Text:
                Check(worksheet_write_string(sheet_, row_, i,
                                             WorkbookText(FileText(cell.Text)).toUtf8().constData(),
                                             nullptr));
                break;
            case TCell::Kind::Number:
                Check(worksheet_write_number(sheet_, row_, i, double(cell.Number), nullptr));
                break;
            case TCell::Kind::Date:
                Moment(i, cell.Date, QTime(0, 0), date_, DateFormat);
                break;
            case TCell::Kind::Moment:
                Moment(i, cell.Date, cell.Time, moment_, MomentFormat);
                break;
            }
        }
    }

    void Finish() override {
        // The library does not check its writes of the rows to its temporary file: a full
        // disk would give a cut workbook under a success.
        std::FILE* rows = sheet_->optimize_tmpfile;
        if (rows != nullptr && (std::fflush(rows) != 0 || std::ferror(rows) != 0))
            throw Exception(QStringLiteral("Не удалось записать книгу %1: %2.")
                                .arg(shown_, QString::fromLocal8Bit(std::strerror(errno))));
        Check(worksheet_autofilter(sheet_, 0, 0, row_, columns_ - 1));
        // Frees the workbook whatever the outcome.
        const lxw_error error = workbook_close(book_.release());
        if (error != LXW_NO_ERROR)
            Fail(error);
    }

private:
    [[noreturn]] void Fail(lxw_error error) const {
        QString reason = QString::fromUtf8(lxw_strerror(error));
        if (errno != 0)
            reason += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
        throw Exception(QStringLiteral("Не удалось записать книгу %1: %2.").arg(shown_, reason));
    }

    void Check(lxw_error error) const {
        if (error != LXW_NO_ERROR)
            Fail(error);
    }

    // Excel counts days from 1900: an earlier date goes as the text the grid shows.
    void Moment(lxw_col_t column, QDate date, QTime time, lxw_format* format,
                const char* textFormat) {
        if (date.year() < 1900 || date.year() > 9999) {
            const QDateTime moment(date, time);
            Check(worksheet_write_string(
                sheet_, row_, column,
                moment.toString(QLatin1String(textFormat)).toUtf8().constData(), nullptr));
            return;
        }
        lxw_datetime value{date.year(), date.month(),  date.day(),
                           time.hour(), time.minute(), double(time.second())};
        Check(worksheet_write_datetime(sheet_, row_, column, &value, format));
    }

    QString shown_;
    QByteArray folder_;
    std::unique_ptr<lxw_workbook, TWorkbookFree> book_;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* bold_ = nullptr;
    lxw_format* date_ = nullptr;
    lxw_format* moment_ = nullptr;
    lxw_row_t row_ = 0;
    lxw_col_t columns_ = 0;
};

TCell TextCell(const QVariant& value) {
    return value.isValid() ? TCell::OfText(value.toString()) : TCell{};
}

// A whole number as a number; anything else stored there (a text, a fraction) is written as
// it is, never as a number it is not.
// A whole number as the engine gives it, read in place: QVariant::toLongLong's conversions
// cost more than the rest of an answer's cell.
qlonglong Whole(const QVariant& value) {
    return value.typeId() == QMetaType::LongLong
               ? *static_cast<const qlonglong*>(value.constData())
               : value.toLongLong();
}

TCell NumberCell(const QVariant& value) {
    if (!value.isValid())
        return TCell{};
    const int type = value.typeId();
    if (type == QMetaType::LongLong)
        return TCell::OfNumber(Whole(value));
    const bool whole =
        type == QMetaType::Int ||
        (type == QMetaType::Double && value.toDouble() == double(value.toLongLong()));
    return whole ? TCell::OfNumber(value.toLongLong()) : TCell::OfText(value.toString());
}

// The sex letter as the grid shows it; a stored value that is neither 0 nor 1 is written as it
// is, not as a man.
TCell SexCell(const QVariant& value) {
    const TCell number = NumberCell(value);
    if (number.Type == TCell::Kind::Text ||
        (number.Type == TCell::Kind::Number && number.Number != 0 && number.Number != 1))
        return TCell::OfText(value.toString());
    return TCell::OfText(number.Number == 1 ? QStringLiteral("Ж") : QStringLiteral("М"));
}

// "yyyy-mm-dd" at the start of a text, as dates are stored; null when it is not that.
QDate IsoDate(const QString& text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return QDate();
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int part = 0; part < 3; ++part) {
        for (int i = starts[part]; i < starts[part] + lengths[part]; ++i) {
            if (!text[i].isDigit())
                return QDate();
            parts[part] = parts[part] * 10 + text[i].digitValue();
        }
    }
    return QDate(parts[0], parts[1], parts[2]); // null when there is no such day
}

// Dates are stored as ISO text; anything else stored there is written as it is.
TCell DateCell(const QVariant& value) {
    const QString text = value.toString();
    const QDate date = IsoDate(text);
    if (!date.isValid())
        return text.isEmpty() ? TCell{} : TCell::OfText(text);
    return TCell::OfDate(date);
}

// A moment in local time as the export writes it: a null date when there is none.
struct TLocalMoment {
    QDate Date;
    QTime Time;
    int Offset = 0; // seconds east of UTC
    bool IsValid() const { return Date.isValid(); }
};

// Stored moments in this computer's local time without asking the system for each: a
// conversion of QDateTime to local time looks at the zone file for every moment, a system
// call per row of a million. The zone's offset from UTC is kept for the span between the two
// transitions around the last moment converted, so that runs in the order they took place
// ask again only where the clocks changed.
class TLocalClock {
public:
    TLocalMoment Local(const QString& stored) {
        qint64 utc = 0;
        if (!zone_.isValid() || !UtcSeconds(stored, utc)) {
            const QDateTime moment = QDateTime::fromString(stored, Qt::ISODate).toLocalTime();
            return moment.isValid()
                       ? TLocalMoment{moment.date(), moment.time(), moment.offsetFromUtc()}
                       : TLocalMoment{};
        }
        const int offset = OffsetAt(utc);
        const qint64 local = utc + offset;
        const qint64 days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
        return {QDate::fromJulianDay(UnixEpochDay + days),
                QTime::fromMSecsSinceStartOfDay(int(local - days * 86400) * 1000), offset};
    }

private:
    static constexpr qint64 UnixEpochDay = 2440588; // the Julian day of 1970-01-01

    // "yyyy-mm-ddThh:mm:ss[.fff]" and "Z" or "+hh:mm", as the program stores moments; false
    // for anything else, which goes the long way. A fraction of a second is dropped, as the
    // file writes whole seconds.
    static bool UtcSeconds(const QString& text, qint64& utc) {
        const auto number = [&](int at, int length, int& value) {
            value = 0;
            for (int i = at; i < at + length; ++i) {
                if (i >= text.size() || !text[i].isDigit())
                    return false;
                value = value * 10 + text[i].digitValue();
            }
            return true;
        };
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
            text[13] != ':' || text[16] != ':' || !number(0, 4, year) || !number(5, 2, month) ||
            !number(8, 2, day) || !number(11, 2, hour) || !number(14, 2, minute) ||
            !number(17, 2, second) || hour > 23 || minute > 59 || second > 59)
            return false;
        const QDate date(year, month, day);
        if (!date.isValid())
            return false;
        int at = 19;
        if (text[at] == '.') {
            for (++at; at < text.size() && text[at].isDigit(); ++at) {
            }
        }
        int offset = 0;
        if (at == text.size() - 1 && text[at] == 'Z') {
            offset = 0;
        } else if (at == text.size() - 6 && (text[at] == '+' || text[at] == '-') &&
                   text[at + 3] == ':') {
            int hours = 0, minutes = 0;
            if (!number(at + 1, 2, hours) || !number(at + 4, 2, minutes))
                return false;
            offset = (hours * 3600 + minutes * 60) * (text[at] == '-' ? -1 : 1);
        } else {
            return false;
        }
        utc = (date.toJulianDay() - UnixEpochDay) * 86400 + hour * 3600 + minute * 60 + second -
              offset;
        return true;
    }

    int OffsetAt(qint64 utc) {
        if (utc >= from_ && utc < until_)
            return offset_;
        const QDateTime at = QDateTime::fromSecsSinceEpoch(utc, Qt::UTC);
        offset_ = zone_.offsetFromUtc(at);
        from_ = std::numeric_limits<qint64>::min();
        until_ = std::numeric_limits<qint64>::max();
        if (zone_.hasTransitions()) {
            const QTimeZone::OffsetData before = zone_.previousTransition(at.addSecs(1));
            const QTimeZone::OffsetData after = zone_.nextTransition(at);
            if (before.atUtc.isValid())
                from_ = before.atUtc.toSecsSinceEpoch();
            if (after.atUtc.isValid())
                until_ = after.atUtc.toSecsSinceEpoch();
        }
        return offset_;
    }

    QTimeZone zone_ = QTimeZone::systemTimeZone();
    qint64 from_ = 0, until_ = 0; // the seconds since 1970 (UTC) where offset_ holds
    int offset_ = 0;
};

// The latest run of each respondent.
const char* const LastRuns = "SELECT Employer, max(ID) AS Run FROM Runs GROUP BY Employer";

QString RespondentsSql(const TDriverConnection& connection, bool runs) {
    const QString sql = QStringLiteral("SELECT e.ID, e.FIO, e.Gender, e.Birthday, e.Status, ") +
                        ScoreColumnList(QStringLiteral("e."));
    if (!runs)
        return sql + QStringLiteral(", NULL, NULL FROM Employer e ORDER BY e.ID");
    // A moment of PostgreSQL goes out in the session's time zone: as UTC, it reads the same
    // whatever the server is set to.
    const QString started = connection.Engine() == QLatin1String("postgresql")
                                ? QStringLiteral("to_char(r.Started AT TIME ZONE 'UTC', "
                                                 "'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')")
                                : QStringLiteral("r.Started");
    return sql + QStringLiteral(", %1, CASE WHEN r.ID IS NULL THEN NULL WHEN r.Finished IS NULL "
                                "THEN 0 ELSE 1 END FROM Employer e LEFT JOIN (%2) l ON "
                                "l.Employer = e.ID LEFT JOIN Runs r ON r.ID = l.Run ORDER BY e.ID")
                     .arg(started, QLatin1String(LastRuns));
}

// An answer's respondent and question in one number, so that a row of the answers is two
// values to read, as many as the answer itself holds: a hundred million of them at a million
// respondents.
constexpr qlonglong QuestionsPerRespondent = 128;
static_assert(AnswerCount < QuestionsPerRespondent, "a question number fits below the next key");

// The answers of each respondent's latest run, in the respondents' order. The runs are
// walked in the order of their respondents' index, and each run's answers read by its key
// in question order, so that the engine never sorts the answers of a million runs. Only the
// questionnaire's questions: another number would be taken for the next respondent's.
QString AnswersSql() {
    return QStringLiteral(
               "SELECT CAST(r.Employer AS BIGINT) * %1 + a.Question, a.Choice FROM Runs r "
               "CROSS JOIN Answers a WHERE a.Run = r.ID AND a.Question BETWEEN 1 AND %2 AND "
               "r.ID = (SELECT max(m.ID) FROM Runs m WHERE m.Employer = r.Employer) "
               "ORDER BY r.Employer, r.ID, a.Question")
        .arg(QuestionsPerRespondent)
        .arg(AnswerCount);
}

// The days whose tests an export keeps, both included; a null end is open.
struct TSpan {
    QDate Since, Until;
    bool Open() const { return Since.isNull() && Until.isNull(); }
    bool Holds(const TLocalMoment& started) const {
        if (Open())
            return true;
        const QDate day = started.Date;
        return started.IsValid() && (Since.isNull() || day >= Since) &&
               (Until.isNull() || day <= Until);
    }
};

// The notice of a date filter on a database without the record of runs, and the refusal of a
// workbook for more respondents than a sheet holds, each with what the one who asked can do.
QString NoRunsToFilter(TAskedFrom from) {
    const QString upgrade = from == TAskedFrom::Window
                                ? QStringLiteral("«Данные» → «О базе данных...» → «Обновить»")
                                : QStringLiteral("testing-db upgrade");
    return QStringLiteral("В базе нет записей о начале тестов (таблиц Runs и Answers; их "
                          "добавляет %1): отбор по датам не оставит никого.")
        .arg(upgrade);
}

QString TooManyForASheet(qint64 respondents, TAskedFrom from) {
    const QString parts = from == TAskedFrom::Window
                              ? QStringLiteral("по частям, отметив «только тестирования с … по …»")
                              : QStringLiteral("по частям (--since, --until)");
    return QStringLiteral("В базе %1 испытуемых, а в лист Excel помещается не больше %2. "
                          "Выгрузите их в файл .csv или %3.")
        .arg(respondents)
        .arg(SheetRespondents)
        .arg(parts);
}

std::unique_ptr<TSheetWriter> MakeWriter(const TExportOptions& options, bool xlsx,
                                         const QString& temporary) {
    const QString shown = Shown(QFileInfo(options.File).absoluteFilePath());
    if (xlsx)
        return std::make_unique<TXlsxWriter>(temporary, shown);
    return std::make_unique<TCsvWriter>(temporary, shown, options.Excel);
}

} // namespace

TExportResult ExportRespondents(const TExportOptions& options, TJobProgress& progress) {
    const TSpan span{options.Since, options.Until};
    const bool xlsx = options.File.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
    // Before the database, so that a file in the way costs no connection.
    TPendingFile file(options.File, options.Force);

    const TAliasTarget target = ResolveAlias(options.Alias);
    std::unique_ptr<TDriverConnection> connection = OpenDriverConnection(target);
    TReadSnapshot snapshot(*connection);
    const bool runs = HasRunTables(*connection);
    TExportResult result;
    if (!file.LeftoversRemoved().isEmpty())
        result.Notices << file.LeftoversRemoved();
    if (!runs && !span.Open())
        result.Notices << NoRunsToFilter(options.AskedFrom);
    const qint64 total = CountRows(*connection, QStringLiteral("Employer"));
    if (xlsx && total > SheetRespondents) {
        // The notice goes with the refusal, since there is no result to show it beside.
        QStringList refusal = result.Notices;
        refusal << TooManyForASheet(total, options.AskedFrom);
        throw Exception(refusal.join('\n'));
    }

    const std::vector<TColumn> columns = Columns(options.Answers);
    std::unique_ptr<TSheetWriter> writer = MakeWriter(options, xlsx, file.TemporaryPath());
    writer->Header(columns);

    TRowStream respondents(*connection, RespondentsSql(*connection, runs));
    std::unique_ptr<TRowStream> answers;
    bool answerRow = false;
    if (options.Answers && runs) {
        answers = std::make_unique<TRowStream>(*connection, AnswersSql());
        answerRow = answers->Next();
    }
    {
        // Until the file is complete: closing a large workbook takes a while.
        TJobPhase phase(progress, QStringLiteral("Выгрузка"), total);
        std::vector<TCell> cells(columns.size());
        TLocalClock clock;
        while (respondents.Next()) {
            phase.Step();
            const qlonglong id = respondents.Value(0).toLongLong();
            const QVariant stored = respondents.Value(StartedAt);
            const TLocalMoment started =
                stored.isValid() ? clock.Local(stored.toString()) : TLocalMoment{};
            // The answers come in the respondents' order: those of this one, if any, are next.
            std::fill(cells.begin(), cells.end(), TCell{});
            const qlonglong first = id * QuestionsPerRespondent; // this one's question 0
            for (; answerRow; answerRow = answers->Next()) {
                const qlonglong answer = Whole(answers->Value(0));
                if (answer >= first + QuestionsPerRespondent)
                    break; // a later respondent's
                if (answer > first) // else a run of a respondent no longer there
                    cells[AnswersAt + int(answer - first) - 1] = NumberCell(answers->Value(1));
            }
            if (!span.Holds(started))
                continue;
            cells[0] = TCell::OfNumber(id);
            cells[1] = TextCell(respondents.Value(1));
            cells[2] = SexCell(respondents.Value(2));
            cells[3] = DateCell(respondents.Value(3));
            cells[4] = TextCell(respondents.Value(4));
            for (int i = ScoresAt; i < StartedAt; ++i)
                cells[i] = NumberCell(respondents.Value(i));
            cells[StartedAt] = started.IsValid()
                                   ? TCell::OfMoment(started.Date, started.Time, started.Offset)
                                   : TextCell(stored);
            const QVariant finished = respondents.Value(FinishedAt);
            if (finished.isValid())
                cells[FinishedAt] = TCell::OfText(
                    finished.toLongLong() != 0 ? QStringLiteral("да") : QStringLiteral("нет"));
            writer->Row(cells);
            ++result.Written;
        }
        progress.CheckCancelled();
        writer->Finish();
        progress.CheckCancelled();
        file.Commit();
    }
    result.Path = Shown(file.Path());
    return result;
}
