#pragma once

#include <QString>

// Where a database alias leads. The aliases live in aliases.ini in the program's folder
// under $XDG_CONFIG_HOME (~/.config by default), one section per alias:
//
//   [Test]
//   driver=sqlite
//   path=/srv/testing/test.db        ; relative paths start at the ini file's folder
//
//   [Centre]
//   driver=postgresql
//   connection=host=db.local dbname=testing user=psych
//
// A password never goes into aliases.ini: PostgreSQL takes it from libpq's own ~/.pgpass or
// service file. With no entry, the alias "Test" leads to the embedded default database, the
// SQLite file test.db in the program's folder under $XDG_DATA_HOME (~/.local/share).
struct TAliasTarget {
    QString Alias;                // as asked for
    QString Driver;               // "sqlite" or "postgresql"
    QString Path;                 // sqlite: the database file, absolute
    QString ConnectionString;     // postgresql: libpq connection string, without a password
    bool EmbeddedDefault = false; // no entry in aliases.ini: the default file
    QString Source;               // the aliases.ini that defined the alias; empty for the default
};

// The program's folder name under the XDG folders, shared by the program and testing-db.
inline const char* const ProgramFolderName = "testing";

QString ConfigFolder();        // $XDG_CONFIG_HOME/testing
QString DataFolder();          // $XDG_DATA_HOME/testing
QString AliasesFile();         // ConfigFolder()/aliases.ini
QString DefaultDatabasePath(); // DataFolder()/test.db

// Resolves an alias (letter case ignored). Throws EDatabaseError, in words the user can act
// on, for an unknown alias, a malformed entry, an unknown driver or a password in the file.
TAliasTarget ResolveAlias(const QString& alias);
