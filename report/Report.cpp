#include "report/Report.h"

#include "platform/data/Exceptions.h"

#include <QDir>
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
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (QChar& c : plain)
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return plain.split(QLatin1Char('\n'));
}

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
    const double rough = std::max(1.0, span / 5.0);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough)
            return std::max(1, static_cast<int>(factor * power));
    return static_cast<int>(10 * power);
}

} // namespace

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
        mm_ = dpi / 25.4;
        width_ = painter_.device()->width();
        bottom_ = painter_.device()->height() - Mm(12);
        StartPage(document_.page_ > 0);
    }

    qreal Mm(qreal millimetres) const { return millimetres * mm_; }
    qreal Width() const { return width_; }
    qreal Y() const { return y_; }
    void Space(qreal millimetres) { y_ += Mm(millimetres); }

    // Keeps what follows, height high, on one page when it fits on one.
    void Need(qreal height) {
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
        TBlock values = Lay(value, valueFont, column);
        Need(values.Height);
        painter_.setFont(labelFont);
        painter_.setPen(Qt::black);
        const QFontMetricsF metrics(labelFont, painter_.device());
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

    void StartPage(bool fresh) {
        if (fresh && !document_.device_.newPage())
            throw Exception(QStringLiteral("Не удалось начать новую страницу отчёта."));
        ++document_.page_;
        y_ = 0;
        const QFont font = ReportFont(8);
        painter_.setFont(font);
        painter_.setPen(Qt::black);
        const QFontMetricsF metrics(font, painter_.device());
        const qreal base = painter_.device()->height() - metrics.descent();
        painter_.drawLine(QPointF(0, base - metrics.height() - Mm(1)),
                          QPointF(width_, base - metrics.height() - Mm(1)));
        const QString left = QStringLiteral("Программа тестирования · %1")
                                 .arg(TextLines(report_.FIO).join(QLatin1Char(' ')));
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

// The point of a scale: a filled square at or above its threshold, a ring below it, so that
// the two read apart in black and white as well.
void DrawMark(QPainter& painter, const QPointF& centre, qreal size, bool high) {
    const QRectF box(centre.x() - size / 2, centre.y() - size / 2, size, size);
    if (high) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(HighColour);
        painter.drawRect(box);
    } else {
        painter.setPen(QPen(LowColour, size / 4));
        painter.setBrush(Qt::white);
        painter.drawEllipse(box.adjusted(size / 8, size / 8, -size / 8, -size / 8));
    }
    painter.setBrush(Qt::NoBrush);
}

void DrawThreshold(QPainter& painter, const QPointF& from, const QPointF& to, qreal width) {
    painter.setPen(QPen(Qt::black, width, Qt::DashLine, Qt::FlatCap));
    painter.drawLine(from, to);
}

} // namespace

TReportDocument::TReportDocument(QPagedPaintDevice& device, const QDate& printed)
    : device_(device), printed_(printed) {
    device_.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(20, 15, 15, 12), QPageLayout::Millimeter));
    if (!painter_.begin(&device_))
        throw Exception(QStringLiteral("Не удалось начать печать: принтер или файл недоступен."));
    painter_.setRenderHint(QPainter::Antialiasing);
}

TReportDocument::~TReportDocument() {
    if (painter_.isActive())
        painter_.end();
}

