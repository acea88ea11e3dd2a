#pragma once

#include <QString>
#include <map>
#include <vector>

// A small reader of the program's own settings files (aliases.ini, report.ini), UTF-8:
// "[Section]", "key=value", comments after ";" or "#" at the start of a line. QSettings would
// lower nothing, treats "%" and "\" specially, which breaks paths and libpq connection strings,
// and makes a value with a comma a list.
struct TIniSection {
    QString Name;
    int Line = 0;
    std::map<QString, QString> Keys; // lower-case key -> value
    std::map<QString, int> KeyLines;

    // The value of a lower-case key, empty where the section has none.
    QString Value(const char* key) const;
};

// The sections of the file in their order. kind names the file in messages ("псевдонимов":
// "файл псевдонимов ..."). Throws Exception for a file that cannot be read or a line of
// another form, naming the file and the line.
std::vector<TIniSection> ReadIniFile(const QString& fileName, const QString& kind);
