#include "core/IniFile.h"

#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/SaveReports.h"
#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "platform/AnsiCodec.h"
#include "platform/ControlCharacters.h"
#include "platform/SystemErrors.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


// How the file's lines are read and a new line written. Each line is read by itself: one that is
// valid UTF-8 and holds a byte above 127 as UTF-8, any other as 8-bit text (Windows-1252), so a
// line an editor saved in UTF-8 and one an earlier version appended in 8-bit both read as written.
// A file that begins with UTF-8's byte-order mark (`utf8`) gets its new lines in UTF-8; so does a
// file without the mark whose lines beyond ASCII are all UTF-8 (`utf8Lines`), as an editor saves
// it. Any other file gets them in 8-bit where that holds the text.
struct LineCodec {
    bool utf8 = false;
    bool utf8Lines = false;
    QString decode(const QByteArray& bytes) const { return fromAnsiOrUtf8(bytes); }
    QByteArray encode(const QString& text) const { return utf8 || utf8Lines ? text.toUtf8() : toAnsiOrUtf8(text); }
};

// The settings file as one read found it.
struct WholeRead {
    QByteArray bytes;    // all of it, its UTF-8 byte-order marks left out; empty when there is no file
    QByteArray marks;    // the UTF-8 byte-order marks it begins with, as many as there are
    LineCodec codec;     // how its lines are read
    bool noFile = false; // nothing under that name can be opened and stat()ed: a write makes it anew
    QString failure;     // why what it holds cannot be used; empty when read whole, or when no entry
                         // of that name exists (a first run)
};

// The form the program reads: 8-bit text, or UTF-8 after its byte-order mark. UTF-16 (with a mark
// of either byte order, or without, when it shows as NUL bytes) and binary files are not it.
void checkForm(WholeRead& read)
{
    const QByteArray& bytes = read.bytes;
    QString why;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        why = QStringLiteral("it begins with a UTF-16 byte-order mark");
    else if (bytes.contains('\0'))
        why = QStringLiteral("it holds NUL bytes");
    if (!why.isEmpty()) {
        read.failure = QStringLiteral("the file is not 8-bit text (%1)").arg(why);
        return;
    }
    // A file saved in UTF-8 twice over by an editor begins with the mark twice: each is left out,
    // and a write puts them back as they were.
    while (read.bytes.startsWith(kUtf8Mark)) {
        read.bytes.remove(0, kUtf8Mark.size());
        read.marks.append(kUtf8Mark);
        read.codec.utf8 = true;
    }
}

// Reads the file whole. A read that fails partway (an I/O error) is a failure, never a shorter
// file: what it got is not what the file holds.
WholeRead readWhole(const QString& path)
{
    WholeRead read;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat target {};
        if (::stat(native.constData(), &target) != 0) {
            read.noFile = true;
            struct stat entry {};
            if (::lstat(native.constData(), &entry) != 0 && (errno == ENOENT || errno == ENOTDIR))
                return read;
            if (S_ISLNK(entry.st_mode) && error == ENOENT) {
                read.failure = QStringLiteral("the file cannot be read (it is a link to \"%1\", which does not exist)")
                                   .arg(finalSavePath(path));
                return read;
            }
        }
        read.failure = QStringLiteral("the file cannot be read (%1)").arg(systemErrorText(error));
        return read;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        read.failure = QStringLiteral("the file cannot be read (%1)").arg(systemErrorText(errno));
    } else if (S_ISDIR(status.st_mode)) {
        read.failure = QStringLiteral("the file cannot be read (%1)").arg(systemErrorText(EISDIR));
    } else if (!S_ISREG(status.st_mode)) {
        read.failure = QStringLiteral("the file cannot be read (it is not a regular file)");
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                read.failure = QStringLiteral("the file could not be read whole (%1)").arg(systemErrorText(errno));
                break;
            }
            if (got == 0)
                break;
            read.bytes.append(buffer, qsizetype(got));
        }
    }
    ::close(fd);
    if (read.failure.isEmpty())
        checkForm(read);
    else
        read.bytes.clear();
    return read;
}

// Files whose failed reads the error log has told of in this run: each is told once, however often
// the start and the options window read it.
QSet<QString>& filesToldUnread()
{
    static QSet<QString> files;
    return files;
}

void tellUnread(const QString& path, const QString& failure)
{
    if (filesToldUnread().contains(path))
        return;
    filesToldUnread().insert(path);
    LogError(QStringLiteral("Settings not read from %1: %2").arg(path, failure));
}

// One line of the file with its own line ending, so a rewrite can keep every other line byte for byte.
struct Line {
    QByteArray text;   // without the line ending
    QByteArray ending; // "\r\n", "\n", "\r" or "" (last line without one)
};

