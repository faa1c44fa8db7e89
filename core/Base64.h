#pragma once
#include <QString>

// Base64 over the bytes of the text as the program's own text lines hold them (toAnsiOrUtf8):
// Windows-1252, one byte a character, where that code page holds the text; UTF-8 where it does not.
// The decoder reads the bytes back the same way (fromAnsiOrUtf8).
QString Base64Encode(const QString& text);
QString Base64Decode(const QString& text);
