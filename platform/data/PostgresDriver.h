#pragma once

#include "Driver.h"

#include <functional>
#include <map>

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

// A server that asks for a password libpq finds nowhere (~/.pgpass, the service file) is
// given the one the provider supplies, as a connection parameter: the alias's string is never
// changed. Whom it is for, and whether the password given before was refused.
struct TPasswordRequest {
    QString Alias;
    QString User;
    QString Host;
    QString Port;
    QString Database;
    bool Refused = false; // the last password given for this connection was wrong
    // «Пароль для <user>@<host>:<port>/<dbname>»
    QString Prompt() const;
};
// Returns false when the user gave none (cancelled); the connection then fails as it would
// without a password. The data layer shows nothing itself: the program sets the provider (a
// dialog in the window, a prompt without echo on the tool's terminal); none is set by default.
using TPasswordProvider = std::function<bool(const TPasswordRequest& request, QString& password)>;
void SetPasswordProvider(TPasswordProvider provider);

// The settings of a libpq connection string ("host=db dbname=testing" or a postgresql:// URI),
// read by libpq itself: keyword -> value for every keyword the string sets, URI parts and
// percent-encoded names included. Throws EDatabaseError when libpq cannot read the string;
// the message quotes no part of the string but libpq's keywords, since any part of it may be a
// password.
std::map<QString, QString> ConnectionSettings(const QString& connectionString);

// The keywords of a connection string that hold a password: refused in an alias.
bool HasPassword(const std::map<QString, QString>& settings);

// Where a connection string leads, fit to be printed: only its host, hostaddr, port, dbname,
// user and service, as "keyword=value" in that order, quoted as libpq reads them. Never a
// password or any other keyword of the string.
QString DescribeConnection(const QString& connectionString);

// libpq's messages with anything that could be a password taken out: "password=..." in any
// spelling, the password part of a URI, and each of the given secrets wherever it appears.
QString RedactSecrets(const QString& message, const QStringList& secrets = {});

// Rewrites the "?" markers of the data layer as PostgreSQL's $1..$n, outside quoted texts,
// quoted names, dollar-quoted bodies and comments; count receives the number of markers.
QString NumberedParameters(const QString& sql, int* count);
