#pragma once

// A PDF read back as its text, in the order it was drawn, through poppler's pdftotext.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

// The text of a PDF file, one line per drawn line; empty (and a test failure) when it cannot
// be read.
inline QString PdfText(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                   QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext could not read " << path.toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The title a PDF file's information holds, as poppler's pdfinfo reads it; empty (and a test
// failure) when it cannot be read.
inline QString PdfTitle(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("pdfinfo"),
                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << "pdfinfo could not read " << path.toStdString();
        return QString();
    }
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split('\n'))
        if (line.startsWith(QStringLiteral("Title:")))
            return line.mid(6).trimmed();
    return QString();
}

// The text with every run of white space made one space: what wrapping cannot change.
inline QString Flattened(const QString& text) {
    return text.simplified();
}
