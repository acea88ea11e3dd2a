/*
 * GoogleTest picks these overloads by argument type; quotes round the text keep empty strings and
 * edge spaces visible.
 */
#pragma once

// Lets GoogleTest show Qt values as text in its failure messages.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& texts, std::ostream* out) {
    *out << "{";
    // The separator precedes each item, so two items give one comma and none trails.
    for (qsizetype i = 0; i < texts.size(); ++i)
        *out << (i ? ",\n  " : "\n  ") << '"' << texts[i].toStdString() << '"';
    *out << (texts.isEmpty() ? "}" : "\n}");
}

inline void PrintTo(const QVariant& value, std::ostream* out) {
    // Tested first because an invalid variant, which counts as null, has no type name to stream.
    if (value.isNull())
        *out << "null";
    else
        *out << value.typeName() << ' ' << value.toString().toStdString();
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << '"' << bytes.toStdString() << '"';
}