QList<Line> splitLines(const QByteArray& bytes)
{
    QList<Line> lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start < n) {
        qsizetype i = start;
        while (i < n && bytes.at(i) != '\r' && bytes.at(i) != '\n')
            ++i;
        Line line{bytes.mid(start, i - start), QByteArray()};
        if (i < n) {
            if (bytes.at(i) == '\r' && i + 1 < n && bytes.at(i + 1) == '\n')
                line.ending = "\r\n";
            else
                line.ending = bytes.mid(i, 1);
            i += line.ending.size();
        }
        lines.append(line);
        start = i;
    }
    return lines;
}

// The section name of a "[name]" line, or nothing.
std::optional<QString> sectionName(const QByteArray& line, const LineCodec& codec)
{
    const QString text = codec.decode(line).trimmed();
    if (!text.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return text.mid(1, close - 1).trimmed();
}

// The key of a "key=value" line (and the raw value after the first "="), or nothing.
std::optional<std::pair<QString, QString>> keyValue(const QByteArray& line, const LineCodec& codec)
{
    const QString text = codec.decode(line);
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        return std::nullopt;
    return std::make_pair(text.left(eq).trimmed(), text.mid(eq + 1));
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString cleanValue(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            value = value.mid(1, value.size() - 2);
    }
    return value;
}

// Index range [first, end) of the lines that belong to the first section with this name, the
// header excluded; nothing when the section is missing. Blanks around the name count as little as
// in a header, which is written without them.
std::optional<std::pair<qsizetype, qsizetype>> findSection(const QList<Line>& lines, const QString& section,
                                                           const LineCodec& codec)
{
    const QString wanted = section.trimmed();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines.at(i).text, codec);
        if (!name || !sameName(*name, wanted))
            continue;
        qsizetype end = i + 1;
        while (end < lines.size() && !sectionName(lines.at(end).text, codec))
            ++end;
        return std::make_pair(i + 1, end);
    }
    return std::nullopt;
}

bool containsBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// What the writer never puts in a line: a control character other than the tab.
bool holdsControlCharacter(const QString& line)
{
    return std::any_of(line.begin(), line.end(), [](QChar c) { return c != u'\t' && isControlCharacter(c); });
}

// An interrupted WriteINI leaves its temporary file beside the settings file, holding the
// beginning of what the writer writes: nothing yet, or (after UTF-8's byte-order marks, or a part
// of one, where the file began with them) a section header followed by section headers, "key=value"
// lines and blank lines, the last of them possibly cut short. Anything else under that name (a
// comment, a line of no such form, a control character) is not the writer's.
bool isIniLeftover(QIODevice& file)
{
    // Far larger than a settings file grows.
    constexpr qint64 kLargest = 1 << 20;
    const QByteArray bytes = file.read(kLargest + 1);
    if (bytes.size() > kLargest)
        return false;
    // A file that began with UTF-8's byte-order mark is written back with it.
    LineCodec codec;
    QByteArrayView rest(bytes);
    while (rest.startsWith(kUtf8Mark)) {
        rest = rest.sliced(kUtf8Mark.size());
        codec.utf8 = true;
    }
    if (kUtf8Mark.startsWith(rest))
        return true;
    if (rest.front() != '[')
        return false;
    const QList<Line> lines = splitLines(rest.toByteArray());
    for (const Line& line : lines) {
        const QString decoded = codec.decode(line.text);
        if (holdsControlCharacter(decoded))
            return false;
        const QString text = decoded.trimmed();
        if (line.ending.isEmpty() && &line == &lines.back())
            return !text.startsWith(QLatin1Char(';')) && !text.startsWith(QLatin1Char('#'));
        const auto kv = keyValue(line.text, codec);
        const bool entry = kv && !kv->first.isEmpty() && !kv->first.startsWith(QLatin1Char(';'))
                           && !kv->first.startsWith(QLatin1Char('#')) && !kv->first.startsWith(QLatin1Char('['));
        if (!text.isEmpty() && !sectionName(line.text, codec) && !entry)
            return false;
    }
    return true;
}

} // namespace

QStringList ReadINIReadings(const QString& section, const QString& key, const QString& file)
{
    const QString path = file.isEmpty() ? g_SettingsIni : file;
    const WholeRead read = readWhole(path);
    if (!read.failure.isEmpty()) {
        tellUnread(path, read.failure);
        return {QString()};
    }
    const QList<Line> lines = splitLines(read.bytes);
    const auto range = findSection(lines, section, read.codec);
    if (!range)
        return {QString()};
    for (qsizetype i = range->first; i < range->second; ++i) {
        const QByteArray& text = lines.at(i).text;
        const auto kv = keyValue(text, read.codec);
        if (!kv || !sameName(kv->first, key.trimmed()))
            continue;
        QStringList readings{cleanValue(kv->second)};
        // Without the file's mark, a line of UTF-8 may be an earlier version's 8-bit line: that
        // version wrote every line so.
        if (!read.codec.utf8 && isUtf8BeyondAscii(text)) {
            const QString ansi = fromAnsi(text);
            const QString other = cleanValue(ansi.mid(ansi.indexOf(QLatin1Char('=')) + 1));
            if (other != readings.first())
                readings.append(other);
        }
        return readings;
    }
    return {QString()};
}

