#pragma once

#include <QString>
#include <stdexcept>

// The one error type the program raises. Its message is meant for the user: it says what
// went wrong and, where it can, what to do about it.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// A failure of the data layer: connecting, opening a query, reading or writing a field.
// Messages name the query and the field where that applies.
// The SQL statement that failed is kept apart from the message: it tells a user nothing, and
// testing-db --verbose prints it for whoever looks into the fault.
class EDatabaseError : public Exception {
public:
    explicit EDatabaseError(const QString& message, const QString& sql = QString())
        : Exception(message), sql_(sql) {}
    const QString& Sql() const { return sql_; }

private:
    QString sql_;
};

// A database file's disk (or its owner's quota) is full. Its message names the database; a
// job writing a file of the user's own through a database says it of that file instead, in
// the system's words of SystemError().
class EDiskFull : public EDatabaseError {
public:
    EDiskFull(const QString& message, int systemError, const QString& sql = QString())
        : EDatabaseError(message, sql), systemError_(systemError) {}
    int SystemError() const { return systemError_; }

private:
    int systemError_;
};

// Another connection held the database's lock for longer than the engine waits. A job that
// knows the other one may hold it for long (another upgrade filling its tables) asks again.
class EDatabaseBusy : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};
