#include "database/Find.h"

#include "platform/data/Driver.h"

#include <QStringList>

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
    const QString name = IsSqlite(connection) ? QStringLiteral("fold_letters(FIO)")
                                              : PostgresFolded(QStringLiteral("FIO"));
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
