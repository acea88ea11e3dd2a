#include "report/Report.h"

#include "platform/data/Aliases.h"
#include "platform/data/Exceptions.h"
#include "platform/data/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString FontFamily = QStringLiteral("DejaVu Sans");
const QColor HighColour(0x1f, 0x4e, 0x9a); // dark blue
const QColor LowColour(0xb2, 0x22, 0x22);  // dark red

QFont ReportFont(qreal points, bool bold = false) {
    QFont font(FontFamily);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Stored texts are shown as they are, line by line; control characters would draw as boxes.
QStringList TextLines(const QString& text) {
    QString plain = text;
    // CR LF goes before the lone CR, or such a line end would give an extra empty line.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Tabs are control characters too and become single spaces.
    for (QChar& c : plain)
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return plain.split(QLatin1Char('\n'));
}

// The Russian word for "years" follows the last digit, except that 11 to 14 take "лет"; tens holds
// the last two digits for that test. So 21 gives "21 год", 23 gives "23 года", and 12 and 111 take
// "лет".
QString Years(int age) {
    const int tens = age % 100, ones = age % 10;
    const char* word = tens >= 11 && tens <= 14 ? "лет"
                       : ones == 1              ? "год"
                       : ones >= 2 && ones <= 4 ? "года"
                                                : "лет";
    return QStringLiteral("%1 %2").arg(age).arg(QString::fromUtf8(word));
}

QString DateText(const QDate& date) {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString MomentShown(const QDateTime& moment) {
    return moment.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// A step of 1, 2 or 5 times a power of ten near span / 5.
int TickStep(int span) {
    // A span of 60 gives rough 12 and power 10; 10 is too small, so the step is 20. A span of 37
    // gives rough 7.4 and power 1, and the step is 10. Spans up to 5 are held at rough 1, for a
    // step of 1, as the axis has whole numbers.
    const double rough = std::max(1.0, span / 5.0);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough)
            return std::max(1, static_cast<int>(factor * power));
    // The factor 10 normally ends the loop; this is for a logarithm rounded down just below a
    // power of ten.
    return static_cast<int>(10 * power);
}

} // namespace

QString ReportTitle(const TRespondentReport& report) {
    return QStringLiteral("Результаты тестирования: %1")
        .arg(TextLines(report.FIO).join(QLatin1Char(' ')));
}

// Counts full years, so the year difference drops by one before the birthday: born 15 May 1980, on
// 14 May 2020 the age is 39. Someone born on 29 February turns a year older on 1 March in a common
// year. Both dates must be valid; Add() tests them first.
int AgeOn(const QDate& birthday, const QDate& day) {
    int age = day.year() - birthday.year();
    if (day.month() < birthday.month() ||
        (day.month() == birthday.month() && day.day() < birthday.day()))
        --age;
    return age;
}

// Places text and pictures down the page, starting a new page when the next piece does not
// fit, and draws the foot of every page.
class TReportDocument::TLayout {
public:
    TLayout(TReportDocument& document, const TRespondentReport& report)
        : document_(document), painter_(document.painter_), report_(report) {
        const qreal dpi = painter_.device()->logicalDpiY();
        // Device units in a millimetre: about 23.6 at 600 dpi. Positions and heights here are in
        // device units, while Space() takes millimetres.
        mm_ = dpi / 25.4;
        width_ = painter_.device()->width();
        // The lowest 12 mm are kept for the foot, which StartPage() draws.
        bottom_ = painter_.device()->height() - Mm(12);
        // The device already has its first page once painting has begun, so a new one is asked for
        // only from the second respondent on.
        StartPage(document_.page_ > 0);
    }

    qreal Mm(qreal millimetres) const { return millimetres * mm_; }
    qreal Width() const { return width_; }
    qreal Y() const { return y_; }
    void Space(qreal millimetres) { y_ += Mm(millimetres); }

    // Keeps what follows, height high, on one page when it fits on one.
    void Need(qreal height) {
        // A piece taller than a whole page stays where it is, as a new page would not help; Draw()
        // then breaks it between rows.
        if (y_ + height > bottom_ && height <= bottom_)
            StartPage(true);
    }

    // Lines of wrapped text; a text taller than what is left goes on over the page.
    struct TBlock {
        std::vector<std::unique_ptr<QTextLayout>> Layouts;
        qreal Height = 0;
        qreal Indent = 0;
    };

    // width 0: the rest of the line after the indent.
    TBlock Lay(const QString& text, const QFont& font, qreal indent = 0, qreal width = 0) {
        TBlock block;
        block.Indent = indent;
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        for (const QString& line : TextLines(text)) {
            auto layout = std::make_unique<QTextLayout>(line, font, painter_.device());
            layout->setTextOption(option);
            layout->setCacheEnabled(true);
            layout->beginLayout();
            for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
                row.setLineWidth(width > 0 ? width : width_ - indent);
                row.setPosition(QPointF(0, 0));
                block.Height += row.height();
            }
            layout->endLayout();
            if (layout->lineCount() == 0)
                block.Height += QFontMetricsF(font, painter_.device()).height();
            block.Layouts.push_back(std::move(layout));
        }
        return block;
    }

    // Goes on over the page where the block does not fit.
    void Draw(const TBlock& block) { y_ = DrawLines(block, block.Indent, y_, true); }

    void Text(const QString& text, const QFont& font, qreal indent = 0) { Draw(Lay(text, font, indent)); }

    // A block drawn from the current line at x, all on this page; the line stays where it is.
    void DrawAt(const TBlock& block, qreal x) { DrawLines(block, x, y_, false); }

    bool Fits(qreal height) const { return y_ + height <= bottom_; }
    void NewPage() { StartPage(true); }
    void Down(qreal pixels) { y_ += pixels; }

    // "Label: value" with the values in one column.
    void Field(const QString& label, const QString& value) {
        const QFont labelFont = ReportFont(10, true);
        const QFont valueFont = ReportFont(10);
        const qreal column = Mm(62);
        // Laid out before the label is drawn, since its height decides whether the field moves to
        // a new page. An empty value still takes one line, so the next label does not land on this
        // one.
        TBlock values = Lay(value, valueFont, column);
        Need(values.Height);
        // Set after Need(), because a page started there leaves the foot's font in the painter.
        painter_.setFont(labelFont);
        painter_.setPen(Qt::black);
        const QFontMetricsF metrics(labelFont, painter_.device());
        // drawText() at a point takes the baseline, hence the ascent. The label does not move y_;
        // drawing the values does.
        painter_.drawText(QPointF(0, y_ + metrics.ascent()), label);
        Draw(values);
    }

private:
    // Draws the block's lines from y down at x; returns the y under them.
    qreal DrawLines(const TBlock& block, qreal x, qreal y, bool overPages) {
        for (const auto& layout : block.Layouts) {
            if (layout->lineCount() == 0) {
                y += QFontMetricsF(layout->font(), painter_.device()).height();
                continue;
            }
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine row = layout->lineAt(i);
                if (overPages && y + row.height() > bottom_) {
                    StartPage(true);
                    y = y_;
                }
                row.draw(&painter_, QPointF(x, y));
                y += row.height();
            }
        }
        return y;
    }

    // Draws the foot at once, when the page begins, so nothing needs doing when a page is left. It
    // changes the painter's font and pen, which callers must set again afterwards.
    void StartPage(bool fresh) {
        if (fresh && !document_.device_.newPage())
            throw Exception(QStringLiteral("Не удалось начать новую страницу отчёта."));
        ++document_.page_;
        y_ = 0;
        const QFont font = ReportFont(8);
        painter_.setFont(font);
        painter_.setPen(Qt::black);
        const QFontMetricsF metrics(font, painter_.device());
        // The baseline sits one descent above the lower edge, so that tails of letters are not cut
        // off.
        const qreal base = painter_.device()->height() - metrics.descent();
        painter_.drawLine(QPointF(0, base - metrics.height() - Mm(1)),
                          QPointF(width_, base - metrics.height() - Mm(1)));
        // Line breaks in the name become spaces, as the foot has a single line.
        const QString left = QStringLiteral("Программа тестирования · %1")
                                 .arg(TextLines(report_.FIO).join(QLatin1Char(' ')));
        // The left part gets 70% of the width and is shortened with an ellipsis, so a long name
        // does not run into the date and page number.
        painter_.drawText(QRectF(0, base - metrics.ascent(), width_ * 0.7, metrics.height()),
                          Qt::AlignLeft | Qt::TextSingleLine,
                          metrics.elidedText(left, Qt::ElideRight, width_ * 0.7));
        const QString right = QStringLiteral("напечатано %1 · страница %2")
                                  .arg(DateText(document_.printed_))
                                  .arg(document_.page_);
        painter_.drawText(QPointF(width_ - metrics.horizontalAdvance(right), base), right);
    }

    TReportDocument& document_;
    QPainter& painter_;
    const TRespondentReport& report_;
    qreal mm_ = 1;
    qreal width_ = 0;
    qreal bottom_ = 0;
    qreal y_ = 0;
};