QString ReadINI(const QString& section, const QString& key, const QString& file)
{
    return ReadINIReadings(section, key, file).first();
}

qint16 WriteINI(const QString& section, const QString& key, const QString& value, const QString& file)
{
    const QString path = file.isEmpty() ? g_SettingsIni : file;
    const QString name = key.trimmed();
    // A line break in a value or a key, or "=" / brackets in a key, would write lines of its own
    // into the file (another key, another section): such a write is refused.
    const bool badSection = section.trimmed().isEmpty() || containsBreak(section) || section.contains(QLatin1Char(']'));
    const bool badKey = name.isEmpty() || containsBreak(name) || name.contains(QLatin1Char('='))
                        || name.contains(QLatin1Char('[')) || name.contains(QLatin1Char(']'));
    if (badSection || badKey || containsBreak(value)) {
        StepTrap(QStringLiteral("WriteINI"), QStringLiteral("Module"), QStringLiteral("modMain"))
            .log(5, vbErrorDescription(5), 20);
        return 0;
    }

    // A write that fails leaves the file as it was and is told in the error log (once for a run of
    // failures); the callers go on whatever the result. Only a whole read of a form this program
    // reads is written back: anything less would lose what the file holds.
    const QString what = QStringLiteral("Settings");
    const WholeRead read = readWhole(path);
    if (!read.failure.isEmpty() && !read.noFile) {
        SaveOutcome unread;
        unread.failure = read.failure;
        logRepeatedSaveOutcome(what, path, unread);
        return 0;
    }
    const QByteArray& original = read.bytes;
    QList<Line> lines = splitLines(original);
    LineCodec codec = read.codec;
    bool utf8Line = false;
    if (!codec.utf8) {
        bool ansiLine = false;
        for (const Line& l : std::as_const(lines)) {
            if (beyondAscii(l.text))
                (isUtf8BeyondAscii(l.text) ? utf8Line : ansiLine) = true;
        }
        codec.utf8Lines = utf8Line && !ansiLine;
    }
    const QString entryText = name + QLatin1Char('=') + value;
    const QByteArray entry = codec.encode(entryText);
    // A text 8-bit cannot hold turns a file of 8-bit lines into UTF-8 with the mark: each of its
    // other lines is read as it always was and written again in UTF-8, its meaning unchanged. Not
    // so a file with a line of UTF-8 beyond ASCII: without the mark that line may be an earlier
    // version's 8-bit line too (ReadINIReadings), and the mark would leave it its UTF-8 reading
    // alone. Such a file keeps every other line byte for byte and gets the new line in UTF-8 by
    // itself, which reads as UTF-8 as every such line does.
    if (!codec.utf8 && !utf8Line && entry != toAnsi(entryText)) {
        codec.utf8 = true;
        for (Line& l : lines)
            l.text = fromAnsiOrUtf8(l.text).toUtf8();
    }
    // New lines follow the file's own line ending; a new file gets CR LF.
    QByteArray eol = "\r\n";
    for (const Line& l : lines) {
        if (!l.ending.isEmpty()) {
            eol = l.ending;
            break;
        }
    }

    const auto range = findSection(lines, section, codec);
    if (range) {
        qsizetype insertAt = range->first;
        bool replaced = false;
        for (qsizetype i = range->first; i < range->second; ++i) {
            const auto kv = keyValue(lines.at(i).text, codec);
            if (kv && sameName(kv->first, name)) {
                // A line that already says this is kept as it is, in whichever form it was written.
                if (codec.decode(lines.at(i).text) != entryText)
                    lines[i].text = entry;
                replaced = true;
                break;
            }
            if (!codec.decode(lines.at(i).text).trimmed().isEmpty())
                insertAt = i + 1;
        }
        if (!replaced) {
            if (insertAt > 0 && lines[insertAt - 1].ending.isEmpty())
                lines[insertAt - 1].ending = eol;
            lines.insert(insertAt, Line{entry, eol});
        }
    } else {
        if (!lines.isEmpty() && lines.back().ending.isEmpty())
            lines.back().ending = eol;
        lines.append(Line{codec.encode(QLatin1Char('[') + section.trimmed() + QLatin1Char(']')), eol});
        lines.append(Line{entry, eol});
    }

    QByteArray out;
    out.reserve(original.size() + entry.size() + 16);
    if (codec.utf8)
        out.append(read.marks.isEmpty() ? kUtf8Mark.toByteArray() : read.marks);
    for (const Line& l : lines)
        out += l.text + l.ending;

    // Written aside and renamed into place: a failed write never leaves half a settings file. What
    // such a write cut off left beside the file goes first.
    logRemovedLeftovers(removeSaveLeftovers(path, isIniLeftover), path);
    return logRepeatedSaveOutcome(what, path, saveFileAtomically(path, out)) ? 1 : 0;
}

bool iniReadFailed(const QString& file)
{
    return filesToldUnread().contains(file.isEmpty() ? g_SettingsIni : file);
}

void resetIniFileState()
{
    filesToldUnread().clear();
}
