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

// Asked once per connection: whether the server has ICU's root collation.
bool PostgresHasIcu(TDriverConnection& connection) {
    static quint64 askedOn = 0;
    static bool icu = false;
    if (askedOn != connection.Serial()) {
        auto cursor = connection.OpenCursor(
            QStringLiteral("SELECT count(*) FROM pg_collation WHERE collname = 'und-x-icu'"));
        icu = cursor->Next() && cursor->Value(0).toLongLong() > 0;
        askedOn = connection.Serial();
    }
    return icu;
}

// Whether the server's names' index is there and this login may read it: a workstation's
// role not granted it still finds, name by name.
bool PostgresNameIndexReadable(TDriverConnection& connection) {
    auto cursor = connection.OpenCursor(
        QStringLiteral("SELECT CASE WHEN to_regclass('employernames') IS NULL THEN false "
                       "ELSE has_table_privilege('employernames', 'SELECT') END"));
    return cursor->Next() && cursor->Value(0).toBool();
}

} // namespace

QString PostgresFoldedSql(const QString& column, bool icu) {
    if (icu)
        return QStringLiteral("translate(lower(%1 COLLATE \"und-x-icu\"), 'ё', 'е')").arg(column);
    return QStringLiteral("translate(%1, '%2', '%3')").arg(column, Capitals, Smalls);
}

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
    const bool sqlite = IsSqlite(connection);
    if (sqlite && folded.size() >= 3 && !folded.contains(QLatin1Char('*')) &&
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
    // The server's names' index holds each name folded already, and its key's index holds the
    // folded name beside the key: the search reads that index alone, not Employer's rows.
    const bool serverIndex = !sqlite && PostgresNameIndexReadable(connection);
    const QString name = sqlite ? QStringLiteral("fold_letters(FIO)")
                         : serverIndex
                             ? QStringLiteral("Folded")
                             : PostgresFoldedSql(QStringLiteral("FIO"), PostgresHasIcu(connection));
    const QString position =
        sqlite ? QStringLiteral("instr(%1, ?)") : QStringLiteral("strpos(%1, ?)");
    conditions << position.arg(name) + QStringLiteral(" > 0");
    params << folded;
    auto cursor = connection.OpenCursor(
        QStringLiteral("SELECT ID FROM %1 WHERE %2 ORDER BY ID LIMIT 1")
            .arg(serverIndex ? QStringLiteral("EmployerNames") : QStringLiteral("Employer"),
                 conditions.join(QStringLiteral(" AND "))),
        params);
    return cursor->Next() ? cursor->Value(0) : QVariant();
}
