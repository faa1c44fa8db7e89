/*
 * Byte helpers for 16-bit words and byte arrays: low and high byte, a word from two bytes, one
 * bit's test, and a slice of a byte array as text, either its characters or its bytes' decimal
 * numbers.
 */
#include "core/modBinaryUtils.h"

#include "core/ErrorTrap.h"
#include "core/VbRuntime.h"
#include "platform/AnsiCodec.h"

quint8 LoByte(qint32 value)
{
    return quint8(value & 0xFF);
}

quint8 HiByte(qint32 value)
{
    const quint32 bits = quint32(value);
    // Bit 7 of the result is set when any bit from 15 upward is, so 0x1234 gives 0x12, -1 gives
    // 0xFF and 0x10000 gives 0x80.
    return quint8(((bits >> 8) & 0x7F) | ((bits >> 15) != 0 ? 0x80 : 0));
}

qint32 MakeWord(quint8 high, quint8 low)
{
    return qint32(high) * 256 + low;
}

qint32 BytesToWord(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        throw VbError(9);
    // Byte 0 is the low byte: {0x34, 0x12} gives 0x1234.
    return MakeWord(quint8(bytes.at(1)), quint8(bytes.at(0)));
}

bool IsBitSet(quint8 value, quint8 bit)
{
    if (bit > 7)
        throw VbError(6);
    return (value >> bit) & 1;
}

QString BinArr2Str(const QByteArray& bytes, qint32 start, qint32 length, bool stopAtNul, bool asText, bool keep255)
{
    StepTrap trap(QStringLiteral("BinArr2Str"), QStringLiteral("Module"), QStringLiteral("modBinaryUtils"));
    const qint32 upper = qint32(bytes.size()) - 1;
    if (start == -1)
        start = 0;
    if (length == -1)
        length = upper + 1;
    // Length is capped at the array's size, not at what follows start, so indexes past the end are
    // skipped in the loop.
    if (length > upper + 1)
        length = upper + 1;
    QString result;
    if (upper < 0)
        return result;
    QByteArray text;
    const qint64 last = qint64(start) + length - 1;
    for (qint64 i = start; i <= last; ++i) {
        if (i < 0) {
            // Below the array's first element: the element does not exist.
            trap.log(9, vbErrorDescription(9), 100);
            continue;
        }
        if (i > upper)
            continue;
        const quint8 b = quint8(bytes.at(i));
        if (stopAtNul && b == 0)
            break;
        if (asText) {
            if (b == 255 && !keep255)
                continue;
            text.append(char(b));
        } else {
            // Without asText the decimal numbers are joined with no separator: bytes {1, 23} give
            // "123".
            text.append(QByteArray::number(b));
        }
    }
    result = fromAnsi(text);
    return result;
}