namespace {

// The point of a scale on this test's profile: a filled square at or above its threshold, a
// ring below it, so that the two read apart in black and white as well.
void DrawMark(QPainter& painter, const QPointF& centre, qreal size, bool high) {
    const QRectF box(centre.x() - size / 2, centre.y() - size / 2, size, size);
    if (high) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(HighColour);
        painter.drawRect(box);
    } else {
        // The pen is centred on the outline, so the ring is drawn in by half the pen's width to be
        // as large as the square: at size 8 the pen is 2 wide and the inset 1.
        painter.setPen(QPen(LowColour, size / 4));
        // Filled white, so that the profile line does not show through the ring.
        painter.setBrush(Qt::white);
        painter.drawEllipse(box.adjusted(size / 8, size / 8, -size / 8, -size / 8));
    }
    painter.setBrush(Qt::NoBrush);
}

// The profiles of the same person's earlier tests, lighter, each with a mark of its own: the
// latest of them a triangle, then a diamond, a pentagon, a hexagon (earlier test n has n + 3
// corners), filled at or above the threshold and hollow below it.
const QColor EarlierColours[EarlierTestsShown] = {
    QColor(0x4f, 0x9a, 0xd8), QColor(0x5f, 0xa8, 0x55), QColor(0xd8, 0x90, 0x3c),
    QColor(0xa0, 0x78, 0xc0)};

