#pragma once
// The numeric rules the program applies to every text it reads as a number (settings, workspace
// values, unit pages, typed numbers), and the error type that carries a run-time error number.

#include <QString>
#include <stdexcept>

// A run-time failure with the program's error number and description (6 "Overflow", 9
// "Subscript out of range", 53 "File not found", ...). Conversion and file helpers throw it;
// StepTrap logs it.
class VbError : public std::runtime_error {
public:
    VbError(int number, const QString& description);
    int number() const { return m_number; }
    QString description() const { return m_description; }

private:
    int m_number;
    QString m_description;
};

// Leading-number rule: skip leading blanks/tabs/line feeds, ignore blanks inside the digits,
// optional sign, digits with at most one "." and an optional E/D exponent, or &H/&O integers.
// Reading stops at the first character that cannot continue the number; no number gives 0.
double vbVal(const QString& text);

// Nearest whole number, halves to the even neighbour; throws VbError(6, "Overflow") when the
// result does not fit the target type.
qint16 toInt16(double value);
qint32 toInt32(double value);
quint8 toUInt8(double value);

// A flag stored as "1"/"0" is true exactly when the numeric value of the text equals 1.
bool flagValue(const QString& text);
