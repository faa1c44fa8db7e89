#pragma once
// The run-time error that the program's conversion and file helpers raise, carrying the error
// number and its description (6 "Overflow", 9 "Subscript out of range", 53 "File not found", ...),
// and the whole-number conversions that raise it. Below the program so every layer can use them.

#include <QString>
#include <stdexcept>

// A run-time failure with the program's error number and description (6 "Overflow", 9
// "Subscript out of range", 53 "File not found", ...). Conversion and file helpers throw it;
// the core's StepTrap logs it.
class VbError : public std::runtime_error {
public:
    VbError(int number, const QString& description);
    // The standard description of the number ("Overflow" for 6).
    explicit VbError(int number);
    int number() const { return m_number; }
    QString description() const { return m_description; }

private:
    int m_number;
    QString m_description;
};

// The standard description of a run-time error number.
QString vbErrorDescription(int number);

// Nearest whole number, halves to the even neighbour; throws VbError(6, "Overflow") when the
// result does not fit the target type.
qint16 toInt16(double value);
qint32 toInt32(double value);
quint8 toUInt8(double value);
