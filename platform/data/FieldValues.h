#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

// Conversions between the values of fields and the values the engines give, shared by the
// fields and the data sets. Each To* returns an invalid QVariant and says why in problem when
// the value cannot be read as that type.
namespace FieldValues {

QString Text(const QVariant& value);
QVariant ToInteger(const QVariant& value, QString* problem);  // qlonglong
QVariant ToBoolean(const QVariant& value, QString* problem);  // bool
QVariant ToDateTime(const QVariant& value, QString* problem); // QDateTime, as WallClock gives

// A date and a time of day as written, in no time zone (held as Qt::UTC, which has no
// clock changes): every day has its midnight, also one that the local clocks skipped.
QDateTime WallClock(const QDate& date, const QTime& time = QTime(0, 0));

// "1980-04-30", "1980-04-30T10:00:00" (or with a space, with or without seconds and their
// fractions); invalid for anything else, including dates that do not exist.
QDateTime ParseIsoDateTime(const QString& text);

// Width in characters: a letter outside the 16-bit range counts once, and is never split.
int CharacterCount(const QString& text);
QString CutToWidth(const QString& text, int width); // width 0: no limit

// Formats with a pattern of d, dd, ddd, dddd, m, mm, mmm, mmmm, yy, yyyy, h, hh, n, nn, s, ss,
// z, zzz (letter case ignored; "m" right after an hour means minutes); text in quotes and
// every other character is copied.
QString FormatDateTime(const QDateTime& moment, const QString& format);

} // namespace FieldValues
