#include "monitor/DataLog.h"

#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/UnitRegistry.h"
#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "platform/AnsiCodec.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

const QString kArchiveMark = QStringLiteral(" Archived Software Log");

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Seconds of a local time on one continuous scale (the calendar's, ignoring time-zone shifts).
qint64 localSeconds(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    return d.toJulianDay() * 86400 + tm.hour() * 3600 + tm.minute() * 60 + tm.second();
}

} // namespace

bool appendLogLine(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = toAnsi(text) + "\r\n";
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    return ok;
}

qint64 secondBoundaries(const QDateTime& from, const QDateTime& to)
{
    return localSeconds(to) - localSeconds(from);
}

qint64 minuteBoundaries(const QDateTime& from, const QDateTime& to)
{
    return floorDiv(localSeconds(to), 60) - floorDiv(localSeconds(from), 60);
}

QString weekdayNameFromSunday(int index)
{
    if (index < 0 || index > 6)
        return QString();
    // Qt counts Monday as 1 and Sunday as 7.
    return QLocale().dayName(index == 0 ? 7 : index, QLocale::LongFormat);
}

bool deliveryDue(quint8 schedule, const std::array<quint8, 2>& details, const QDateTime& last,
                 const QDateTime& now, qint64 fileSizeBytes, qint16 sizeLimitKb)
{
    const QDateTime since = last.isValid() ? last : zeroDate();
    if (secondBoundaries(since, now) <= 60)
        return false;
    const bool atHour = now.time().hour() * 100 + now.time().minute() == int(details[0]) * 100;
    switch (schedule) {
    case 1: return minuteBoundaries(since, now) >= 60;
    case 2: return minuteBoundaries(since, now) >= 180;
    case 3: return minuteBoundaries(since, now) >= 720;
    case 4: return atHour;
    case 5: {
        const QString day = weekdayNameFromSunday(details[1]);
        return atHour && !day.isEmpty() && day.toLower() == QLocale().dayName(now.date().dayOfWeek()).toLower();
    }
    case 6: return atHour && now.date().day() == int(details[1]) + 1;
    case 7: return fileSizeBytes / 1024 >= sizeLimitKb;
    default: return false;
    }
}

QString deliveryIntervalText(quint8 schedule, const std::array<quint8, 2>& details, qint16 sizeLimitKb)
{
    const QString hour = QStringLiteral("%1").arg(details[0], 2, 10, QLatin1Char('0'));
    switch (schedule) {
    case 1: return QStringLiteral("Every hour");
    case 2: return QStringLiteral("Every 3 hours");
    case 3: return QStringLiteral("Every 12 hours");
    case 4: return QStringLiteral("Every day at ") + hour + QStringLiteral(":00");
    case 5: {
        const QString day = weekdayNameFromSunday(details[1]);
        if (day.isEmpty())
            return QStringLiteral("Unknown interval");
        return QStringLiteral("Every week on ") + day + QStringLiteral(" at ") + hour + QStringLiteral(":00");
    }
    case 6:
        return QStringLiteral("Every month on ") + QString::number(int(details[1]) + 1) + QStringLiteral(" at ") + hour
               + QStringLiteral(":00");
    case 7: return QStringLiteral("On reaching size limit of ") + QString::number(sizeLimitKb) + QStringLiteral(" KBs");
    default: return QStringLiteral("Unknown interval");
    }
}

QString archiveFileName(const QString& logFile, const QDateTime& now)
{
    return GetFileName(logFile, 1) + kArchiveMark + u' ' + now.toString(QStringLiteral("MMddyyyy HHmm")) + u'.'
           + GetFileName(logFile, 2);
}

bool DoArchive(qint16 idx)
{
    StepTrap trap(QStringLiteral("DoArchive"), QStringLiteral("Module"), QStringLiteral("modMain"));
    if (!isValidIDx(idx))
        return false;
    const QString logFile = Locations.at(idx).Logging.LogFile;
    const QString folder = GetFilePath(logFile);
    QString name = archiveFileName(logFile, Clock::now());
    bool moved = false;
    trap.step(20, [&] {
        if (FileExists(folder + name))
            name = GetNextAvailFile(folder + name, true);
    });
    trap.step(30, [&] {
        // A rename within the folder: nothing is copied, and an existing file is never replaced.
        if (!QFile::rename(logFile, folder + name))
            throw VbError(75, QStringLiteral("Path/File access error"));
        moved = true;
    });
    return moved;
}

void DoDeleteOld(qint16 idx)
{
    StepTrap trap(QStringLiteral("DoDeleteOld"), QStringLiteral("Module"), QStringLiteral("modMain"));
    if (!isValidIDx(idx))
        return;
    const LogSettingsData log = Locations.at(idx).Logging;
    if (log.LogDelInt == 0)
        return;
    const QString folder = GetFilePath(log.LogFile);
    const QString base = GetFileName(log.LogFile, 1);
    // Never a guess about where the archives are: an empty name or a relative folder would make
    // this look at whatever folder the program happens to run in.
    if (base.isEmpty() || folder.isEmpty() || QDir::isRelativePath(folder))
        return;
    const QString prefix = base + kArchiveMark;
    const QDateTime now = Clock::now();
    QStringList names;
    trap.step(20, [&] { names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name); });
    int line = 30;
    for (const QString& name : std::as_const(names)) {
        // A literal prefix: brackets or stars in a unit's name are no wildcards here.
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        trap.step(line, [&] {
            const QDateTime written = GetFileWriteDate(folder + name);
            if (isZeroDate(written))
                return; // age unknown: kept
            if (written.addSecs(qint64(log.LogDelInt) * 24 * 3600) < now)
                QFile::remove(folder + name);
        });
    }
}
