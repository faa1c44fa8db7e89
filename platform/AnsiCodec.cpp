/*
 * Converts between QString and Windows-1252 bytes: bytes 0x80 to 0x9F go through the kHigh table,
 * and every other byte is the same number as its character. toAnsiOrUtf8 and fromAnsiOrUtf8
 * choose, line by line, between that 8-bit form and UTF-8, so that a line comes back exactly as it
 * was written. fromAnsiOrUtf8Lines applies the reading rule to each line of a whole file. The HTML
 * helpers decide whether a file counts as HTML from its name or its first line.
 */
#include "platform/AnsiCodec.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// Windows-1252 bytes 0x80 to 0x9F. The five bytes the code page leaves unassigned map to the C1
// control of the same number, as Windows converts them, so every byte value survives a round trip.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char encodeChar(char16_t c)
{
    // Characters below 0x80 and from 0xA0 to 0xFF have the same number in Windows-1252, so they
    // pass straight through; for example, U+00E9 becomes byte 0xE9.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    // Any other character is searched for in the table, where position i stands for byte 0x80 + i.
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == c)
            return static_cast<char>(0x80 + i);
    }
    // Any character not in the table becomes '?', including a surrogate on its own.
    return '?';
}

} // namespace

QByteArray toAnsi(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A character outside the basic plane is one character to the reader, one "?" here.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        // After the low half is skipped, the high surrogate is encoded; it is never in the table,
        // so the whole pair gives one '?'.
        out.append(encodeChar(c.unicode()));
    }
    return out;
}

QString fromAnsi(const QByteArray& bytes)
{
    QString out;
    // Each byte yields exactly one UTF-16 unit, so the output is sized once and filled by index.
    out.resize(bytes.size());
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        d[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(b);
    }
    return out;
}

bool fitsAnsi(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // encodeChar returns '?' for a character it cannot map, so '?' counts as a failure unless
        // the text really held a '?'.
        if (encodeChar(c) == '?' && c != u'?')
            return false;
    }
    return true;
}

namespace {

// UTF-8 as it stands: a leading mark is a character of the text, not a mark to drop.
std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // With Stateless, a sequence left unfinished at the end of the bytes also counts as an error.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

bool beyondAscii(QByteArrayView bytes)
{
    // Tests the high bit of every byte; empty bytes give false.
    return std::any_of(bytes.begin(), bytes.end(), [](char b) { return (b & 0x80) != 0; });
}

bool isUtf8BeyondAscii(const QByteArray& bytes)
{
    return beyondAscii(bytes) && decodeUtf8(bytes).has_value();
}

QByteArray toAnsiOrUtf8(const QString& text)
{
    if (fitsAnsi(text)) {
        QByteArray bytes = toAnsi(text);
        // "é" encodes to 0xE9 alone, which is not valid UTF-8, so it stays 8-bit. "Ã©" encodes to
        // C3 A9, which is valid UTF-8 and would read back as "é", so it is written in UTF-8
        // instead.
        if (!isUtf8BeyondAscii(bytes))
            return bytes;
    }
    return text.toUtf8();
}

QString fromAnsiOrUtf8(const QByteArray& bytes)
{
    // Pure ASCII skips the UTF-8 check, since both readings give the same text.
    if (beyondAscii(bytes)) {
        if (std::optional<QString> text = decodeUtf8(bytes))
            return *text;
    }
    // Bytes that are not valid UTF-8 fall back to 8-bit, which accepts any byte.
    return fromAnsi(bytes);
}

bool isHtmlFileName(QStringView path)
{
    return path.endsWith(u".htm", Qt::CaseInsensitive) || path.endsWith(u".html", Qt::CaseInsensitive);
}

bool isHtmlHeader(QStringView header)
{
    return header.startsWith(u"<html>", Qt::CaseInsensitive);
}

bool isHtmlFile(QStringView path, QStringView header)
{
    return isHtmlFileName(path) || isHtmlHeader(header);
}

QString fromAnsiOrUtf8Lines(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    qsizetype from = 0;
    while (from < bytes.size()) {
        // Each chunk runs up to and including its line feed, and the last chunk may have none.
        // Decoding the whole file at once would let a single 8-bit line make every UTF-8 line read
        // as 8-bit.
        const qsizetype lf = bytes.indexOf('\n', from);
        const qsizetype end = lf < 0 ? bytes.size() : lf + 1;
        out += fromAnsiOrUtf8(bytes.mid(from, end - from));
        from = end;
    }
    return out;
}
