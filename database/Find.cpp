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

// PostgreSQL's lower() folds Cyrillic only in a database whose locale knows it; under ICU's
// root collation it does in any, and five times faster than translate() over every letter
// (2.5 s against 12 s for 5,000,000 names): translate() is left for a server built without ICU.
QString PostgresFolded(TDriverConnection& connection, const QString& column) {
    static quint64 askedOn = 0;
    static bool icu = false;
    if (askedOn != connection.Serial()) {
        auto cursor = connection.OpenCursor(
            QStringLiteral("SELECT count(*) FROM pg_collation WHERE collname = 'und-x-icu'"));
        icu = cursor->Next() && cursor->Value(0).toLongLong() > 0;
        askedOn = connection.Serial();
    }
    if (icu)
        return QStringLiteral("translate(lower(%1 COLLATE \"und-x-icu\"), 'ё', 'е')").arg(column);
    return QStringLiteral("translate(%1, '%2', '%3')").arg(column, Capitals, Smalls);
}

} // namespace

QString SqliteFoldSelect(const QString& expression, const QString& rows, const QString& carried) {
    const int latin = 26, chunk = 12;
    const QString keep = carried.isEmpty() ? QString() : carried + QStringLiteral(", ");
    QString select = QStringLiteral("SELECT %1lower(%2) AS f").arg(keep, expression);
    if (!rows.isEmpty())
        select += QStringLiteral(" FROM (%1)").arg(rows);
    for (int from = latin; from < Capitals.size(); from += chunk) {
        QString folded = QStringLiteral("f");
        for (int i = from; i < std::min<int>(from + chunk, Capitals.size()); ++i)
            folded = QStringLiteral("replace(%1, '%2', '%3')").arg(folded, Capitals[i], Smalls[i]);
        select = QStringLiteral("SELECT %1%2 AS f FROM (%3)").arg(keep, folded, select);
    }
    return select;
}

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
                             const QVariant& after, const QVariant& upTo) {
    const QString folded = FoldedName(text);
    if (folded.isEmpty())
        return QVariant();
    // Row by row in the keys' order from the one after, until the first that holds the text.
    QStringList conditions;
    QVariantList params;
    if (after.isValid()) {
        conditions << QStringLiteral("ID > ?");
        params << after.toLongLong();
    }
    if (upTo.isValid()) {
        conditions << QStringLiteral("ID <= ?");
        params << upTo.toLongLong();
    }
    // Where the names' index is there, a text of three letters or more is found through it at
    // once; shorter ones, and patterns' own characters, are read name by name.
    if (IsSqlite(connection) && folded.size() >= 3 && !folded.contains(QLatin1Char('*')) &&
        !folded.contains(QLatin1Char('?')) && !folded.contains(QLatin1Char('[')) &&
        connection.HasTable(QStringLiteral("EmployerNames"))) {
        QString sql = QStringLiteral("SELECT rowid FROM EmployerNames WHERE Folded GLOB ?");
        QVariantList indexed{QStringLiteral("*%1*").arg(folded)};
        if (after.isValid()) {
            sql += QStringLiteral(" AND rowid > ?");
            indexed << after.toLongLong();
        }
        if (upTo.isValid()) {
            sql += QStringLiteral(" AND rowid <= ?");
            indexed << upTo.toLongLong();
        }
        auto cursor =
            connection.OpenCursor(sql + QStringLiteral(" ORDER BY rowid LIMIT 1"), indexed);
        return cursor->Next() ? cursor->Value(0) : QVariant();
    }
    const QString name = IsSqlite(connection) ? QStringLiteral("fold_letters(FIO)")
                                              : PostgresFolded(connection, QStringLiteral("FIO"));
    const QString position =
        IsSqlite(connection) ? QStringLiteral("instr(%1, ?)") : QStringLiteral("strpos(%1, ?)");
    conditions << position.arg(name) + QStringLiteral(" > 0");
    params << folded;
    auto cursor =
        connection.OpenCursor(QStringLiteral("SELECT ID FROM Employer WHERE %1 ORDER BY ID LIMIT 1")
                                  .arg(conditions.join(QStringLiteral(" AND "))),
                              params);
    return cursor->Next() ? cursor->Value(0) : QVariant();
}
