#pragma once
#include <QString>

// Base64 over the bytes of a text, as the SMTP user name and password are held and the workspace
// keeps them. Text that Windows-1252 holds is its 8-bit bytes, one a character, in standard
// Base64, as every earlier version wrote it. Text beyond that code page is its UTF-8 bytes, and
// their Base64 follows the mark below, which standard Base64 never holds. So the decoder never
// guesses: Base64 without the mark is read as 8-bit bytes whatever they look like, Base64 behind it
// as UTF-8.
inline constexpr char kBase64Utf8Mark = '~';

QString Base64Encode(const QString& text);
QString Base64Decode(const QString& text);
// The standard Base64 of the bytes (the mark left out): what goes out to a mail server.
QString Base64Bytes(const QString& text);
