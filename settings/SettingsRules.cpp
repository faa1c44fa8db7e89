#include "settings/SettingsRules.h"

#include "platform/AnsiCodec.h"

#include <algorithm>
#include <cmath>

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

QByteArray buildSettingsFile(const SettingsFile& file)
{
    const QString sep = QString::fromLatin1(kKeySeparator);
    QStringList lines;
    for (int i = 0; i < 16; ++i)
        lines << valueKey(i) + sep + file.values[i];
    lines << QStringLiteral("s") + sep + (file.staticIP ? QStringLiteral("on") : QStringLiteral("off"));
    for (int i = 0; i < 4; ++i)
        lines << QStringLiteral("s%1").arg(i + 1) + sep + file.octets[i];
    lines << QStringLiteral("LBLS");
    for (int i = 0; i < 17; ++i)
        lines << labelKey(i) + sep + file.labels[i];
    lines << QStringLiteral("ALARMS");
    for (const QString& s : file.sequences)
        lines << s;
    for (const QString& s : file.alarmLabels)
        lines << s;
    QByteArray bytes;
    for (const QString& line : std::as_const(lines))
        bytes += toAnsi(line) + "\r\n";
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
    // In the order and numbers buildSettingsFile writes them.
    const SettingsFile layout;
    QList<Expected> expected;
    const QByteArray sep(kKeySeparator);
    for (int i = 0; i < int(layout.values.size()); ++i)
        expected.append(Expected{valueKey(i).toLatin1() + sep, {}});
    expected.append(Expected{"s" + sep, {"s" + sep + "on", "s" + sep + "off"}});
    for (int i = 0; i < int(layout.octets.size()); ++i)
        expected.append(Expected{"s" + QByteArray::number(i + 1) + sep, {}});
    expected.append(Expected{"LBLS", {"LBLS"}});
    for (int i = 0; i < int(layout.labels.size()); ++i)
        expected.append(Expected{labelKey(i).toLatin1() + sep, {}});
    expected.append(Expected{"ALARMS", {"ALARMS"}});
    for (std::size_t i = 0; i < layout.sequences.size() + layout.alarmLabels.size(); ++i)
        expected.append(Expected{QByteArray(), {}});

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
    QStringList lines = fromAnsi(bytes).split(QLatin1Char('\n'));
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
    auto keyed = [&](const QString& key, QString& target) {
        const QString full = key + sep;
        if (const auto line = read(key); line && line->contains(full))
            target = QString(*line).remove(full);
    };

    for (int i = 0; i < 16; ++i)
        keyed(valueKey(i), file.values[i]);
    if (const auto line = read(QStringLiteral("s")); line && line->contains(QStringLiteral("s") + sep))
        file.staticIP =
            QString(*line).remove(QStringLiteral("s") + sep).compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
    for (int i = 0; i < 4; ++i)
        keyed(QStringLiteral("s%1").arg(i + 1), file.octets[i]);
    if (const auto marker = read(QStringLiteral("LBLS")); marker && *marker == QLatin1String("LBLS")) {
        for (int i = 0; i < 17; ++i)
            keyed(labelKey(i), file.labels[i]);
    } else if (marker && problems) {
        problems->append(QStringLiteral("no label block"));
    }
    if (const auto marker = read(QStringLiteral("ALARMS")); marker && *marker == QLatin1String("ALARMS")) {
        std::array<std::optional<QString>, 18> block;
        for (int i = 0; i < 18; ++i)
            block[i] = read(QStringLiteral("alarm block"));
        const bool whole = std::all_of(block.begin(), block.end(), [](const auto& l) { return l.has_value(); });
        if (whole) {
            for (int k = 0; k < 9; ++k) {
                if (isValidSequence(*block[k]))
                    file.sequences[k] = *block[k];
                else if (problems)
                    problems->append(QStringLiteral("alarm sequence #%1 is not valid").arg(k + 1));
                file.alarmLabels[k] = *block[9 + k];
            }
        } else if (problems) {
            problems->append(QStringLiteral("alarm block incomplete"));
        }
    } else if (marker && problems) {
        problems->append(QStringLiteral("no alarm block"));
    }
    return complete;
}

} // namespace SettingsRules
