#include "settings/SettingsRules.h"

#include "platform/AnsiCodec.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace SettingsRules {

QString shortestNumber(double value)
{
    if (value == 0)
        return QStringLiteral("0");
    QString text = QString::number(value, 'g', 15);
    return text.toUpper();
}

QString labelCode(int index)
{
    if (index < 9)
        return QString::number(index + 1);
    return QString(QChar(char16_t(u'k' + index - 9)));
}

qsizetype firstCharUnitCannotTake(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = charLengthAt(text, i);
        if (!fitsAnsi(text.mid(i, length)))
            return i;
        i += length - 1;
    }
    return -1;
}

QString unitCannotTakeMessage(const QString& text, qsizetype at, bool secret)
{
    const QString rule = QStringLiteral("The unit stores only Western European (Windows-1252) characters.");
    if (secret)
        return QStringLiteral("The password holds a character the unit cannot store.  ") + rule;
    return QStringLiteral("\"") + text + QStringLiteral("\" holds \"") + text.mid(at, charLengthAt(text, at))
           + QStringLiteral("\", which the unit cannot store.  ") + rule;
}

qsizetype charLengthAt(const QString& text, qsizetype at)
{
    return text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
}

QString ipDigits(const std::array<quint8, 4>& octets)
{
    QString digits;
    for (quint8 octet : octets)
        digits += QStringLiteral("%1").arg(octet, 3, 10, QLatin1Char('0'));
    return digits;
}

std::optional<quint8> octetValue(double value)
{
    const double rounded = std::nearbyint(value);
    if (!(rounded >= 0 && rounded <= 255))
        return std::nullopt;
    return quint8(rounded);
}

bool usableStaticAddress(const std::array<quint8, 4>& octets)
{
    const bool allZero = octets == std::array<quint8, 4>{0, 0, 0, 0};
    const bool allOnes = octets == std::array<quint8, 4>{255, 255, 255, 255};
    return !allZero && !allOnes;
}

int pauseFromNumber(double value)
{
    const double rounded = std::nearbyint(value);
    if (!(rounded > 0))
        return 0;
    return rounded > kMaxPause ? kMaxPause : int(rounded);
}

int repeatFromNumber(double value)
{
    const double whole = std::floor(value);
    if (!(whole > 0))
        return 0;
    return whole > kMaxRepeat ? kMaxRepeat : int(whole);
}

namespace {
QChar code(int value)
{
    return QChar(char16_t(64 + (value < 0 ? 0 : value)));
}
} // namespace

QString constructSequence(const Sequence& s)
{
    QString text;
    text += code(s.event);
    for (int i = 0; i < 3; ++i) {
        const int pause = s.pause[i] < 0 ? 0 : (s.pause[i] > kMaxPause ? kMaxPause : s.pause[i]);
        text += code(s.action[i]);
        text += code(pause / 62);
        text += code(pause % 62);
    }
    text += code(s.repeat);
    return text;
}

std::optional<Sequence> parseSequence(const QString& text)
{
    if (text.size() != 11)
        return std::nullopt;
    auto c = [&](int position) { return int(text.at(position - 1).unicode()) - 64; };
    Sequence s;
    s.event = c(1);
    for (int step = 1; step <= 3; ++step) {
        s.action[step - 1] = c(3 * step - 1);
        s.pause[step - 1] = c(3 * step) * 62 + c(3 * step + 1);
    }
    s.repeat = c(11);
    return s;
}

bool isValidSequence(const QString& text)
{
    if (text.size() != 11)
        return false;
    for (QChar ch : text) {
        if (ch.unicode() < 64 || ch.unicode() > 64 + 61)
            return false;
    }
    const Sequence s = *parseSequence(text);
    if (s.event >= kEventCount || s.repeat > kMaxRepeat)
        return false;
    for (int i = 0; i < 3; ++i) {
        if (s.action[i] >= kActionCount || s.pause[i] > kMaxPause)
            return false;
    }
    return true;
}

QString valueKey(int index)
{
    return QString(QChar(char16_t(u'a' + index / 2))) + QString::number(index % 2);
}

QString labelKey(int index)
{
    return QStringLiteral("l") + labelCode(index);
}

namespace {

// The settings export file, line by line in file order: the one layout that the writer, the reader
// and the leftover check follow.
struct ExportLine {
    enum class Kind {
        Keyed,  // key, separator, the value
        Switch, // key, separator, "on" or "off": the static address switch
        Marker, // the key alone; it opens the block of lines up to the next marker, which is read
                // only when the marker is as written
        Free,   // the value alone; a block of these is read only when all its lines are there
    };
    enum class Field { None, Value, Octet, Label, Sequence, AlarmLabel };

