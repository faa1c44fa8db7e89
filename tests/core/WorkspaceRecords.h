#pragma once
// Workspace file framing for the core tests. Qt Core only, so the tests that run the real
// executable can use it too.

#include <QByteArray>

// One record as the workspace file frames it: two bytes (low first) holding the text's length
// less one, then the text.
inline QByteArray frameRecord(const QByteArray& text)
{
    const int n = int(text.size()) - 1;
    QByteArray out;
    out.append(char(n & 0xFF));
    out.append(char((n >> 8) & 0xFF));
    out.append(text);
    return out;
}

// A notes file whose first line puts a record tag after a heading, list or quote mark ("# ",
// "- ", "> "): its first two characters read as a record length of about 8 KB. Lines of text
// fill it to `size` bytes.
inline QByteArray notesFile(const QByteArray& firstLine, qsizetype size)
{
    static const QByteArray lines[] = {"The unit in studio A answers on port 80.\r\n", "\r\n",
                                       "- call the engineer before a restart\r\n",
                                       "- check the silence limits after each change\r\n"};
    QByteArray out = firstLine;
    out.append("\r\n");
    for (int i = 0; out.size() < size; ++i)
        out += lines[i % 4];
    out.truncate(size);
    return out;
}

// The bytes of a file up to the end of its first record, as the length field of its first two
// bytes reads: the size at which a notes file holds that record whole.
inline qsizetype firstRecordEnd(const QByteArray& firstLine)
{
    return 2 + quint8(firstLine.at(0)) + 256 * quint8(firstLine.at(1)) + 1;
}

// A text that begins with `start` (a mark and a record tag) and goes on as one paragraph, with no
// line break, to `size` bytes: its first record, read by the length its first two characters give,
// is a single line of text.
inline QByteArray paragraphFile(const QByteArray& start, qsizetype size)
{
    static const QByteArray sentences[] = {" The alarm mails of studio A go out through this server.",
                                           " Ask the engineer before changing it, and note the date."};
    QByteArray out = start;
    for (int i = 0; out.size() < size; ++i)
        out += sentences[i % 2];
    out.truncate(size);
    return out;
}

// A text whose first line is `firstLine` (a mark and a password tag), followed by lines of Base64
// text (a key pasted into notes), `size` bytes in all.
inline QByteArray base64LinesFile(const QByteArray& firstLine, qsizetype size)
{
    QByteArray out = firstLine;
    out.append("\r\n");
    for (int i = 0; out.size() < size; ++i)
        out.append(QByteArray(57, char('a' + i % 26)).toBase64()).append("\r\n");
    out.truncate(size);
    return out;
}