void DrawEarlierMark(QPainter& painter, const QPointF& centre, qreal size, int corners,
                     const QColor& colour, bool high) {
    QPolygonF shape;
    for (int i = 0; i < corners; ++i) {
        const double angle = -M_PI / 2 + 2 * M_PI * i / corners;
        shape << centre + QPointF(std::cos(angle), std::sin(angle)) * size * 0.6;
    }
    painter.setPen(QPen(colour, size / 6));
    painter.setBrush(high ? QBrush(colour) : QBrush(Qt::white));
    painter.drawPolygon(shape);
    painter.setBrush(Qt::NoBrush);
}

void DrawThreshold(QPainter& painter, const QPointF& from, const QPointF& to, qreal width) {
    painter.setPen(QPen(Qt::black, width, Qt::DashLine, Qt::FlatCap));
    painter.drawLine(from, to);
}

} // namespace

QString ReportSettingsFile() {
    return ConfigFolder() + QStringLiteral("/report.ini");
}

TReportSettings ReadReportSettings() {
    TReportSettings settings;
    const QString file = ReportSettingsFile();
    if (!QFileInfo::exists(file))
        return settings;
    for (const TIniSection& section : ReadIniFile(file, QStringLiteral("настроек отчёта"))) {
        if (section.Name.compare(QLatin1String("Report"), Qt::CaseInsensitive) != 0)
            continue;
        settings.Organisation = section.Value("organisation");
        settings.Psychologist = section.Value("psychologist");
    }
    return settings;
}

TReportDocument::TReportDocument(QPagedPaintDevice& device, const QDate& printed)
    : device_(device), printed_(printed), settings_(ReadReportSettings()) {
    device_.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(20, 15, 15, 12), QPageLayout::Millimeter));
    if (!painter_.begin(&device_))
        throw Exception(QStringLiteral("Не удалось начать печать: принтер или файл недоступен."));
    painter_.setRenderHint(QPainter::Antialiasing);
}

// Ends painting when an exception kept Finish() from being reached. The result is dropped here
// because a destructor must not throw.
TReportDocument::~TReportDocument() {
    if (painter_.isActive())
        painter_.end();
}

