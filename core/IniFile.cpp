#include "core/IniFile.h"

#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/SaveReports.h"
#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "platform/AnsiCodec.h"

#include <QFile>

#include <algorithm>

namespace {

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
std::optional<QString> sectionName(const QByteArray& line)
{
    const QString text = fromAnsi(line).trimmed();
    if (!text.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    if (close < 0)
        return std::nullopt;
    return text.mid(1, close - 1).trimmed();
}

// The key of a "key=value" line (and the raw value after the first "="), or nothing.
std::optional<std::pair<QString, QString>> keyValue(const QByteArray& line)
{
    const QString text = fromAnsi(line);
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
std::optional<std::pair<qsizetype, qsizetype>> findSection(const QList<Line>& lines, const QString& section)
{
    const QString wanted = section.trimmed();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines.at(i).text);
        if (!name || !sameName(*name, wanted))
            continue;
        qsizetype end = i + 1;
        while (end < lines.size() && !sectionName(lines.at(end).text))
            ++end;
        return std::make_pair(i + 1, end);
    }
    return std::nullopt;
}

bool containsBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

bool isControlCharacter(char c)
{
    return (uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7F;
}

// An interrupted WriteINI leaves its temporary file beside the settings file, holding the
// beginning of what the writer writes: nothing yet, or a section header followed by section
// headers, "key=value" lines and blank lines, the last of them possibly cut short. Anything else
// under that name (a comment, a line of no such form, a control character) is not the writer's.
bool isIniLeftover(QIODevice& file)
{
    // Far larger than a settings file grows.
    constexpr qint64 kLargest = 1 << 20;
    const QByteArray bytes = file.read(kLargest + 1);
    if (bytes.size() > kLargest)
        return false;
    if (bytes.isEmpty())
        return true;
    if (bytes.front() != '[')
        return false;
    const QList<Line> lines = splitLines(bytes);
    for (const Line& line : lines) {
        if (std::any_of(line.text.begin(), line.text.end(), isControlCharacter))
            return false;
        const QString text = fromAnsi(line.text).trimmed();
        if (line.ending.isEmpty() && &line == &lines.back())
            return !text.startsWith(QLatin1Char(';')) && !text.startsWith(QLatin1Char('#'));
        const auto kv = keyValue(line.text);
        const bool entry = kv && !kv->first.isEmpty() && !kv->first.startsWith(QLatin1Char(';'))
                           && !kv->first.startsWith(QLatin1Char('#')) && !kv->first.startsWith(QLatin1Char('['));
        if (!text.isEmpty() && !sectionName(line.text) && !entry)
            return false;
    }
    return true;
}

} // namespace

QString ReadINI(const QString& section, const QString& key, const QString& file)
{
    QFile f(file.isEmpty() ? g_SettingsIni : file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QList<Line> lines = splitLines(f.readAll());
    const auto range = findSection(lines, section);
    if (!range)
        return QString();
    for (qsizetype i = range->first; i < range->second; ++i) {
        const auto kv = keyValue(lines.at(i).text);
        if (kv && sameName(kv->first, key.trimmed()))
            return cleanValue(kv->second);
    }
    return QString();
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
    // failures); the callers go on whatever the result.
    const QString what = QStringLiteral("Settings");
    QByteArray original;
    {
        QFile f(path);
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly)) {
                SaveOutcome unread;
                unread.failure = QStringLiteral("the file cannot be read (%1)").arg(f.errorString());
                logRepeatedSaveOutcome(what, path, unread);
                return 0;
            }
            original = f.readAll();
        }
    }
    QList<Line> lines = splitLines(original);
    const QByteArray entry = toAnsi(name + QLatin1Char('=') + value);
    // New lines follow the file's own line ending; a new file gets CR LF.
    QByteArray eol = "\r\n";
    for (const Line& l : lines) {
        if (!l.ending.isEmpty()) {
            eol = l.ending;
            break;
        }
    }

    const auto range = findSection(lines, section);
    if (range) {
        qsizetype insertAt = range->first;
        bool replaced = false;
        for (qsizetype i = range->first; i < range->second; ++i) {
            const auto kv = keyValue(lines.at(i).text);
            if (kv && sameName(kv->first, name)) {
                lines[i].text = entry;
                replaced = true;
                break;
            }
            if (!fromAnsi(lines.at(i).text).trimmed().isEmpty())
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
        lines.append(Line{toAnsi(QLatin1Char('[') + section.trimmed() + QLatin1Char(']')), eol});
        lines.append(Line{entry, eol});
    }

    QByteArray out;
    out.reserve(original.size() + entry.size() + 16);
    for (const Line& l : lines)
        out += l.text + l.ending;

    // Written aside and renamed into place: a failed write never leaves half a settings file. What
    // such a write cut off left beside the file goes first.
    logRemovedLeftovers(removeSaveLeftovers(path, isIniLeftover), path);
    return logRepeatedSaveOutcome(what, path, saveFileAtomically(path, out)) ? 1 : 0;
}
