#include "database/Find.h"

#include "platform/data/Driver.h"

#include <QStringList>
#include <algorithm>

namespace {

// The letters the search folds, each with the letter it becomes at the same place.
const QString Capitals = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯё");
const QString Smalls = QStringLiteral("abcdefghijklmnopqrstuvwxyz"
                                      "абвгдеежзийклмнопрстуфхцчшщъыьэюяе");

bool IsSqlite(const TDriverConnection& connection) {
    return connection.Engine() == QLatin1String("sqlite");
}

// PostgreSQL folds in one call, whatever the database's locale.
QString PostgresFolded(const QString& column) {
    return QStringLiteral("translate(%1, '%2', '%3')").arg(column, Capitals, Smalls);
}

// SQLite's lower() knows only Latin letters, and its parser takes a few dozen nested calls at
// most: the Cyrillic letters are replaced a dozen at a time, one select over another, each
// adding the column f folded further. rows is the innermost select, with its columns ID and
// FIO.
QString SqliteFolded(const QString& rows) {
    const int cyrillic = 26;
    const int chunk = 12;
    QString select = QStringLiteral("SELECT ID, lower(FIO) AS f FROM (%1)").arg(rows);
    for (int from = cyrillic; from < Capitals.size(); from += chunk) {
        QString folded = QStringLiteral("f");
        for (int i = from; i < std::min<int>(from + chunk, Capitals.size()); ++i)
            folded = QStringLiteral("replace(%1, '%2', '%3')").arg(folded, Capitals[i], Smalls[i]);
        select = QStringLiteral("SELECT ID, %1 AS f FROM (%2)").arg(folded, select);
    }
    return select;
}

} // namespace

QString FoldedName(const QString& name) {
    QString folded = name;
    for (QChar& letter : folded) {
        const int at = Capitals.indexOf(letter);
        if (at >= 0)
            letter = Smalls[at];
    }
    return folded;
}

QVariant FindRespondentAfter(TDriverConnection& connection, const QString& text,
                             const QVariant& after) {
    const QString folded = FoldedName(text);
    if (folded.isEmpty())
        return QVariant();
    // Row by row in the keys' order from the one after, until the first that holds the text.
    const QString above = after.isValid() ? QStringLiteral("ID > ?") : QStringLiteral("1 = 1");
    QVariantList params;
    if (after.isValid())
        params << after.toLongLong();
    params << folded;
    QString sql;
    if (IsSqlite(connection))
        sql = QStringLiteral("SELECT ID FROM (%1) WHERE instr(f, ?) > 0 ORDER BY ID LIMIT 1")
                  .arg(SqliteFolded("SELECT ID, FIO FROM Employer WHERE " + above));
    else
        sql = QStringLiteral("SELECT ID FROM Employer WHERE %1 AND strpos(%2, ?) > 0 ORDER BY ID "
                             "LIMIT 1")
                  .arg(above, PostgresFolded(QStringLiteral("FIO")));
    auto cursor = connection.OpenCursor(sql, params);
    return cursor->Next() ? cursor->Value(0) : QVariant();
}
