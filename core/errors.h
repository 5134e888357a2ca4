#pragma once
// Failures travel as exceptions; the application's default error report shows their text.
#include <QString>
#include <stdexcept>

// Raised by the serial port component (clear, write, read on a failed device).
class TSerialError : public std::runtime_error {
public:
    explicit TSerialError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Raised by the strict conversions of typed numbers.
class TConvertError : public std::runtime_error {
public:
    explicit TConvertError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Any other failure that should reach the user with its text (file writes, ...).
class TUserError : public std::runtime_error {
public:
    explicit TUserError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Strict decimal integer: optional sign and digits only, no blanks, fits in 32 bits.
int StrToInt(const QString& text);
