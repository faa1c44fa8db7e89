#include "core/VbRuntime.h"

#include "platform/Rounding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace {

bool isSkippedBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// Integers written with &H / &O take the narrowest of the 16- and 32-bit signed types that holds
// their bit pattern, so "&HFFFF" is -1 and "&H10000" is 65536.
double radixValue(quint64 bits)
{
    if (bits <= 0xFFFFu)
        return double(qint16(quint16(bits)));
    if (bits <= 0xFFFFFFFFu)
        return double(qint32(quint32(bits)));
    throw VbError(6);
}

// The power of ten of a number's first significant digit ("0.0012" gives -3, "12e5" gives 6), for
// telling a value too small for a double from one too large. Counts saturate far beyond either end.
qint64 decimalExponent(std::string_view number)
{
    constexpr qint64 kFar = qint64(1) << 40;
    const std::size_t e = number.find('e');
    const std::string_view mantissa = number.substr(0, e);
    qint64 exponent = 0;
    if (e != std::string_view::npos) {
        std::size_t k = e + 1;
        const bool negative = k < number.size() && number[k] == '-';
        if (k < number.size() && (number[k] == '-' || number[k] == '+'))
            ++k;
        for (; k < number.size() && exponent < kFar; ++k)
            exponent = exponent * 10 + (number[k] - '0');
        if (negative)
            exponent = -exponent;
    }
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos)
        return -kFar; // all zeros: nothing can be too large
    const qint64 position = first < point ? qint64(point - first) - 1 : -qint64(first - point);
    return std::clamp(position, -kFar, kFar) + exponent;
}

} // namespace

double vbVal(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && isSkippedBlank(text.at(i)))
            ++i;
    };
    skipBlanks();
    if (i >= n)
        return 0;

    if (text.at(i) == QLatin1Char('&') && i + 1 < n) {
        const QChar kind = text.at(i + 1).toUpper();
        const int radix = kind == QLatin1Char('H') ? 16 : kind == QLatin1Char('O') ? 8 : 0;
        if (radix != 0) {
            i += 2;
            quint64 bits = 0;
            for (; i < n; ++i) {
                const QChar c = text.at(i);
                if (isSkippedBlank(c))
                    continue;
                const int digit = c.isDigit() ? c.digitValue()
                                  : (radix == 16 && c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F'))
                                      ? c.toUpper().unicode() - 'A' + 10
                                      : -1;
                if (digit < 0 || digit >= radix || !c.isPrint() || c.unicode() > 0x7F)
                    break;
                if (bits > (std::numeric_limits<quint64>::max() >> 4))
                    throw VbError(6);
                bits = bits * quint64(radix) + quint64(digit);
            }
            return radixValue(bits);
        }
    }

    // Collect the characters that form the number, dropping blanks, then let the C library read it.
    std::string number;
    const QChar first = text.at(i);
    if (first == QLatin1Char('+') || first == QLatin1Char('-')) {
        number += char(first.unicode());
        ++i;
    }
    bool digits = false;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (isSkippedBlank(c))
            continue;
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            number += char(c.unicode());
            digits = true;
        } else if (c == QLatin1Char('.') && !point) {
            number += '.';
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0;
    // An exponent counts only when at least one digit follows its letter (and sign).
    if (i < n) {
        const QChar e = text.at(i).toUpper();
        if (e == QLatin1Char('E') || e == QLatin1Char('D')) {
            qsizetype j = i + 1;
            std::string exponent = "e";
            while (j < n && isSkippedBlank(text.at(j)))
                ++j;
            if (j < n && (text.at(j) == QLatin1Char('+') || text.at(j) == QLatin1Char('-')))
                exponent += char(text.at(j++).unicode());
            bool expDigits = false;
            for (; j < n; ++j) {
                const QChar c = text.at(j);
                if (isSkippedBlank(c))
                    continue;
                if (c.unicode() < '0' || c.unicode() > '9')
                    break;
                exponent += char(c.unicode());
                expDigits = true;
            }
            if (expDigits)
                number += exponent;
        }
    }
    // from_chars reads "." whatever the process locale says, and takes no "+".
    const char* begin = number.data();
    const char* end = begin + number.size();
    bool negative = false;
    if (*begin == '+' || *begin == '-')
        negative = *begin++ == '-';
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too small underflows to 0; too large is an overflow.
        if (decimalExponent(std::string_view(begin, std::size_t(end - begin))) >= 0)
            throw VbError(6);
        value = 0;
    }
    if (!std::isfinite(value))
        throw VbError(6);
    return negative ? -value : value;
}


bool flagValue(const QString& text)
{
    try {
        return vbVal(text) == 1.0;
    } catch (const VbError&) {
        return false;
    }
}

double readLeadingNumber(const QString& text, bool* ok)
{
    if (ok)
        *ok = true;
    try {
        return vbVal(text);
    } catch (const VbError&) {
        if (ok)
            *ok = false;
        return 0;
    }
}

namespace {

QString significantText(double value, int digits)
{
    if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::floor(value))
        return QString::number(qint64(value));
    return QString::number(value, 'g', digits);
}

} // namespace

QString numberText(double value)
{
    return significantText(value, 15);
}

QString singleText(double value)
{
    return significantText(value, 7);
}
