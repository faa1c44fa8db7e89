#pragma once
// Workspace file framing for the core tests. Qt Core only, so the tests that run the real
// executable can use it too.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <utility>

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

// The records of a workspace file by tag ("[MainRect]" ...), each the value after its tag.
inline QHash<QByteArray, QByteArray> workspaceRecords(const QString& path)
{
    QFile f(path);
    QHash<QByteArray, QByteArray> records;
    if (!f.open(QIODevice::ReadOnly))
        return records;
    const QByteArray bytes = f.readAll();
    for (qsizetype at = 0; at + 2 <= bytes.size();) {
        const qsizetype length = (quint8(bytes[at]) | quint8(bytes[at + 1]) << 8) + 1;
        const QByteArray text = bytes.mid(at + 2, length);
        const qsizetype end = text.indexOf(']');
        if (text.startsWith('[') && end > 0 && !records.contains(text.left(end + 1)))
            records.insert(text.left(end + 1), text.mid(end + 1));
        at += 2 + length;
    }
    return records;
}

// The record every workspace begins with, here with no coordinates: loading it leaves the main
// window where it is.
inline QByteArray mainRectRecord()
{
    return frameRecord("[MainRect]");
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

// Where the record framed at `pos` of a file ends, as the length field of its two bytes reads.
inline qsizetype recordEndAt(const QByteArray& file, qsizetype pos)
{
    return pos + firstRecordEnd(file.mid(pos, 2));
}

// Ordinary lines of notes, with no record tag in them.
inline QList<QByteArray> noteLines()
{
    return {"The unit in studio A answers on port 80.", "Mails go to the duty engineer and to the studio manager.",
            "- call the engineer before a restart", "- check the silence limits after each change", ""};
}

// A page with each of `placed` lines beginning at its byte offset, in order, the first at 0.
// Lines of `fill` fill the space before each one (the last of them cut to fit), and after the last
// one up to `size` bytes.
inline QByteArray pageWithLinesAt(const QList<std::pair<qsizetype, QByteArray>>& placed, qsizetype size,
                                  const QList<QByteArray>& fill = noteLines())
{
    QByteArray out;
    qsizetype next = 0;
    const auto fillTo = [&](qsizetype end) {
        while (out.size() < end) {
            const QByteArray line = fill.at(next++ % fill.size());
            const qsizetype room = end - out.size();
            if (line.size() + 2 <= room)
                out += line + "\r\n";
            else if (room >= 2)
                out += line.left(room - 2) + "\r\n";
            else
                out += "\n";
        }
    };
    for (const auto& [offset, line] : placed) {
        fillTo(offset);
        out += line;
    }
    fillTo(size);
    out.truncate(size);
    return out;
}

// Markdown notes on the alarm mails. The heading's "# " reads as the length of a record of 8,228
// bytes that begins with "[SMTP.AdditionalMsg]"; the list line "- [HOST.LOGFORMAT] ..." begins
// exactly where that record ends, at byte 8,230, and its own "- " reads as a record up to byte
// 16,470. Framed, the page ends where the record read from there ends: a later line is placed so
// that the word "login" is cut there ("lo" | "gin"), and "gi" reads as a record that ends with
// the page, at 43,456 bytes. Otherwise ordinary lines go on to 20,000 bytes.
inline QByteArray alarmMailNotes(bool framed)
{
    const QByteArray heading = "# [SMTP.AdditionalMsg] what our alarm mails say\r\n";
    const QByteArray listLine = "- [HOST.LOGFORMAT] the header and entry lines of each unit's log\r\n";
    const qsizetype listAt = firstRecordEnd(heading);
    const qsizetype thirdAt = listAt + firstRecordEnd(listLine);
    if (!framed)
        return pageWithLinesAt({{0, heading}, {listAt, listLine}}, 20000);
    const QByteArray lead = "The unit asks for a lo";
    return pageWithLinesAt(
        {{0, heading}, {listAt, listLine}, {thirdAt - lead.size(), lead + "gin before each poll.\r\n"}},
        thirdAt + firstRecordEnd("gi"));
}

// A settings page in the style of an INI file, its first line blank: that "\r\n" reads as the
// length of a record of 2,574 bytes that begins with the section "[SMTP.AdditionalMsg]"; another
// blank line begins exactly where it ends, at byte 2,576, before the section "[HOST.LOGFORMAT]",
// and reads as a record up to byte 5,152. Settings lines fill it to `size` bytes.
inline QByteArray iniStylePage(qsizetype size)
{
    const QByteArray first = "\r\n[SMTP.AdditionalMsg]\r\n";
    const QByteArray second = "\r\n[HOST.LOGFORMAT]\r\n";
    return pageWithLinesAt({{0, first}, {firstRecordEnd(first), second}}, size,
                           {"; alarm mail settings", "Text=Level %level on %sitename", "Subject=%alarmname triggered",
                            "Server=mail.example.org", ""});
}
