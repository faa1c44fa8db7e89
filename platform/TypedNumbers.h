#pragma once
// A whole number as the operator types it into a number box: the way the system's language writes
// it. Every number box of the program reads its text through this, and stores or sends the value
// in plain ASCII digits.

#include <QLocale>
#include <QString>

#include <optional>

// The whole number a box's text holds, written the way `locale` writes numbers:
//  - blanks around it (spaces of any width, tabs) are ignored, and so are the marks that keep a
//    sign's direction in right-to-left text;
//  - an optional sign ("+", "-", the minus sign U+2212, or the language's own signs);
//  - digits of any script (ASCII, Arabic-Indic, Devanagari, Thai, full-width, ...);
//  - optionally the language's group separator, at the places the language puts it ("1.500" and
//    "1.234.567" in German, "1,50,000" in Hindi); where the language groups with a space, any kind
//    of space counts (NBSP, narrow NBSP, a plain space).
// Anything else gives nullopt: an empty text, a decimal point or fraction ("1,5" in German, "1.5"
// in English), a separator out of its place ("1.50" in German), letters, or a value beyond
// +-999,999,999,999,999. The text is never read as its leading digits.
std::optional<qint64> readTypedWholeNumber(const QString& text, const QLocale& locale = QLocale());
