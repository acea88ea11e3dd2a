/*
 * Turns content held in memory into the bytes of four CSV files and puts them on disk. ToCsvFiles
 * builds the map from file name to bytes, WriteCsvFiles writes each entry into a folder, and
 * between the two calls a test can alter an entry. Texts are quoted by CsvText, numbers go in
 * bare, and lines end in a plain line feed.
 */
#pragma once

// Content written out as the four CSV files, the way a spreadsheet saves them, so that a
// test can spoil one line and read the files back.
#include "database/Content.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <map>

using CsvFiles = std::map<QString, QByteArray>; // file name -> bytes

// Inner quotes are doubled before the outer pair is added, so the outer ones stay single: a "b"
// becomes "a ""b""".
inline QByteArray CsvText(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

inline CsvFiles ToCsvFiles(const TContent& content) {
    CsvFiles files;
    // The reference stays good while the other files are added, since std::map does not move its
    // entries.
    QByteArray& t1 = files["Table1.csv"] = "Question,Label,A,B,C\n";
    for (const TQuestionRow& r : content.Table1)
        t1 += QByteArray::number(r.Question) + ',' + CsvText(r.Label) + ',' + CsvText(r.A) + ',' +
              CsvText(r.B) + ',' + CsvText(r.C) + '\n';
    QByteArray& balls = files["Balls.csv"] = "Question,Factor,A1,B1,C1\n";
    for (const TPointsRow& r : content.Balls)
        balls += QByteArray::number(r.Question) + ',' + QByteArray::number(r.Factor) + ',' +
                 QByteArray::number(r.A1) + ',' + QByteArray::number(r.B1) + ',' +
                 QByteArray::number(r.C1) + '\n';
    QByteArray& refs = files["Refs.csv"] = "Factor,Lowest,Highest\n";
    for (const TConclusionRow& r : content.Refs)
        refs += QByteArray::number(r.Factor) + ',' + CsvText(r.Lowest) + ',' + CsvText(r.Highest) +
                '\n';
    QByteArray& t2 = files["Table2.csv"] = "Factor,Factors,Description\n";
    for (const TDescriptionRow& r : content.Table2)
        t2 += QByteArray::number(r.Factor) + ',' + CsvText(r.Factors) + ',' +
              CsvText(r.Description) + '\n';
    return files;
}

inline void WriteCsvFiles(const CsvFiles& files, const QString& folder) {
    QDir().mkpath(folder);
    for (const auto& [name, bytes] : files) {
        QFile file(QDir(folder).filePath(name));
        // A write cut short counts as a failure too.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write " + file.fileName().toStdString());
    }
}
