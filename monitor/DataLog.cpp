#include "monitor/DataLog.h"

#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/StatusMessages.h"
#include "core/UnitState.h"
#include "email/SMTPMailer.h"
#include "monitor/DynamicData.h"
#include "monitor/LogTemplates.h"
#include "platform/Printing.h"
#include "platform/UiPrompt.h"
#include "core/FileHelpers.h"
#include "core/UnitRegistry.h"
#include "core/VbRuntime.h"
#include "core/modMain.h"
#include "platform/AnsiCodec.h"
#include "platform/ProgramFolder.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextDocument>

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

// Whether the bytes end inside a UTF-8 sequence: a lead byte followed by fewer continuation bytes
// than it announces.
bool endsInsideUtf8Sequence(QByteArrayView tail)
{
    qsizetype continuations = 0;
    qsizetype i = tail.size() - 1;
    while (i >= 0 && continuations < 3 && (quint8(tail[i]) & 0xC0) == 0x80) {
        ++continuations;
        --i;
    }
    if (i < 0)
        return false;
    const quint8 lead = quint8(tail[i]);
    const qsizetype needed = lead >= 0xC2 && lead <= 0xDF   ? 1
                             : lead >= 0xE0 && lead <= 0xEF ? 2
                             : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                            : 0;
    return continuations < needed;
}

// The last bytes of a regular file (none for a missing file or anything else).
QByteArray fileTail(const QString& path, qint64 count)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QByteArray();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return QByteArray();
    file.seek(std::max<qint64>(0, file.size() - count));
    return file.read(count);
}

} // namespace

QByteArray htmlLogBytes(const QString& text)
{
    if (fitsAnsi(text))
        return toAnsi(text);
    QString referenced;
    referenced.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            referenced += QStringLiteral("&#%1;").arg(QChar::surrogateToUcs4(c, text.at(i + 1)));
            ++i;
        } else if (fitsAnsi(QString(c))) {
            referenced += c;
        } else {
            referenced += QStringLiteral("&#%1;").arg(c.unicode());
        }
    }
    return toAnsi(referenced);
}

QByteArray logLineBytes(const QString& text, bool html)
{
    return html ? htmlLogBytes(text) : toAnsiOrUtf8(text);
}

