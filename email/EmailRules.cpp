/*
 * Implements the e-mail window's rules as free functions. The carrier list parser keeps the lines
 * that pass isCarrierEntry. buildSmsAddress fills a chosen entry's bracketed pattern. The two box
 * rules read a typed whole number and return normalised ASCII text, or nullopt to refuse the text.
 */
#include "email/EmailRules.h"

#include "platform/AnsiCodec.h"
#include "platform/TypedNumbers.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace EmailRules {

bool isCarrierEntry(const QString& trimmedLine)
{
    return !trimmedLine.isEmpty() && trimmedLine.toLower().contains(QLatin1String("[phone#@"))
           && trimmedLine.endsWith(QLatin1Char(']'));
}

QStringList parseCarrierList(const QByteArray& contents)
{
    // Files written by an editor here are UTF-8, older lists 8-bit ANSI text; each line is read
    // by its own form, so a list that holds both (an old list with lines added here) reads whole.
    QByteArray bytes = contents;
    // The UTF-8 mark is cut first so it does not stay at the front of the first line's text.
    if (bytes.startsWith(kUtf8Mark))
        bytes.remove(0, kUtf8Mark.size());
    QString text = fromAnsiOrUtf8Lines(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList entries;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (isCarrierEntry(trimmed))
            entries << trimmed;
    }
    return entries;
}

QString buildSmsAddress(const QString& phone, const QString& carrierItem, const QString& customCarrier)
{
    QString number = phone;
    // Spaces, hyphens and brackets are dropped: "(555) 123-4567" becomes "5551234567".
    number.remove(QRegularExpression(QStringLiteral("[ \\-()]")));
    if (carrierItem.contains(kNotInList))
        return number + QLatin1Char('@') + customCarrier;
    const qsizetype open = carrierItem.lastIndexOf(QLatin1Char('['));
    QString pattern = open < 0 ? QString() : carrierItem.mid(open + 1, carrierItem.size() - open - 2);
    pattern.replace(QStringLiteral("phone#"), number, Qt::CaseInsensitive);
    return pattern;
}

std::optional<QString> normaliseTimeBox(const QString& text, int limit)
{
    const std::optional<qint64> typed = readTypedWholeNumber(text);
    if (!typed)
        return std::nullopt;
    // "-75" with limit 59 gives "59"; "7" gives "07".
    const qint64 whole = std::min<qint64>(std::abs(*typed), limit);
    return QStringLiteral("%1").arg(whole, 2, 10, QLatin1Char('0'));
}

std::optional<QString> clampPortText(const QString& text)
{
    const std::optional<qint64> typed = readTypedWholeNumber(text);
    if (!typed)
        return std::nullopt;
    // "40000" gives "32767"; "-3" gives "0".
    return QString::number(std::clamp<qint64>(*typed, 0, 32767));
}

} // namespace EmailRules
