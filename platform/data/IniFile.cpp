/*
 * Parses INI text in one pass: a header appends a section, and later pairs go into the last one
 * appended, so line order decides where a pair belongs. The first malformed line throws, so no
 * partial result comes back. Lookups then use the lower-cased keys.
 */
#include "platform/data/IniFile.h"

#include "platform/data/Exceptions.h"

#include <QFile>
#include <QStringList>

QString TIniSection::Value(const char* key) const {
    // Matched as given: a key passed with a capital letter finds nothing.
    const auto found = Keys.find(QString::fromLatin1(key));
    return found == Keys.end() ? QString() : found->second;
}

std::vector<TIniSection> ReadIniFile(const QString& fileName, const QString& kind) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Не удалось прочитать файл %1 %2: %3.")
                            .arg(kind, fileName, file.errorString()));
    std::vector<TIniSection> sections;
    QString text = QString::fromUtf8(file.readAll());
    // Editors on Windows start UTF-8 with a byte order mark.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also drops the "\r" that a Windows line ending leaves after the split.
        const QString line = lines[i].trimmed();
        const int lineNo = i + 1;
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                throw Exception(QStringLiteral("Файл %1 %2, строка %3: заголовок раздела должен "
                                               "иметь вид [Имя].")
                                    .arg(kind, fileName)
                                    .arg(lineNo));
            TIniSection section;
            section.Name = line.mid(1, line.size() - 2).trimmed();
            section.Line = lineNo;
            // A repeated name makes a second section; the two are not merged.
            sections.push_back(section);
            continue;
        }
        // The first "=" splits, so "a=b=c" gives "a" and "b=c"; 0 means an empty key, -1 no "=".
        const int eq = line.indexOf('=');
        if (eq <= 0 || sections.empty())
            throw Exception(QStringLiteral("Файл %1 %2, строка %3: ожидается «ключ=значение» "
                                           "внутри раздела [Имя].")
                                .arg(kind, fileName)
                                .arg(lineNo));
        const QString key = line.left(eq).trimmed().toLower();
        // A key repeated within a section keeps its last value and line.
        sections.back().Keys[key] = line.mid(eq + 1).trimmed();
        sections.back().KeyLines[key] = lineNo;
    }
    return sections;
}
