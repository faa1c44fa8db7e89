#pragma once
#include <QString>

// Base64 over the Windows-1252 bytes of the text (each character stands for one byte).
QString Base64Encode(const QString& text);
QString Base64Decode(const QString& text);
