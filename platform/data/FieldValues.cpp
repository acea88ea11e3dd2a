/*
 * Converts single values between what a database engine hands over and what a field holds, and
 * writes them as text. The functions share no changing state, so they can be called in any order.
 * ToInteger, ToBoolean and ToDateTime sort the input by its QVariant type, try text last, and on
 * failure fill problem and return an invalid QVariant. Null counts as a failure there, so a caller
 * filters it out first, as TField::CompareValue does.
 */
#include "platform/data/FieldValues.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace FieldValues {

namespace {

// Bool is left out on purpose of the callers: ToInteger and ToBoolean test for it separately.
bool IsIntegerType(int typeId) {
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Keeps error messages short: a value longer than 40 units is quoted by its first 40 and an
// ellipsis.
QString Shown(const QVariant& value) {
    QString text = Text(value);
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("…");
    return text;
}

} // namespace

// Null gives an empty string, so the result alone does not tell null from empty text. Truth values
// and dates are written in forms that ToBoolean and ToDateTime read back; milliseconds are
// dropped.
QString Text(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3, not
        // 0.30000000000000004.
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

QVariant ToInteger(const QVariant& value, QString* problem) {
    const int type = value.typeId();
    // The engines' whole numbers and the fields' own values, taken without a conversion.
    if (type == QMetaType::LongLong)
        return value;
    if (type == QMetaType::Int)
        return QVariant(qlonglong(qvariant_cast<int>(value)));
    if (IsIntegerType(type)) {
        // Above 9223372036854775807 the conversion to qlonglong would wrap to a negative number,
        // so the value is refused.
        if (type == QMetaType::ULongLong && value.toULongLong() > quint64(LLONG_MAX)) {
            *problem = QStringLiteral("число %1 слишком велико").arg(value.toULongLong());
            return QVariant();
        }
        return QVariant(value.toLongLong());
    }
    if (type == QMetaType::Bool)
        return QVariant(qlonglong(value.toBool() ? 1 : 0));
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        // The bound stays below 2^63 (about 9.22e18), past which the cast to qlonglong is
        // undefined. NaN and infinities fail isfinite; 3.0 becomes 3, while 3.5 is refused, not
        // rounded.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e18)
            return QVariant(qlonglong(d));
        *problem = QStringLiteral("число %1 не целое").arg(Shown(value));
        return QVariant();
    }
    if (type == QMetaType::QString) {
        bool ok = false;
        // The whole trimmed text must be a decimal number: " 42 " gives 42, while "4.5" and "42
        // kg" fall through to the message below.
        const qlonglong n = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return QVariant(n);
    }
    *problem = QStringLiteral("значение «%1» не является целым числом").arg(Shown(value));
    return QVariant();
}

QVariant ToBoolean(const QVariant& value, QString* problem) {
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return QVariant(value.toBool());
    // Every number but zero is true, so 2 and -1 are too; text is held to a stricter rule below.
    if (IsIntegerType(type) || type == QMetaType::Double)
        return QVariant(value.toDouble() != 0);
    if (type == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        // Case is already folded, so the "True" that Text writes is accepted. Other text, "2" or
        // "yes" for instance, is an error.
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return QVariant(true);
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return QVariant(false);
    }
    *problem =
        QStringLiteral("значение «%1» не является логическим (True или False)").arg(Shown(value));
    return QVariant();
}

// The pattern checks only the shape; QDate and QTime then check the ranges. "2023-02-30" matches
// the pattern but is no date, so the result is invalid. A time needs at least hours and minutes.
QDateTime ParseIsoDateTime(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,9}))?)?)?$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return QDateTime();
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    QTime time(0, 0);
    if (match.hasCaptured(4)) {
        // The fraction is padded or cut to three digits before it is read as milliseconds: ".5"
        // becomes "500", and ".123987" becomes 123, cut rather than rounded.
        const int ms =
            match.hasCaptured(7) ? match.captured(7).left(3).leftJustified(3, '0').toInt() : 0;
        time = QTime(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.hasCaptured(6) ? match.captured(6).toInt() : 0, ms);
    }
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return WallClock(date, time);
}

QDateTime WallClock(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC);
}