void TReportDocument::Add(const TRespondentReport& report) {
    TLayout page(*this, report);
    if (!settings_.Organisation.isEmpty())
        page.Text(settings_.Organisation, ReportFont(11, true));
    page.Text(QStringLiteral("Программа тестирования"), ReportFont(16, true));
    page.Text(QStringLiteral("Результаты тестирования"), ReportFont(13));
    page.Space(5);

    if (!report.Fault.isEmpty()) {
        page.Field(QStringLiteral("Фамилия И.О.:"), report.FIO);
        page.Space(6);
        page.Text(report.Fault, ReportFont(11, true));
        return;
    }
    page.Field(QStringLiteral("Фамилия И.О.:"), report.FIO);
    page.Field(QStringLiteral("Пол:"), report.Woman ? QStringLiteral("женский")
                                                    : QStringLiteral("мужской"));
    page.Field(QStringLiteral("Дата рождения:"), report.Birthday.isValid()
                                                     ? DateText(report.Birthday)
                                                     : QStringLiteral("не записана"));
    const QDate testDay = report.Run ? report.Run->Started.toLocalTime().date() : QDate();
    page.Field(QStringLiteral("Возраст в день теста:"),
               report.Birthday.isValid() && testDay.isValid()
                   ? Years(AgeOn(report.Birthday, testDay))
                   : QStringLiteral("не известен"));
    page.Field(QStringLiteral("Должность:"), report.Status);
    page.Field(QStringLiteral("Дата и время теста:"),
               report.Run ? MomentShown(report.Run->Started) : QStringLiteral("дата не записана"));
    page.Field(QStringLiteral("Тестирование:"),
               !report.Run             ? QStringLiteral("сведений о завершении нет")
               : report.Run->Finished ? QStringLiteral("завершено %1").arg(MomentShown(*report.Run->Finished))
                                      : QStringLiteral("не завершено"));
    if (!settings_.Psychologist.isEmpty())
        page.Field(QStringLiteral("Психолог:"), settings_.Psychologist);
    page.Space(6);

    if (report.Unfinished()) {
        page.Text(QStringLiteral("Тестирование не было завершено: ответы даны не на все вопросы. "
                                 "Профиль и толкование по незавершённому тестированию не "
                                 "составляются."),
                  ReportFont(11, true));
        DrawSignature(page);
        return;
    }

    // The profile chart.
    const auto chartHeading = page.Lay(QStringLiteral("Профиль"), ReportFont(12, true));
    const qreal chartHeight = ChartHeight(page, report);
    page.Need(chartHeading.Height + page.Mm(2) + chartHeight);
    page.Draw(chartHeading);
    page.Space(2);
    DrawChart(page, report);
    page.Space(4);

    // The scores.
    const QFont head = ReportFont(10, true);
    const QFont cell = ReportFont(10);
    const QFontMetricsF metrics(cell, painter_.device());
    const qreal nameColumn = page.Mm(12);
    const qreal nameWidth = page.Mm(84);
    using TCells = std::vector<std::pair<qreal, QString>>;
    const auto row = [&](const TCells& texts, const QFont& font) {
        page.Need(metrics.height());
        painter_.setFont(font);
        painter_.setPen(Qt::black);
        for (const auto& [x, text] : texts)
            painter_.drawText(QPointF(x, page.Y() + metrics.ascent()), text);
        page.Space(metrics.height() / page.Mm(1) * 1.15);
    };
    // A row of a table that goes on to a new page has the table's header above it there.
    const auto tableRow = [&](const TCells& header, const QFont& headerFont, const TCells& texts,
                              const QFont& font) {
        if (!page.Fits(metrics.height())) {
            page.NewPage();
            row(header, headerFont);
        }
        row(texts, font);
    };
    // The name beside the code, where the description gives one.
    const auto name = [&](int k, qreal width, const QFont& font) {
        const QString& shown = report.ScaleNames[k];
        return shown == QLatin1String(ScaleTitles[k])
                   ? QString()
                   : QFontMetricsF(font, painter_.device()).elidedText(shown, Qt::ElideRight, width);
    };
    page.Need(metrics.height() * 4);
    page.Text(QStringLiteral("Баллы по шкалам"), ReportFont(12, true));
    page.Space(1);
    const qreal score = page.Mm(100), threshold = page.Mm(118), level = page.Mm(136);
    const TCells scoresHeader = {{0, QStringLiteral("Шкала")},
                                 {score, QStringLiteral("Балл")},
                                 {threshold, QStringLiteral("Порог")},
                                 {level, QStringLiteral("Уровень")}};
    row(scoresHeader, head);
    for (int k = 0; k < ScaleCount; ++k) {
        const bool high = report.Scores[k] >= FactorThresholds[k];
        tableRow(scoresHeader, head,
                 {{0, QString::fromLatin1(ScaleTitles[k])},
                  {nameColumn, name(k, nameWidth, cell)},
                  {score, QString::number(report.Scores[k])},
                  {threshold, QString::number(FactorThresholds[k])},
                  {level, high ? QStringLiteral("не ниже порога") : QStringLiteral("ниже порога")}},
                 cell);
    }
    tableRow(scoresHeader, head, {{0, QStringLiteral("Сумма")}, {score, QString::number(report.Total)}},
             head);
    page.Space(6);

    // The same person's scores by the day of each test, the earliest first.
    if (!report.Earlier.empty()) {
        const int tests = int(report.Earlier.size()) + 1;
        const auto scoresOf = [&](int i) {
            return i == tests - 1 ? report.Scores : report.Earlier[tests - 2 - i].Scores;
        };
        const auto dayOf = [&](int i) {
            return i == tests - 1 ? testDay : report.Earlier[tests - 2 - i].Day;
        };
        const auto totalOf = [&](int i) {
            return i == tests - 1 ? report.Total : report.Earlier[tests - 2 - i].Total;
        };
        // The days' columns stand at the right, so that the names have the room they leave; the
        // table in a size smaller than the others', for five days and the names beside them.
        const QFont dayFont = ReportFont(9, true);
        const QFont byDay = ReportFont(9);
        const qreal dayWidth =
            QFontMetricsF(dayFont, painter_.device()).horizontalAdvance(QStringLiteral("00.00.0000"));
        const qreal dateStep = dayWidth + page.Mm(3);
        const qreal firstDate =
            std::max(page.Mm(58), page.Width() - dateStep * (tests - 1) - dayWidth);
        page.Need(metrics.height() * 4);
        page.Text(QStringLiteral("Баллы по датам тестирования"), ReportFont(12, true));
        page.Space(1);
        TCells header = {{0, QStringLiteral("Шкала")}};
        for (int i = 0; i < tests; ++i)
            header.emplace_back(firstDate + dateStep * i, DateText(dayOf(i)));
        row(header, dayFont);
        for (int k = 0; k < ScaleCount; ++k) {
            TCells cells = {{0, QString::fromLatin1(ScaleTitles[k])},
                            {nameColumn, name(k, firstDate - nameColumn - page.Mm(3), byDay)}};
            for (int i = 0; i < tests; ++i)
                cells.emplace_back(firstDate + dateStep * i, QString::number(scoresOf(i)[k]));
            tableRow(header, dayFont, cells, byDay);
        }
        TCells totals = {{0, QStringLiteral("Сумма")}};
        for (int i = 0; i < tests; ++i)
            totals.emplace_back(firstDate + dateStep * i, QString::number(totalOf(i)));
        tableRow(header, dayFont, totals, dayFont);
        page.Space(6);
    }

    // The interpretation, each scale's paragraph under its title.
    const auto heading = page.Lay(QStringLiteral("Толкование"), ReportFont(12, true));
    bool first = true;
    for (const TScaleText& scale : report.Interpretation) {
        const auto title = page.Lay(QString::fromLatin1(ScaleTitles[scale.Index]), head);
        const auto description = page.Lay(scale.Description, cell, page.Mm(5));
        const auto conclusion = page.Lay(scale.Conclusion, cell, page.Mm(5));
        // A scale's paragraph stays under its title, and the heading with the first one.
        const qreal height = title.Height + description.Height + conclusion.Height;
        if (first) {
            page.Need(heading.Height + page.Mm(2) + height);
            page.Draw(heading);
            page.Space(2);
            first = false;
        }
        page.Need(height);
        page.Draw(title);
        page.Draw(description);
        page.Draw(conclusion);
        page.Space(2);
    }

    if (!report.Protocol.empty()) {
        page.Space(4);
        DrawProtocol(page, report);
    }
    DrawSignature(page);
}

