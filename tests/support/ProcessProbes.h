#pragma once
// What a test can tell about a program it started, from /proc. Qt Core only.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>

// True once the process has its own handler for SIGTERM (the program is up and closes normally).
inline bool handlesSigterm(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}