void appendLogLine(const QString& path, const QString& text, bool html)
{
    QByteArray bytes = logLineBytes(text, html) + "\r\n";
    // A plain log whose last line stops inside a UTF-8 character (cut short, or left so by another
    // program) would take the entry into that line, where neither reads as written: the entry
    // starts on a line of its own.
    if (!html && endsInsideUtf8Sequence(fileTail(path, 3)))
        bytes.prepend("\r\n");
    appendToFile(path, bytes);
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

bool deliveryDue(quint8 schedule, const std::array<quint8, 2>& details, const QDateTime& last, const QDateTime& now,
                 qint64 fileSizeBytes, qint16 sizeLimitKb)
{
    const QDateTime since = last.isValid() ? last : zeroDate();
    if (secondBoundaries(since, now) <= 60)
        return false;
    const bool atHour = now.time().hour() * 100 + now.time().minute() == int(details[0]) * 100;
    switch (schedule) {
    case 1:
        return minuteBoundaries(since, now) >= 60;
    case 2:
        return minuteBoundaries(since, now) >= 180;
    case 3:
        return minuteBoundaries(since, now) >= 720;
    case 4:
        return atHour;
    case 5: {
        const QString day = weekdayNameFromSunday(details[1]);
        return atHour && !day.isEmpty() && day.toLower() == QLocale().dayName(now.date().dayOfWeek()).toLower();
    }
    case 6:
        return atHour && now.date().day() == int(details[1]) + 1;
    case 7:
        return fileSizeBytes / 1024 >= sizeLimitKb;
    default:
        return false;
    }
}

QString deliveryIntervalText(quint8 schedule, const std::array<quint8, 2>& details, qint16 sizeLimitKb)
{
    const QString hour = QStringLiteral("%1").arg(details[0], 2, 10, QLatin1Char('0'));
    switch (schedule) {
    case 1:
        return QStringLiteral("Every hour");
    case 2:
        return QStringLiteral("Every 3 hours");
    case 3:
        return QStringLiteral("Every 12 hours");
    case 4:
        return QStringLiteral("Every day at ") + hour + QStringLiteral(":00");
    case 5: {
        const QString day = weekdayNameFromSunday(details[1]);
        if (day.isEmpty())
            return QStringLiteral("Unknown interval");
        return QStringLiteral("Every week on ") + day + QStringLiteral(" at ") + hour + QStringLiteral(":00");
    }
    case 6:
        return QStringLiteral("Every month on ") + QString::number(int(details[1]) + 1) + QStringLiteral(" at ") + hour
               + QStringLiteral(":00");
    case 7:
        return QStringLiteral("On reaching size limit of ") + QString::number(sizeLimitKb) + QStringLiteral(" KBs");
    default:
        return QStringLiteral("Unknown interval");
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

UnitLog::UnitLog(UnitState& unit) : m_unit(unit), m_LastPrint(zeroDate()), m_LastEmail(zeroDate()) {}

void UnitLog::cmdLogNow_Click()
{
    if (m_LogBusy) {
        // Inside a running logging tick (its question box or printing pumps events): the forced
        // entry is written right after that tick.
        m_LogForcedPending = true;
        return;
    }
    m_LogTicks = m_LogInterval;
    tmrLogTMR_Timer();
}

void UnitLog::tmrLogTMR_Timer()
{
    if (m_unit.isInert())
        return;
    if (m_LogBusy) {
        m_LogTickPending = true;
        return;
    }
    m_LogBusy = true;
    logTick();
    // Ticks that arrived while this one waited run now, one after the other, never inside it.
    while (!m_unit.isInert() && (m_LogTickPending || m_LogForcedPending)) {
        if (m_LogForcedPending)
            m_LogTicks = m_LogInterval;
        m_LogTickPending = false;
        m_LogForcedPending = false;
        logTick();
    }
    m_LogBusy = false;
}

void UnitLog::reportLogFailure(StepTrap& trap, int line, const VbError& error, const QString& what, const QString& path)
{
    if (m_tickFailed)
        return;
    m_tickFailed = true;
    trap.log(error.number(), error.description() + QStringLiteral(": ") + path, line);
    PrintMsg(m_unit.HostPortIDx(), what + path, false);
}

bool UnitLog::writeLogLine(StepTrap& trap, int line, const QString& path, const QString& text)
{
    try {
        appendLogLine(path, text, IsHtmlLogText(HostIndex));
        return true;
    } catch (const VbError& error) {
        reportLogFailure(trap, line, error, QStringLiteral("Unable to write "), path);
        return false;
    }
}

void UnitLog::logTick()
{
    StepTrap trap(QStringLiteral("tmrLogTMR_Timer"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    m_tickFailed = false;
    // The unit is found by this window's key on every tick.
    HostIndex = Host2Index(m_unit.HostPortIDx());
    if (!isValidIDx(HostIndex))
        return;
    const qint16 idx = HostIndex;
    const QString key = m_unit.HostPortIDx();
    // After anything that pumps events the unit may be gone or moved: every later step checks.
    const auto stillHere = [&] { return !m_unit.isInert() && isValidIDx(idx) && Host2Index(key) == idx; };
    const auto L = [&]() -> LogSettingsData& { return Locations[idx].Logging; };

    // A path from another system (or a relative one) would land in whatever folder the program
    // was started from.
    L().LogFile = localLogFilePath(L().LogFile, g_DataFolder);
    if (m_LogTicks < 32767)
        ++m_LogTicks;

    if (m_LogTicks >= m_LogInterval) {
        m_LogTicks = 0;
        bool entryStep = true;
        if (L().LogFile.isEmpty()) {
            PrintMsg(key, QStringLiteral("Blank log file.  Default filename used."), false);
            trap.step(30, [&] {
                makeFolderPath(g_DataFolder);
                L().LogFile = GetNextAvailFile(g_DataFolder + u'/' + MakeValidFileName(key)
                                               + QStringLiteral(" Software Log.html"));
            });
        }
        // The new-file step, and again after the extension has been fixed.
        for (int pass = 0; entryStep && pass < 3; ++pass) {
            if (!FileExists(L().LogFile)) {
                try {
                    appendToFile(L().LogFile, QByteArray()); // created empty
                } catch (const VbError& error) {
                    reportLogFailure(trap, 40, error, QStringLiteral("Unable to open "), L().LogFile);
                    entryStep = false; // nothing can be written to it
                    break;
                }
                if (L().LogFormat[0].isEmpty() && IsHtmlLogFile(idx))
                    SetDefaultLogFormat(idx, lfHtml);
                bool headed = true;
                trap.step(50, [&] {
                    headed = writeLogLine(trap, 50, L().LogFile, ProcDynDataReplacements(idx, L().LogFormat[0]));
                });
                if (!headed) {
                    // A log begun without its header would stay so: the next entry begins it anew.
                    QFile::remove(L().LogFile);
                    entryStep = false;
                    break;
                }
            }
            if (!(FileExists(L().LogFile) && IsHtmlLogFormat(idx) && !IsHtmlLogFile(idx)))
                break;
            PrintMsg(key,
                     QStringLiteral("HTML tags found, however, current log file has a non-html extension .")
                         + GetFileName(L().LogFile, 2) + QStringLiteral(".  Extension fixed."),
                     false);
            L().LogFile = GetFilePath(L().LogFile) + GetFileName(L().LogFile, 1) + QStringLiteral(".html");
            if (!FileExists(L().LogFile))
                continue; // begins the new file with its header
            const auto answer = ui::messageBox(
                dynamic_cast<QObject*>(m_unit.view()), ui::Question, QString::fromLatin1(kProgramTitle),
                QStringLiteral(
                    "Due to the presence of HTML tags, log file extension has been changed to .html, however, "
                    "such file already exists.  Press YES to delete existing .html file or press NO to "
                    "ignore, at which case, new log entries will be appended to existing .html file."),
                ui::Yes | ui::No);
            if (!stillHere())
                return;
            if (answer != ui::Yes)
                break;
            trap.step(60, [&] { QFile::remove(L().LogFile); });
        }
        if (entryStep) {
            trap.step(70, [&] { writeLogLine(trap, 70, L().LogFile, ProcDynDataReplacements(idx, L().LogFormat[1])); });
            DoDeleteOld(idx);
        }
    }

    const bool mailDue = CheckDeliveryConditions(1, L().LogAutoEmail, L().LogAutoEmailDetails);
    const bool printDue = CheckDeliveryConditions(0, L().LogAutoPrint, L().LogAutoPrintDetails);
    const QString logFile = L().LogFile;
    if (!FileExists(logFile))
        return;
    const qint64 size = QFileInfo(logFile).size();
    if (!(size / 1024 >= L().LogSizeLimit || mailDue || printDue))
        return;

    const bool closing = IsHtmlLogFile(idx) && IsHtmlLogFormat(idx);
    if (closing)
        trap.step(110, [&] { writeLogLine(trap, 110, logFile, QStringLiteral("</table></body></html>")); });
    // The whole log, held here for printing and mailing.
    QString dump;
    trap.step(120, [&] {
        QFile file(logFile);
        if (!file.open(QIODevice::ReadOnly))
            throw VbError(53);
        // An HTML log is 8-bit throughout; a plain one may hold lines in UTF-8.
        const QByteArray bytes = file.readAll();
        dump = IsHtmlLogText(idx) ? fromAnsi(bytes) : fromAnsiOrUtf8Lines(bytes);
    });
    bool printed = true;
    if (printDue) {
        QTextDocument document;
        if (IsHtmlLogFormat(idx))
            document.setHtml(dump);
        else
            document.setPlainText(dump + QStringLiteral("\r\n"));
        if (!printDocument(document, logFile)) {
            PrintMsg(key, QStringLiteral("Unable to print ") + logFile, false);
            printed = false;
        }
        m_LastPrint = Clock::now();
        if (!stillHere())
            return;
    }
    if (mailDue) {
        trap.step(140, [&] { SendLogInEmail(GetFileName(logFile, 2).toLower(), dump); });
        m_LastEmail = Clock::now();
    }
    // A log that did not print is kept as the current log, so nothing of it is lost.
    if (!printed || !DoArchive(idx)) {
        if (printed)
            PrintMsg(key, QStringLiteral("Unable to archive ") + logFile, false);
        // The log stays open for more entries: the closing tags come off again.
        if (closing)
            trap.step(160, [&] {
                QFile file(logFile);
                if (!file.resize(size))
                    throw VbError(75, QStringLiteral("Path/File access error"));
            });
    }
}

bool UnitLog::CheckDeliveryConditions(qint32 kind, quint8 schedule, const std::array<quint8, 2>& details)
{
    StepTrap trap(QStringLiteral("CheckDeliveryConditions"), QStringLiteral("Form"), QStringLiteral("frmMeter"));
    bool due = false;
    trap.step(10, [&] {
        const LogSettingsData& L = Locations.at(HostIndex).Logging;
        // A missing log counts as empty for the size schedule.
        const qint64 size = FileExists(L.LogFile) ? QFileInfo(L.LogFile).size() : 0;
        due = deliveryDue(schedule, details, kind == 1 ? m_LastEmail : m_LastPrint, Clock::now(), size, L.LogSizeLimit);
    });
    return due;
}

void UnitLog::SendLogInEmail(const QString& ext, QString logText)
{
    SMTPMailer* mailer = programMailer();
    if (!mailer) {
        LogError(QStringLiteral("Log mail to ") + Locations.at(HostIndex).Logging.LogEmailAddr
                 + QStringLiteral(" not sent: no mail sender is installed"));
        return;
    }
    const LogSettingsData L = Locations.at(HostIndex).Logging;
    const bool html = ext.startsWith(QLatin1String("htm"));
    QString head;
    QString nl = QStringLiteral("\r\n");
    if (html) {
        const qsizetype body = logText.indexOf(QLatin1String("<body>"));
        const qsizetype cut = body >= 0 ? body + 6 : std::min<qsizetype>(5, logText.size());
        head = logText.left(cut);
        logText = logText.mid(cut);
        nl = QStringLiteral("<br/>");
    }
    const QString message =
        head
        + QStringLiteral("Your Zandrel software settings are setup to deliver this software log via email at the "
                         "following interval:")
        + nl + deliveryIntervalText(L.LogAutoEmail, L.LogAutoEmailDetails, L.LogSizeLimit) + nl + nl
        + QStringLiteral("If you would like to change the interval or disable auto-emailing, go to Zandrel's "
                         "configuration window, select 'Logs' tab in the 'Site' tab option, click 'Local Logs', and "
                         "click 'Delivery Options'.")
        + nl + nl + QStringLiteral("This log file is now archived.") + nl + nl + QString(100, u'=') + nl + logText;
    const EmailSettingsData& es = EmailSettings;
    mailer->DoSendMessage(QStringLiteral("LogSend"), es.SMTPServer, es.SMTPPort, es.SendersName, es.SendersEmail,
                          L.LogEmailAddr, L.LogEmailSubj, message, mailerCredentials(es), es.UseOutlook,
                          html ? QStringLiteral("html") : QStringLiteral("plain"));
}