    Kind kind;
    QString key;
    Field field = Field::None; // where a keyed or free line's value lives (each such line has one)
    int index = 0;
    QString block; // markers and free lines: the block's name in the reader's reports
};

QList<ExportLine> makeExportLayout()
{
    using Kind = ExportLine::Kind;
    using Field = ExportLine::Field;
    const SettingsFile sizes;
    QList<ExportLine> lines;
    for (int i = 0; i < int(sizes.values.size()); ++i)
        lines.append({Kind::Keyed, valueKey(i), Field::Value, i, {}});
    lines.append({Kind::Switch, QStringLiteral("s"), Field::None, 0, {}});
    for (int i = 0; i < int(sizes.octets.size()); ++i)
        lines.append({Kind::Keyed, QStringLiteral("s%1").arg(i + 1), Field::Octet, i, {}});
    lines.append({Kind::Marker, QStringLiteral("LBLS"), Field::None, 0, QStringLiteral("label")});
    for (int i = 0; i < int(sizes.labels.size()); ++i)
        lines.append({Kind::Keyed, labelKey(i), Field::Label, i, {}});
    lines.append({Kind::Marker, QStringLiteral("ALARMS"), Field::None, 0, QStringLiteral("alarm")});
    for (int i = 0; i < int(sizes.sequences.size()); ++i)
        lines.append({Kind::Free, QString(), Field::Sequence, i, QStringLiteral("alarm")});
    for (int i = 0; i < int(sizes.alarmLabels.size()); ++i)
        lines.append({Kind::Free, QString(), Field::AlarmLabel, i, QStringLiteral("alarm")});
    return lines;
}

const QList<ExportLine>& exportLayout()
{
    static const QList<ExportLine> layout = makeExportLayout();
    return layout;
}

// Where a line's value lives in the file's record (a QString or a const one, as `file` is);
// nullptr for a line that has no value of its own.
template <typename File>
auto* fieldText(File& file, ExportLine::Field field, int index)
{
    using Field = ExportLine::Field;
    switch (field) {
    case Field::Value:
        return &file.values.at(index);
    case Field::Octet:
        return &file.octets.at(index);
    case Field::Label:
        return &file.labels.at(index);
    case Field::Sequence:
        return &file.sequences.at(index);
    case Field::AlarmLabel:
        return &file.alarmLabels.at(index);
    case Field::None:
        break;
    }
    return static_cast<decltype(&file.values.at(index))>(nullptr);
}

// The end (one past the last line) of the block that begins at `from`: the lines up to the next
// marker, or the run of free lines.
qsizetype blockEnd(const QList<ExportLine>& layout, qsizetype from, ExportLine::Kind kind)
{
    qsizetype end = from;
    while (end < layout.size()
           && (kind == ExportLine::Kind::Free ? layout.at(end).kind == kind : layout.at(end).kind != kind))
        ++end;
    return end;
}

} // namespace

QByteArray buildSettingsFile(const SettingsFile& file)
{
    using Kind = ExportLine::Kind;
    const QString sep = QString::fromLatin1(kKeySeparator);
    QByteArray bytes;
    for (const ExportLine& line : exportLayout()) {
        QString text;
        switch (line.kind) {
        case Kind::Keyed:
            text = line.key + sep + *fieldText(file, line.field, line.index);
            break;
        case Kind::Switch:
            text = line.key + sep + (file.staticIP ? QStringLiteral("on") : QStringLiteral("off"));
            break;
        case Kind::Marker:
            text = line.key;
            break;
        case Kind::Free:
            text = *fieldText(file, line.field, line.index);
            break;
        }
        bytes += toAnsiOrUtf8(text) + "\r\n";
    }
    return bytes;
}