void TReportDocument::Add(const TRespondentReport& report) {
    TLayout page(*this, report);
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
    page.Space(6);

    if (report.Unfinished()) {
        page.Text(QStringLiteral("Тестирование не было завершено: ответы даны не на все вопросы. "
                                 "Профиль и толкование по незавершённому тестированию не "
                                 "составляются."),
                  ReportFont(11, true));
        return;
    }

    // The profile chart.
    page.Text(QStringLiteral("Профиль"), ReportFont(12, true));
    page.Space(2);
    const qreal chartHeight = page.Mm(70);
    const qreal legendHeight = page.Mm(8);
    page.Need(chartHeight + legendHeight);
    DrawChart(page, report, chartHeight);
    page.Space(4);

    // The scores.
    const QFont head = ReportFont(10, true);
    const QFont cell = ReportFont(10);
    const qreal columns[] = {0, page.Mm(25), page.Mm(45), page.Mm(65)};
    const QFontMetricsF metrics(cell, painter_.device());
    const auto row = [&](const QStringList& texts, const QFont& font) {
        page.Need(metrics.height());
        painter_.setFont(font);
        painter_.setPen(Qt::black);
        for (int i = 0; i < texts.size(); ++i)
            painter_.drawText(QPointF(columns[i], page.Y() + metrics.ascent()), texts[i]);
        page.Space(metrics.height() / page.Mm(1) * 1.15);
    };
    page.Need(metrics.height() * 4);
    page.Text(QStringLiteral("Баллы по шкалам"), ReportFont(12, true));
    page.Space(1);
    row({QStringLiteral("Шкала"), QStringLiteral("Балл"), QStringLiteral("Порог"),
         QStringLiteral("Уровень")},
        head);
    for (int k = 0; k < ScaleCount; ++k) {
        const bool high = report.Scores[k] >= FactorThresholds[k];
        row({QString::fromLatin1(ScaleTitles[k]), QString::number(report.Scores[k]),
             QString::number(FactorThresholds[k]),
             high ? QStringLiteral("не ниже порога") : QStringLiteral("ниже порога")},
            cell);
    }
    row({QStringLiteral("Сумма"), QString::number(report.Total)}, head);
    page.Space(6);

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
        rows.push_back(lay({QString::number(line.Question), line.Label, line.Answer,
                            line.Seconds ? russian.toString(*line.Seconds, 'f', 1)
                                         : QStringLiteral("—")},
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

void TReportDocument::DrawChart(TLayout& page, const TRespondentReport& report, qreal height) {
    QPainter& p = painter_;
    const qreal top = page.Y();
    const QFont font = ReportFont(8);
    const QFontMetricsF metrics(font, p.device());
    const qreal axisWidth = page.Mm(12);
    const qreal plotTop = top + metrics.height() / 2;
    const qreal plotBottom = top + height - metrics.height() * 1.6;
    const qreal plotLeft = axisWidth;
    const qreal column = (page.Width() - axisWidth) / ScaleCount;

    int low = 0, high = 1;
    for (int k = 0; k < ScaleCount; ++k) {
        low = std::min({low, report.Scores[k], FactorThresholds[k]});
        high = std::max({high, report.Scores[k], FactorThresholds[k]});
    }
    const int step = TickStep(high - low);
    low = static_cast<int>(std::floor(double(low) / step)) * step;
    high = static_cast<int>(std::ceil(double(high) / step)) * step;
    if (high == low)
        high = low + step;
    const auto yOf = [&](int value) {
        return plotBottom - (plotBottom - plotTop) * (value - low) / double(high - low);
    };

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

    QPolygonF profile;
    for (int k = 0; k < ScaleCount; ++k)
        profile << QPointF(plotLeft + column * (k + 0.5), yOf(report.Scores[k]));
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), thin * 2));
    p.drawPolyline(profile);
    const qreal mark = page.Mm(2.6);
    for (int k = 0; k < ScaleCount; ++k) {
        const qreal x = plotLeft + column * (k + 0.5);
        const qreal threshold = yOf(FactorThresholds[k]);
        DrawThreshold(p, QPointF(x - column * 0.4, threshold), QPointF(x + column * 0.4, threshold),
                      thin * 3);
        DrawMark(p, profile[k], mark, report.Scores[k] >= FactorThresholds[k]);
        p.setPen(Qt::black);
        const QString title = QString::fromLatin1(ScaleTitles[k]);
        p.drawText(QPointF(x - metrics.horizontalAdvance(title) / 2,
                           plotBottom + metrics.height() * 1.1),
                   title);
    }

    // The legend.
    qreal x = plotLeft;
    const qreal y = top + height + page.Mm(2);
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
    page.Space((height + page.Mm(5)) / page.Mm(1));
}

void TReportDocument::Finish() {
    if (!painter_.end())
        throw Exception(QStringLiteral("Печать не удалась: принтер или файл не принял отчёт."));
}

void WriteReportPdf(QIODevice& device, const std::function<bool(TRespondentReport&)>& next,
                    const QDate& printed) {
    QPdfWriter writer(&device);
    writer.setCreator(QStringLiteral("Программа тестирования"));
    writer.setTitle(QStringLiteral("Результаты тестирования"));
    writer.setResolution(600);
    TReportDocument document(writer, printed);
    TRespondentReport report;
    bool any = false;
    while (next(report)) {
        document.Add(report);
        any = true;
    }
    if (!any)
        throw Exception(QStringLiteral("Нет ни одного респондента, отчёт не записан."));
    document.Finish();
}

void WriteReportPdf(const QString& path, const std::function<bool(TRespondentReport&)>& next,
                    const QDate& printed) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Не удалось создать файл %1: %2.")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    // The respondents' details are personal data: the file is its owner's alone, also where
    // it replaces one that others could read.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Exception(QStringLiteral("Не удалось закрыть доступ к файлу %1: %2.")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    WriteReportPdf(file, next, printed);
    if (!file.commit())
        throw Exception(QStringLiteral("Не удалось записать файл %1: %2.")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
}
