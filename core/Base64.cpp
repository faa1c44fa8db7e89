/*
 * Encodes text as standard base64 and back, choosing the byte form first: text that fits the ANSI
 * code page is encoded from its ANSI bytes, anything else from UTF-8 with kBase64Utf8Mark placed
 * before the output. Decoding reads that leading mark to pick the same form, and Base64Bytes
 * strips it to leave the bare base64 characters.
 */
#include "core/Base64.h"

#include "platform/AnsiCodec.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kPad = 64;
constexpr int kInvalid = -1;

// Maps each alphabet character to its 6-bit value, '=' to kPad (64) and every other byte to
// kInvalid; the table is rebuilt on every decode call.
std::array<int, 256> InitDecodeTable()
{
    std::array<int, 256> table;
    table.fill(kInvalid);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    table['='] = kPad;
    return table;
}

quint8 ShiftLeftByte(quint8 value, int count)
{
    if (count == 0)
        return value;
    // Counts outside 0 to 7 yield 0 instead of shifting; the quint8 cast drops bits pushed past
    // the top.
    if (count < 1 || count > 7)
        return 0;
    return quint8(value << count);
}

quint8 ShiftRightByte(quint8 value, int count)
{
    if (count == 0)
        return value;
    if (count < 1 || count > 7)
        return 0;
    return quint8(value >> count);
}

void EncodeTriplet(quint8 a, quint8 b, quint8 c, char* out)
{
    out[0] = kAlphabet[ShiftRightByte(a, 2)];
    out[1] = kAlphabet[ShiftLeftByte(a & 0x03, 4) | ShiftRightByte(b, 4)];
    out[2] = kAlphabet[ShiftLeftByte(b & 0x0F, 2) | ShiftRightByte(c, 6)];
    out[3] = kAlphabet[c & 0x3F];
}

void DecodeQuad(int a, int b, int c, int d, QByteArray& out)
{
    out.append(char(ShiftLeftByte(quint8(a), 2) | (ShiftRightByte(quint8(b), 4) & 0x03)));
    out.append(char(ShiftLeftByte(quint8(b & 0x0F), 4) | (ShiftRightByte(quint8(c), 2) & 0x0F)));
    out.append(char(ShiftLeftByte(quint8(c & 0x03), 6) | quint8(d & 0x3F)));
}

} // namespace

QString Base64Encode(const QString& text)
{
    const bool utf8 = !fitsAnsi(text);
    const QByteArray bytes = utf8 ? text.toUtf8() : toAnsi(text);
    QByteArray out;
    if (utf8)
        out.append(kBase64Utf8Mark);
    out.reserve((bytes.size() + 2) / 3 * 4);
    char quad[4];
    // Example: 4 bytes give one whole group and a rest of 1, encoded as 4 characters plus 2
    // characters and "==", 8 in all.
    const qsizetype whole = bytes.size() / 3 * 3;
    for (qsizetype i = 0; i < whole; i += 3) {
        EncodeTriplet(quint8(bytes[i]), quint8(bytes[i + 1]), quint8(bytes[i + 2]), quad);
        out.append(quad, 4);
    }
    const qsizetype rest = bytes.size() - whole;
    if (rest == 1) {
        EncodeTriplet(quint8(bytes[whole]), 0, 0, quad);
        out.append(quad, 2).append("==");
    } else if (rest == 2) {
        EncodeTriplet(quint8(bytes[whole]), quint8(bytes[whole + 1]), 0, quad);
        out.append(quad, 3).append('=');
    }
    return QString::fromLatin1(out);
}

QString Base64Decode(const QString& text)
{
    const bool utf8 = text.startsWith(QLatin1Char(kBase64Utf8Mark));
    const std::array<int, 256> table = InitDecodeTable();
    QByteArray out;
    int group[4];
    int filled = 0;
    // Any character above 0xFF or outside the table makes the whole result empty; characters after
    // the last complete group of four are dropped.
    for (const QChar ch : QStringView(text).sliced(utf8 ? 1 : 0)) {
        if (ch.unicode() > 0xFF)
            return QString();
        const int value = table[ch.unicode()];
        if (value == kInvalid)
            return QString();
        group[filled++] = value;
        if (filled < 4)
            continue;
        filled = 0;
        DecodeQuad(group[0], group[1], group[2], group[3], out);
        // Each group is cut by its own padding, so padded groups may follow one another.
        if (group[3] == kPad)
            out.chop(1);
        if (group[2] == kPad)
            out.chop(1);
    }
    return utf8 ? QString::fromUtf8(out) : fromAnsi(out);
}

QString Base64Bytes(const QString& text)
{
    return text.startsWith(QLatin1Char(kBase64Utf8Mark)) ? text.mid(1) : text;
}
