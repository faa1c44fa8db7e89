/*
 * Byte helpers: low and high byte, a word from two bytes, one bit's test, a byte slice as text.
 */
#pragma once
#include <QByteArray>
#include <QString>

quint8 LoByte(qint32 value);
quint8 HiByte(qint32 value);
qint32 MakeWord(quint8 high, quint8 low);
qint32 BytesToWord(const QByteArray& bytes);
bool IsBitSet(quint8 value, quint8 bit);
QString BinArr2Str(const QByteArray& bytes, qint32 start, qint32 length, bool stopAtNul, bool asText, bool keep255);