bool isExportLeftover(QIODevice& file)
{
    // 58 lines of text boxes and labels stay far below this.
    constexpr qint64 kLargest = 1 << 20;
    const QByteArray bytes = file.read(kLargest + 1);
    if (bytes.size() > kLargest)
        return false;
    // What each line begins with, and whether that is the whole line (a marker, the address switch
    // as one of its two values); an empty start is a line of the alarm block, which takes any text.
    struct Expected {
        QByteArray start;
        QList<QByteArray> whole;
    };
    QList<Expected> expected;
    const QByteArray sep(kKeySeparator);
    for (const ExportLine& line : exportLayout()) {
        const QByteArray key = line.key.toLatin1();
        switch (line.kind) {
        case ExportLine::Kind::Keyed:
            expected.append(Expected{key + sep, {}});
            break;
        case ExportLine::Kind::Switch:
            expected.append(Expected{key + sep, {key + sep + "on", key + sep + "off"}});
            break;
        case ExportLine::Kind::Marker:
            expected.append(Expected{key, {key}});
            break;
        case ExportLine::Kind::Free:
            expected.append(Expected{QByteArray(), {}});
            break;
        }
    }

    QList<QByteArray> lines = bytes.split('\n');
    // The text after the last line feed: the start of a line, cut off.
    QByteArray rest = lines.takeLast();
    if (lines.size() > expected.size())
        return false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray& line = lines[i];
        if (!line.endsWith('\r'))
            return false;
        line.chop(1);
        const Expected& e = expected.at(i);
        if (line.contains('\r') || !line.startsWith(e.start) || (!e.whole.isEmpty() && !e.whole.contains(line)))
            return false;
    }
    if (rest.isEmpty())
        return true;
    if (lines.size() == expected.size())
        return false;
    // Cut between the carriage return and the line feed, or within the line.
    if (rest.endsWith('\r'))
        rest.chop(1);
    if (rest.contains('\r'))
        return false;
    const Expected& e = expected.at(lines.size());
    if (!e.whole.isEmpty())
        return std::any_of(e.whole.begin(), e.whole.end(), [&rest](const QByteArray& w) { return w.startsWith(rest); });
    return rest.startsWith(e.start) || e.start.startsWith(rest);
}

bool readSettingsFile(const QByteArray& bytes, SettingsFile& file, QStringList* problems)
{
    using Kind = ExportLine::Kind;
    QStringList lines = fromAnsiOrUtf8Lines(bytes).split(QLatin1Char('\n'));
    // The final line break ends the last line; it does not start another one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    int next = 0;
    bool complete = true;
    auto read = [&](const QString& what) -> std::optional<QString> {
        if (next >= lines.size()) {
            complete = false;
            if (problems)
                problems->append(QStringLiteral("line %1 (%2) missing").arg(next + 1).arg(what));
            ++next;
            return std::nullopt;
        }
        return lines.at(next++);
    };
    const QString sep = QString::fromLatin1(kKeySeparator);

    const QList<ExportLine>& layout = exportLayout();
    qsizetype at = 0;
    while (at < layout.size()) {
        const ExportLine& line = layout.at(at);
        switch (line.kind) {
        case Kind::Keyed: {
            const QString full = line.key + sep;
            if (const auto text = read(line.key); text && text->contains(full))
                *fieldText(file, line.field, line.index) = QString(*text).remove(full);
            ++at;
            break;
        }
        case Kind::Switch: {
            const QString full = line.key + sep;
            if (const auto text = read(line.key); text && text->contains(full))
                file.staticIP = QString(*text).remove(full).compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
            ++at;
            break;
        }
        case Kind::Marker: {
            const auto marker = read(line.key);
            if (marker && *marker == line.key) {
                ++at;
                break;
            }
            // The block is not there: its lines are not read.
            if (marker && problems)
                problems->append(QStringLiteral("no %1 block").arg(line.block));
            at = blockEnd(layout, at + 1, Kind::Marker);
            break;
        }
        case Kind::Free: {
            const qsizetype end = blockEnd(layout, at, Kind::Free);
            std::vector<std::optional<QString>> block;
            for (qsizetype i = at; i < end; ++i)
                block.push_back(read(layout.at(i).block + QStringLiteral(" block")));
            const bool whole = std::all_of(block.begin(), block.end(), [](const auto& l) { return l.has_value(); });
            if (whole) {
                for (qsizetype i = at; i < end; ++i) {
                    const ExportLine& free = layout.at(i);
                    const QString& text = *block.at(std::size_t(i - at));
                    // A stored sequence is replaced only by a valid one.
                    if (free.field == ExportLine::Field::Sequence && !isValidSequence(text)) {
                        if (problems)
                            problems->append(QStringLiteral("alarm sequence #%1 is not valid").arg(free.index + 1));
                        continue;
                    }
                    *fieldText(file, free.field, free.index) = text;
                }
            } else if (problems) {
                problems->append(line.block + QStringLiteral(" block incomplete"));
            }
            at = end;
            break;
        }
        }
    }
    return complete;
}

} // namespace SettingsRules
