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

// Leading-number rule: skip leading blanks/tabs/line feeds, ignore blanks inside the digits,
// optional sign, digits with at most one "." and an optional E/D exponent, or &H/&O integers.
// Reading stops at the first character that cannot continue the number; no number gives 0.
// &H/&O values up to FFFF are 16-bit signed ("&HFFFF" is -1), up to FFFFFFFF 32-bit signed.
// Throws VbError(6) for a value too large for a double or for 32 bits (&H/&O).
double vbVal(const QString& text);

// Nearest whole number, halves to the even neighbour; throws VbError(6, "Overflow") when the
// result does not fit the target type.
qint16 toInt16(double value);
qint32 toInt32(double value);
quint8 toUInt8(double value);

// The number a text starts with (the leading-number rule) without throwing: 0 when there is none or
// it is too large to read; `ok` (when given) tells the latter apart.
double readLeadingNumber(const QString& text, bool* ok = nullptr);

// A number written as text the way the program's two number types print: a plain decimal for a
// whole number, otherwise up to 15 significant digits for a double (text boxes, settings) and up
// to 7 for a single (window coordinates in twips, as the workspace file holds them).
QString numberText(double value);
QString singleText(double value);

// A flag stored as "1"/"0" is true exactly when the numeric value of the text equals 1 (never throws).
bool flagValue(const QString& text);
