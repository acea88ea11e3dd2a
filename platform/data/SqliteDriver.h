#pragma once

#include "Driver.h"

// The SQLite engine. The program opens an existing file only; creating one is for testing-db
// (CreateSqliteDatabase in Driver.h). embeddedDefault words the missing-file error for the
// default database, which testing-db init makes. A read-only connection (testing-db check)
// writes nothing to the file, its journal mode included.
std::unique_ptr<TDriverConnection> OpenSqliteConnection(const QString& path, bool embeddedDefault,
                                                        bool readOnly = false);