// A line for the psychologist's signature and its transcript, at the end of a respondent's
// report.
void TReportDocument::DrawSignature(TLayout& page) {
    const auto line =
        page.Lay(QStringLiteral("Психолог: ____________ / ____________ /"), ReportFont(10));
    page.Space(10);
    page.Need(line.Height);
    page.Draw(line);
}

// The answers question by question, a table whose header comes again on every page it goes
// on to; above it the warnings that make the profile doubtful, each saying its rule.
void TReportDocument::DrawProtocol(TLayout& page, const TRespondentReport& report) {
    const QFont head = ReportFont(9, true);
    const QFont cell = ReportFont(9);
    const bool timed = report.ProtocolTimed();
    const qreal gap = page.Mm(2);
    const qreal numberWidth = page.Mm(9);
    const qreal secondsWidth = timed ? page.Mm(16) : 0;
    const qreal answerWidth = page.Mm(48);
    const qreal questionWidth = page.Width() - numberWidth - answerWidth - secondsWidth - 3 * gap;
    const qreal x[] = {0, numberWidth + gap, numberWidth + questionWidth + 2 * gap,
                       numberWidth + questionWidth + answerWidth + 3 * gap};
    const qreal widths[] = {numberWidth, questionWidth, answerWidth, secondsWidth};
    const int columns = timed ? 4 : 3;

    struct TRow {
        std::vector<TLayout::TBlock> Cells;
        qreal Height = 0;
    };
    const auto lay = [&](const QStringList& texts, const QFont& font) {
        TRow row;
        for (int i = 0; i < columns; ++i) {
            row.Cells.push_back(page.Lay(texts[i], font, 0, widths[i]));
            row.Height = std::max(row.Height, row.Cells.back().Height);
        }
        row.Height += page.Mm(1);
        return row;
    };
    const auto draw = [&](const TRow& row) {
        for (int i = 0; i < columns; ++i)
            page.DrawAt(row.Cells[i], x[i]);
        page.Down(row.Height);
    };
    const QLocale russian(QLocale::Russian);
    std::vector<TRow> rows;
    for (const TProtocolLine& line : report.Protocol)
        rows.push_back(
            lay({QString::number(line.Question), line.Label, line.Answer,
                 line.Seconds ? russian.toString(*line.Seconds, 'f', 1) : QStringLiteral("—")},
                cell));
    const TRow header = lay({QStringLiteral("№"), QStringLiteral("Вопрос"), QStringLiteral("Ответ"),
                             QStringLiteral("Время, с")},
                            head);

    QStringList warnings;
    if (report.AnsweredTooFast())
        warnings << QStringLiteral("Ответы даны очень быстро: в среднем меньше 2 с на вопрос.");
    if (report.SameChoiceInARow())
        warnings << QStringLiteral("Один и тот же вариант ответа выбран 30 раз подряд или больше.");
    const auto heading = page.Lay(QStringLiteral("Протокол ответов"), ReportFont(12, true));
    const auto warned = page.Lay(warnings.join(QLatin1Char('\n')), ReportFont(10, true));
    // The heading and its warnings stay with the header and the first answer.
    page.Need(heading.Height + page.Mm(1) + (warnings.isEmpty() ? 0 : warned.Height + page.Mm(1)) +
              header.Height + rows.front().Height);
    page.Draw(heading);
    page.Space(1);
    if (!warnings.isEmpty()) {
        page.Draw(warned);
        page.Space(1);
    }
    draw(header);
    for (const TRow& row : rows) {
        if (!page.Fits(row.Height)) {
            page.NewPage();
            draw(header);
        }
        draw(row);
    }
}

