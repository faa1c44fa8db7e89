#include "platform/TypedNumbers.h"

#include <QList>

#include <algorithm>

namespace {

constexpr qint64 kLargest = 999'999'999'999'999;

// Marks that only steer the direction of text: a sign typed in Arabic carries one (U+061C).
bool isDirectionMark(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// The group sizes the language writes: the last group (next to the units) and the ones before it.
// Read off the language's own way of writing a long number; {0, 0} when it does not group.
struct Grouping {
    int last = 0;
    int higher = 0;
};

// The digits a group holds; a digit beyond the basic plane (Chakma, say) takes two code units.
int digitsIn(const QString& group)
{
    const QList<uint> points = group.toUcs4();
    return int(std::count_if(points.begin(), points.end(), [](uint u) { return QChar::isDigit(char32_t(u)); }));
}

Grouping groupingOf(QLocale locale, const QString& separator)
{
    locale.setNumberOptions(QLocale::DefaultNumberOptions); // "C" leaves groups out unless told
    const QString written = locale.toString(qint64(1234567890123LL));
    const QStringList groups = written.split(separator);
    if (separator.isEmpty() || groups.size() < 3)
        return {};
    return {digitsIn(groups.at(groups.size() - 1)), digitsIn(groups.at(groups.size() - 2))};
}

bool isSpaceSeparator(const QString& separator)
{
    return separator.size() == 1 && separator.at(0).isSpace();
}

} // namespace

std::optional<qint64> readTypedWholeNumber(const QString& text, const QLocale& locale)
{
    QString t;
    t.reserve(text.size());
    for (QChar c : text) {
        if (!isDirectionMark(c))
            t.append(c);
    }
    t = t.trimmed(); // every kind of blank, NBSP and narrow NBSP included
    if (t.isEmpty())
        return std::nullopt;

    bool negative = false;
    auto startsWithSign = [&](const QString& sign) {
        QString bare;
        for (QChar c : sign) {
            if (!isDirectionMark(c))
                bare.append(c);
        }
        return !bare.isEmpty() && t.startsWith(bare) ? bare.size() : qsizetype(0);
    };
    if (const qsizetype n = std::max({startsWithSign(QStringLiteral("-")), startsWithSign(QString(QChar(0x2212))),
                                      startsWithSign(locale.negativeSign())});
        n > 0) {
        negative = true;
        t.remove(0, n);
    } else if (const qsizetype p = std::max(startsWithSign(QStringLiteral("+")), startsWithSign(locale.positiveSign()));
               p > 0) {
        t.remove(0, p);
    }

    const QString separator = locale.groupSeparator();
    const bool spaceGroups = isSpaceSeparator(separator);
    auto isSeparatorAt = [&](qsizetype i) {
        if (spaceGroups)
            return t.at(i).isSpace();
        return !separator.isEmpty() && QStringView(t).mid(i).startsWith(separator);
    };

    // Digits in groups: the sizes of the groups between separators, in order.
    QList<int> groups{0};
    qint64 value = 0;
    for (qsizetype i = 0; i < t.size();) {
        // A digit beyond the basic plane (mathematical digits, say) takes both halves of a pair.
        const QChar c = t.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < t.size() && t.at(i + 1).isLowSurrogate();
        const char32_t u = pair ? QChar::surrogateToUcs4(c, t.at(i + 1)) : c.unicode();
        if (QChar::isDigit(u)) {
            const int digit = QChar::digitValue(u);
            if (digit < 0 || value > (kLargest - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
            ++groups.last();
            i += pair ? 2 : 1;
        } else if (isSeparatorAt(i)) {
            groups.append(0);
            i += spaceGroups ? 1 : separator.size();
        } else {
            return std::nullopt;
        }
    }
    if (groups.first() == 0)
        return std::nullopt; // no digits, or a separator first
    if (groups.size() > 1) {
        const Grouping g = groupingOf(locale, separator);
        if (g.last == 0 || groups.last() != g.last)
            return std::nullopt;
        for (qsizetype k = 1; k + 1 < groups.size(); ++k) {
            if (groups.at(k) != g.higher)
                return std::nullopt;
        }
        const int firstMost = groups.size() > 2 ? g.higher : std::max(g.higher, g.last);
        if (groups.first() > firstMost)
            return std::nullopt;
    }
    return negative ? -value : value;
}
