#pragma once
// The numeric rules the program applies to every text it reads as a number (settings, workspace
// values, unit pages, typed numbers). The error type and the whole-number conversions are the
// platform's (platform/VbError.h).

#include "platform/VbError.h"

#include <QString>

// Leading-number rule: skip leading blanks/tabs/line feeds, ignore blanks inside the digits,
// optional sign, digits with at most one "." and an optional E/D exponent, or &H/&O integers.
// Reading stops at the first character that cannot continue the number; no number gives 0.
// &H/&O values up to FFFF are 16-bit signed ("&HFFFF" is -1), up to FFFFFFFF 32-bit signed.
// Throws VbError(6) for a value too large for a double or for 32 bits (&H/&O); a value too small
// for a double is 0, whether it is written with an exponent or with many zeros.
double vbVal(const QString& text);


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
