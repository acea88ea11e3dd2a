#pragma once

#include <QString>
#include <QVariant>

class TDriverConnection;

// Finding a respondent by any part of the name, letter case ignored and «ё» read as «е».
// The database does the searching: no respondent's row is read into the program.

// A name as the search compares it: Latin and Cyrillic capitals made small, «ё» made «е»;
// every other character as it is.
QString FoldedName(const QString& name);

// The key of the first respondent, in the order of Employer's keys, whose key is above after
// (from the first when after is invalid) and not above upTo (when valid), and whose FIO holds
// text; invalid when there is none. An empty text finds nothing. On SQLite it needs the
// connection's function fold_letters (SqliteDriver.h).
QVariant FindRespondentAfter(TDriverConnection& connection, const QString& text,
                             const QVariant& after, const QVariant& upTo = QVariant());

// PostgreSQL: the column folded as FoldedName folds it. Under ICU's root collation lower()
// folds Cyrillic in a database of any locale, and five times faster than translate() over
// every letter (2.5 s against 12 s for 5,000,000 names): translate() is for a server built
// without ICU. The names' index is filled by the same expression the search used to read.
QString PostgresFoldedSql(const QString& column, bool icu);

// A select whose column f is the expression folded as FoldedName folds it, in SQLite's SQL
// alone (no function of ours, so that triggers using it run in any program): lower() for the
// Latin letters, then the Cyrillic ones a dozen at a time, one select over another, since
// SQLite's parser takes a few dozen nested calls at most. rows, when given, is the select
// the expression's columns come from, and carried its columns kept beside f.
QString SqliteFoldSelect(const QString& expression, const QString& rows = QString(),
                         const QString& carried = QString());
