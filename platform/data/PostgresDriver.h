#pragma once

#include "Driver.h"

// The PostgreSQL engine, over libpq. The alias gives a libpq connection string (or a service
// name, "service=centre") without a password: libpq takes that from ~/.pgpass or the service
// file. The connection always talks UTF-8 and ISO dates; unless the connection string says
// otherwise, it gives up connecting after 10 seconds, watches an idle link with TCP
// keepalives and bounds every statement to 60 seconds, so that a lost server is an error,
// never a program that hangs.
//
// A lost connection makes the operation that meets it fail; the next operation connects
// again (and fails, naming the server, while the server is still away). Work inside a
// transaction that was open when the link broke is never carried on over the new
// connection: it fails until the transaction is rolled back.
//
// Names: the schema's identifiers are unquoted, so the server keeps them in lower case;
// QuoteIdentifier quotes a name as the server reads it unquoted (Employer -> "employer"),
// and the data sets match field names without regard to letter case.
std::unique_ptr<TDriverConnection> OpenPostgresConnection(const QString& connectionString,
                                                          const QString& alias);

// libpq's messages with anything that could be a password taken out: "password=..." in any
// spelling, the password part of a URI, and each of the given secrets wherever it appears.
QString RedactSecrets(const QString& message, const QStringList& secrets = {});

// Rewrites the "?" markers of the data layer as PostgreSQL's $1..$n, outside quoted texts,
// quoted names, dollar-quoted bodies and comments; count receives the number of markers.
QString NumberedParameters(const QString& sql, int* count);