namespace {

// The chart's parts, in millimetres: the plot, the scales' codes and names turned along the
// columns under it (at most), and a line of the legend (two with earlier tests).
const qreal PlotMm = 62, NamesMm = 40, LegendLineMm = 6;

QFont ChartFont() {
    return ReportFont(8);
}

// A column's label under the chart: the code, and the name beside it where there is one.
QString ColumnLabel(const TRespondentReport& report, int k) {
    const QString code = QString::fromLatin1(ScaleTitles[k]);
    const QString& name = report.ScaleNames[k];
    return name.isEmpty() || name == code ? code : code + QStringLiteral(" ") + name;
}

// A column's label in lines of at most width: one where it fits, else two, the second with the
// words the first cannot hold, cut short only when they do not fit there either.
QStringList LabelLines(const QFontMetricsF& metrics, const QString& label, qreal width) {
    if (metrics.horizontalAdvance(label) <= width)
        return {label};
    const QStringList words = label.split(QLatin1Char(' '));
    QString first = words.front();
    qsizetype next = 1;
    while (next < words.size() &&
           metrics.horizontalAdvance(first + QLatin1Char(' ') + words[next]) <= width)
        first += QLatin1Char(' ') + words[next++];
    const QString rest = words.mid(next).join(QLatin1Char(' '));
    QStringList lines = {metrics.elidedText(first, Qt::ElideRight, width)};
    if (!rest.isEmpty())
        lines << metrics.elidedText(rest, Qt::ElideRight, width);
    return lines;
}

} // namespace

