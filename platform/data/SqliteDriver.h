#pragma once

#include "Driver.h"

// The SQLite engine. The program opens an existing file only; creating one is for testing-db
// (CreateSqliteDatabase in Driver.h). embeddedDefault words the missing-file error for the
// default database, which testing-db init makes. A read-only connection (testing-db check)
// writes nothing to the file, its journal mode included. Every connection has the SQL function
// fold_letters(text): Latin and Cyrillic capitals made small and «ё» made «е», for searching
// names without regard to letter case (the schema never uses it, so that other programs can
// still write the file).
std::unique_ptr<TDriverConnection> OpenSqliteConnection(const QString& path, bool embeddedDefault,
                                                        bool readOnly = false);