QVariant ToDateTime(const QVariant& value, QString* problem) {
    const int type = value.typeId();
    // A moment with a time zone keeps the date and time it shows there.
    if (type == QMetaType::QDateTime && value.toDateTime().isValid())
        return QVariant(WallClock(value.toDateTime().date(), value.toDateTime().time()));
    if (type == QMetaType::QDate && value.toDate().isValid())
        return QVariant(WallClock(value.toDate()));
    if (type == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        // ISO is tried first, then the dotted form with the day in front. Their separators differ,
        // so no text fits both, and 05.03.1980 is 5 March.
        QDateTime moment = ParseIsoDateTime(text);
        if (!moment.isValid()) {
            // The way the program shows dates: 05.03.1980, with an optional time.
            static const QRegularExpression shown(QStringLiteral(
                "^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?: (\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
            const auto match = shown.match(text);
            if (match.hasMatch()) {
                const QDate date(match.captured(3).toInt(), match.captured(2).toInt(),
                                 match.captured(1).toInt());
                const QTime time = match.hasCaptured(4)
                                       ? QTime(match.captured(4).toInt(), match.captured(5).toInt(),
                                               match.hasCaptured(6) ? match.captured(6).toInt() : 0)
                                       : QTime(0, 0);
                // A date such as 31.02.1980 fits the pattern but leaves moment invalid, and so
                // ends in the error message.
                if (date.isValid() && time.isValid())
                    moment = WallClock(date, time);
            }
        }
        if (moment.isValid())
            return QVariant(moment);
    }
    *problem =
        QStringLiteral("значение «%1» не является датой (ожидается ГГГГ-ММ-ДД)").arg(Shown(value));
    return QVariant();
}

// A surrogate pair is stepped over as one character, and a lone surrogate counts as one. A letter
// followed by an emoji has size 3 but counts 2.
int CharacterCount(const QString& text) {
    int count = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QString CutToWidth(const QString& text, int width) {
    // No more 16-bit units than the width is no more characters either.
    if (width <= 0 || text.size() <= width)
        return text;
    int count = 0;
    for (int i = 0; i < text.size(); ++i) {
        // Tested before the next character is stepped over, so i stands at a character's start and
        // the cut cannot split a pair. For a letter, an emoji and a letter with width 2, i is 3
        // here and both units of the emoji stay.
        if (count == width)
            return text.left(i);
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    // Reached when the text has more units than the width but no more characters, as a letter and
    // an emoji do at width 2.
    return text;
}

QString FormatDateTime(const QDateTime& moment, const QString& format) {
    const QLocale locale;
    const QDate date = moment.date();
    const QTime time = moment.time();
    QString out;
    bool afterHour = false;
    int i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        // Quoted text is copied without its quotes and leaves afterHour alone. An unclosed quote
        // takes the rest of the pattern; i then passes the end and the loop stops.
        if (c == '\'' || c == '"') {
            const int end = format.indexOf(c, i + 1);
            const int stop = end < 0 ? format.size() : end;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        const QChar lower = c.toLower();
        int run = 1;
        // A run ignores letter case, so "Yyyy" is one token of length 4.
        while (i + run < format.size() && format[i + run].toLower() == lower)
            ++run;
        const auto two = [](int n) { return QString::number(n).rightJustified(2, '0'); };
        bool token = true;
        switch (lower.unicode()) {
        case 'd':
            if (run == 1)
                out += QString::number(date.day());
            else if (run == 2)
                out += two(date.day());
            else if (run == 3)
                out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else
                out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
            break;
        case 'm':
            // In "dd.mm.yyyy hh:mm" the first mm is the month and the second the minutes, because
            // hh came just before it. Three or more letters mean a month name even after an hour.
            if (afterHour && run <= 2)
                out += run == 1 ? QString::number(time.minute()) : two(time.minute());
            else if (run == 1)
                out += QString::number(date.month());
            else if (run == 2)
                out += two(date.month());
            else if (run == 3)
                out += locale.monthName(date.month(), QLocale::ShortFormat);
            else
                out += locale.standaloneMonthName(date.month(), QLocale::LongFormat);
            break;
        case 'y':
            // One or two letters give the last two digits, 2005 as "05"; three or more give the
            // whole year.
            out += run <= 2 ? two(date.year() % 100)
                            : QString::number(date.year()).rightJustified(4, '0');
            break;
        case 'h':
            out += run == 1 ? QString::number(time.hour()) : two(time.hour());
            break;
        case 'n':
            out += run == 1 ? QString::number(time.minute()) : two(time.minute());
            break;
        case 's':
            out += run == 1 ? QString::number(time.second()) : two(time.second());
            break;
        case 'z':
            out += run == 1 ? QString::number(time.msec())
                            : QString::number(time.msec()).rightJustified(3, '0');
            break;
        default:
            token = false;
            out += format.mid(i, run);
            break;
        }
        // Copied characters such as ":" keep the flag, so it lasts from hh to mm across them. Any
        // other token clears it: in "hh:nn mm" the mm is the month.
        if (token)
            afterHour = lower == 'h';
        i += run;
    }
    return out;
}

} // namespace FieldValues