// The labels take the room the longest of their lines needs, up to NamesMm.
qreal TReportDocument::NamesHeight(TLayout& page, const TRespondentReport& report) const {
    const QFontMetricsF metrics(ChartFont(), painter_.device());
    qreal longest = 0;
    for (int k = 0; k < ScaleCount; ++k)
        for (const QString& line : LabelLines(metrics, ColumnLabel(report, k), page.Mm(NamesMm - 3)))
            longest = std::max(longest, metrics.horizontalAdvance(line));
    return longest + page.Mm(3);
}

qreal TReportDocument::ChartHeight(TLayout& page, const TRespondentReport& report) const {
    return page.Mm(PlotMm + LegendLineMm * (report.Earlier.empty() ? 1 : 2)) +
           NamesHeight(page, report);
}

void TReportDocument::DrawChart(TLayout& page, const TRespondentReport& report) {
    QPainter& p = painter_;
    const qreal top = page.Y();
    const QFont font = ChartFont();
    const QFontMetricsF metrics(font, p.device());
    const qreal axisWidth = page.Mm(12);
    const qreal plotTop = top + metrics.height() / 2;
    const qreal plotBottom = top + page.Mm(PlotMm);
    const qreal namesHeight = NamesHeight(page, report);
    const qreal plotLeft = axisWidth;
    const qreal column = (page.Width() - axisWidth) / ScaleCount;

    // The profiles drawn, the earliest first, so that this test's lies on top.
    const int earlier = int(report.Earlier.size());
    std::vector<const std::array<int, ScaleCount>*> profiles;
    for (int i = earlier - 1; i >= 0; --i)
        profiles.push_back(&report.Earlier[i].Scores);
    profiles.push_back(&report.Scores);

    int low = 0, high = 1;
    for (const auto* scores : profiles)
        for (int k = 0; k < ScaleCount; ++k) {
            low = std::min({low, (*scores)[k], FactorThresholds[k]});
            high = std::max({high, (*scores)[k], FactorThresholds[k]});
        }
    const int step = TickStep(high - low);
    low = static_cast<int>(std::floor(double(low) / step)) * step;
    high = static_cast<int>(std::ceil(double(high) / step)) * step;
    if (high == low)
        high = low + step;
    const auto yOf = [&](int value) {
        return plotBottom - (plotBottom - plotTop) * (value - low) / double(high - low);
    };
    const auto xOf = [&](int k) { return plotLeft + column * (k + 0.5); };

    p.setFont(font);
    const qreal thin = page.Mm(0.2);
    for (int value = low; value <= high; value += step) {
        const qreal y = yOf(value);
        p.setPen(QPen(QColor(0xcc, 0xcc, 0xcc), thin));
        p.drawLine(QPointF(plotLeft, y), QPointF(page.Width(), y));
        p.setPen(Qt::black);
        const QString label = QString::number(value);
        p.drawText(QPointF(plotLeft - page.Mm(1.5) - metrics.horizontalAdvance(label),
                           y + metrics.ascent() / 2 - metrics.descent() / 2),
                   label);
    }
    p.setPen(QPen(Qt::black, thin * 2));
    p.drawLine(QPointF(plotLeft, plotTop), QPointF(plotLeft, plotBottom));
    p.drawLine(QPointF(plotLeft, plotBottom), QPointF(page.Width(), plotBottom));

    for (int k = 0; k < ScaleCount; ++k) {
        const qreal threshold = yOf(FactorThresholds[k]);
        DrawThreshold(p, QPointF(xOf(k) - column * 0.4, threshold),
                      QPointF(xOf(k) + column * 0.4, threshold), thin * 3);
    }
    const qreal mark = page.Mm(2.6);
    for (size_t i = 0; i < profiles.size(); ++i) {
        const auto& scores = *profiles[i];
        const bool current = i + 1 == profiles.size();
        // Earlier test n (0 the latest of them) is the (n + 1)-th before this one.
        const int n = earlier - 1 - int(i);
        QPolygonF profile;
        for (int k = 0; k < ScaleCount; ++k)
            profile << QPointF(xOf(k), yOf(scores[k]));
        p.setPen(current ? QPen(QColor(0x80, 0x80, 0x80), thin * 2)
                         : QPen(EarlierColours[n].lighter(130), thin * 1.5));
        p.drawPolyline(profile);
        for (int k = 0; k < ScaleCount; ++k) {
            const bool atOrAbove = scores[k] >= FactorThresholds[k];
            if (current)
                DrawMark(p, profile[k], mark, atOrAbove);
            else
                DrawEarlierMark(p, profile[k], mark, n + 3, EarlierColours[n], atOrAbove);
        }
    }

    // Each column's code and name, turned to read upwards and ending under the axis; a name
    // too long for one line takes two, side by side in its column.
    p.setPen(Qt::black);
    for (int k = 0; k < ScaleCount; ++k) {
        const QStringList lines = LabelLines(metrics, ColumnLabel(report, k), page.Mm(NamesMm - 3));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const qreal shift = (i - (lines.size() - 1) / 2.0) * metrics.lineSpacing();
            p.save();
            p.translate(xOf(k) + (metrics.ascent() - metrics.descent()) / 2 + shift,
                        plotBottom + page.Mm(1.5));
            p.rotate(-90);
            p.drawText(QPointF(-metrics.horizontalAdvance(lines[i]), 0), lines[i]);
            p.restore();
        }
    }

    // The legend: the marks of this test and the threshold; with earlier tests, each test's
    // mark and day.
    qreal x = plotLeft;
    qreal y = plotBottom + namesHeight + page.Mm(LegendLineMm / 2);
    const auto legend = [&](const QString& text) {
        p.setPen(Qt::black);
        p.drawText(QPointF(x + page.Mm(4), y + metrics.ascent() / 2 - metrics.descent() / 2), text);
        x += page.Mm(8) + metrics.horizontalAdvance(text);
    };
    DrawMark(p, QPointF(x + mark / 2, y), mark, true);
    legend(QStringLiteral("не ниже порога"));
    DrawMark(p, QPointF(x + mark / 2, y), mark, false);
    legend(QStringLiteral("ниже порога"));
    DrawThreshold(p, QPointF(x - page.Mm(1), y), QPointF(x + page.Mm(3), y), thin * 3);
    legend(QStringLiteral("порог шкалы"));
    if (earlier > 0) {
        x = plotLeft;
        y += page.Mm(LegendLineMm);
        const QDate today = report.Run->Started.toLocalTime().date();
        DrawMark(p, QPointF(x + mark / 2, y), mark, true);
        legend(QStringLiteral("%1 (этот тест)").arg(DateText(today)));
        for (int n = 0; n < earlier; ++n) {
            DrawEarlierMark(p, QPointF(x + mark / 2, y), mark, n + 3, EarlierColours[n], true);
            legend(DateText(report.Earlier[n].Day));
        }
    }
    page.Space(ChartHeight(page, report) / page.Mm(1));
}

