#pragma once
// "8-bit ANSI" text as the program's files hold it: Windows-1252, "?" for what it cannot hold.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// UTF-8's byte-order mark.
inline constexpr QByteArrayView kUtf8Mark = "\xEF\xBB\xBF";

QByteArray toAnsi(const QString& text);
QString fromAnsi(const QByteArray& bytes);

// Whether Windows-1252 holds every character of the text.
bool fitsAnsi(const QString& text);

// A line of one of the program's own text files. Text that Windows-1252 holds is written in 8-bit,
// byte for byte as always; text it cannot hold, and the rare 8-bit text whose bytes would read as
// UTF-8, is written in UTF-8. fromAnsiOrUtf8 reads a line that is valid UTF-8 and holds a byte above
// 127 as UTF-8, any other line as 8-bit, so every text comes back as it was written.
QByteArray toAnsiOrUtf8(const QString& text);
QString fromAnsiOrUtf8(const QByteArray& bytes);

// A whole file of such lines: each line (up to and with its line feed) read on its own by
// fromAnsiOrUtf8, so a file whose lines were written one by one comes back whole.
QString fromAnsiOrUtf8Lines(const QByteArray& bytes);

// Whether the bytes hold a byte above 127.
bool beyondAscii(QByteArrayView bytes);

// Whether the bytes hold a byte above 127 and are valid UTF-8 as a whole.
bool isUtf8BeyondAscii(const QByteArray& bytes);
