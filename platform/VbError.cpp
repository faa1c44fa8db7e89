/*
 * Maps error numbers to standard descriptions and builds VbError exceptions carrying both. It also
 * implements the rounding whole-number conversions, which throw VbError(6) for values that are not
 * finite or do not fit the target type.
 */
#include "platform/VbError.h"

#include "platform/Rounding.h"

#include <cmath>
#include <limits>

namespace {

QString describe(int number)
{
    // Numbers without a case, such as 1000, all share the generic application-defined description.
    switch (number) {
    case 5:
        return QStringLiteral("Invalid procedure call or argument");
    case 6:
        return QStringLiteral("Overflow");
    case 7:
        return QStringLiteral("Out of memory");
    case 9:
        return QStringLiteral("Subscript out of range");
    case 11:
        return QStringLiteral("Division by zero");
    case 13:
        return QStringLiteral("Type mismatch");
    case 52:
        return QStringLiteral("Bad file name or number");
    case 53:
        return QStringLiteral("File not found");
    case 55:
        return QStringLiteral("File already open");
    case 57:
        return QStringLiteral("Device I/O error");
    case 58:
        return QStringLiteral("File already exists");
    case 61:
        return QStringLiteral("Disk full");
    case 62:
        return QStringLiteral("Input past end of file");
    case 70:
        return QStringLiteral("Permission denied");
    case 75:
        return QStringLiteral("Path/File access error");
    case 76:
        return QStringLiteral("Path not found");
    case 91:
        return QStringLiteral("Object variable or With block variable not set");
    case 380:
        return QStringLiteral("Invalid property value");
    case 35601:
        return QStringLiteral("Element not found");
    default:
        return QStringLiteral("Application-defined or object-defined error");
    }
}

template <typename T>
T toInteger(double value)
{
    // NaN and infinities raise error 6 before any rounding.
    if (!std::isfinite(value))
        throw VbError(6);
    const double r = roundHalfEven(value);
    // The range check runs on the rounded double before the cast, so static_cast only ever sees a
    // value that fits. toInt16(40000.0) and toUInt8(300.0) both throw VbError(6).
    if (r < double(std::numeric_limits<T>::min()) || r > double(std::numeric_limits<T>::max()))
        throw VbError(6);
    return static_cast<T>(r);
}

} // namespace

// what() carries the description as a UTF-8 std::string from toStdString, while description()
// keeps the QString.
VbError::VbError(int number, const QString& description)
    : std::runtime_error(description.toStdString()), m_number(number), m_description(description)
{
}

VbError::VbError(int number) : VbError(number, describe(number)) {}

QString vbErrorDescription(int number)
{
    return describe(number);
}

qint16 toInt16(double value)
{
    return toInteger<qint16>(value);
}

qint32 toInt32(double value)
{
    return toInteger<qint32>(value);
}

quint8 toUInt8(double value)
{
    return toInteger<quint8>(value);
}
