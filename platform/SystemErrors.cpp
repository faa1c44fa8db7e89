/*
 * Turns an errno number into the system's message, read as locally encoded text.
 */
#include "platform/SystemErrors.h"

#include <cstring>

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
