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
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};