// Called once, after the last Add(): end() also fails on a painter that is no longer active.
void TReportDocument::Finish() {
    if (!painter_.end())
        throw Exception(QStringLiteral("Печать не удалась: принтер или файл не принял отчёт."));
}

void WriteReportPdf(QIODevice& device, const std::function<bool(TRespondentReport&)>& next,
                    const QDate& printed) {
    // The title names the respondent, and says so when others follow: the first two reports
    // are read before the document starts.
    TRespondentReport first, report;
    if (!next(first))
        throw Exception(QStringLiteral("Нет ни одного испытуемого, отчёт не записан."));
    const bool more = next(report);
    QPdfWriter writer(&device);
    writer.setCreator(QStringLiteral("Программа тестирования"));
    writer.setTitle(ReportTitle(first) + (more ? QStringLiteral(" и другие") : QString()));
    writer.setResolution(600);
    TReportDocument document(writer, printed);
    document.Add(first);
    for (bool another = more; another; another = next(report))
        document.Add(report);
    document.Finish();
}

void WriteReportPdf(const QString& path, const std::function<bool(TRespondentReport&)>& next,
                    const QDate& printed) {
    // QSaveFile writes to a temporary file that takes the place of path only at commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Не удалось создать файл %1: %2.")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    // The respondents' details are personal data: the file is its owner's alone, also where
    // it replaces one that others could read.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Exception(QStringLiteral("Не удалось закрыть доступ к файлу %1: %2.")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    // An exception from here skips commit(), so a report already at path stays as it was.
    WriteReportPdf(file, next, printed);
    if (!file.commit())
        throw Exception(QStringLiteral("Не удалось записать файл %1: %2.")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
}
