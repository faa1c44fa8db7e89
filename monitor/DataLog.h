#pragma once
// The data log's file work and schedules: appending lines, archiving the log under a dated name,
// deleting old archives, and when a print or e-mail delivery is due.

#include <QDateTime>
#include <QString>

#include <array>

// Appends text and CR LF to the file, creating it when missing. A line of an HTML log stays 8-bit
// (Windows-1252): a character that code page lacks is written as a numeric character reference.
// A line of a plain log is written as the program's own text lines are (toAnsiOrUtf8): 8-bit as
// always, UTF-8 when it holds such a character; when the plain log's last line stops inside a UTF-8
// character with no line break, the line starts after a CR LF of its own. A line that cannot be
// written whole leaves the file as it was and throws the file error (VbError).
void appendLogLine(const QString& path, const QString& text, bool html);

// The bytes of one HTML log line: Windows-1252, with "&#N;" (N the character's decimal code) for
// each character it cannot hold.
QByteArray htmlLogBytes(const QString& text);

// The bytes of one log line, without its line break, as appendLogLine writes it.
QByteArray logLineBytes(const QString& text, bool html);

// Counts the boundaries of whole seconds or minutes between two times (as a calendar counts them:
// 12:00:59 to 12:01:00 is one minute boundary).
qint64 secondBoundaries(const QDateTime& from, const QDateTime& to);
qint64 minuteBoundaries(const QDateTime& from, const QDateTime& to);

// The full local name of a weekday index 0..6 counted from Sunday; empty outside that range.
QString weekdayNameFromSunday(int index);

// Whether a delivery under `schedule` with its two detail bytes is due at `now`, the last one
// having been at `last` (the zero date when none). `fileSizeBytes` is the log's size (0 when it
// does not exist) for the size-limit schedule. A weekly index outside 0..6 is never due.
bool deliveryDue(quint8 schedule, const std::array<quint8, 2>& details, const QDateTime& last, const QDateTime& now,
                 qint64 fileSizeBytes, qint16 sizeLimitKb);

// The interval text of the log e-mail's notice ("Every day at 08:00", ...).
QString deliveryIntervalText(quint8 schedule, const std::array<quint8, 2>& details, qint16 sizeLimitKb);

// The archive name for the log at `now`: "<name> Archived Software Log MMDDYYYY HHNN.<ext>".
QString archiveFileName(const QString& logFile, const QDateTime& now);

// Moves the unit's log to its archive name (a counter in brackets when the name is taken); the
// unit's LogFile is unchanged. Returns true when the log was moved.
bool DoArchive(qint16 idx);
// Deletes the unit's archives ("<name> Archived Software Log*", any extension, in the log's
// folder) last written more than LogDelInt days ago. Does nothing for LogDelInt 0, or for a log
// path without an absolute folder or a name.
void DoDeleteOld(qint16 idx);

class StepTrap;
class UnitState;
class VbError;

// The data log of one unit: the logging tick (tmrLogTMR; every 60 s while logging runs, and forced
// by "Log Now" and by alarms), which writes an entry when due and then prints, mails and archives
// the log when due; and its interval count and delivery times.
class UnitLog {
public:
    explicit UnitLog(UnitState& unit);

    void tmrLogTMR_Timer();
    // Writes a log entry at once (right after the running tick when one is running).
    void cmdLogNow_Click();
    // The interval in logging ticks, and counting it from 0 again.
    void setInterval(qint16 interval) { m_LogInterval = interval; }
    void restartCount() { m_LogTicks = 0; }
    qint16 logInterval() const { return m_LogInterval; }
    qint16 logTicks() const { return m_LogTicks; }
    QDateTime lastPrint() const { return m_LastPrint; }
    QDateTime lastEmail() const { return m_LastEmail; }

private:
    void logTick();
    // Appends one line to the log; false when it could not be written (reported as below).
    bool writeLogLine(StepTrap& trap, int line, const QString& path, const QString& text);
    // The first failure of a tick to create or write the log goes to the error log as a failure of
    // statement `line`, naming the log, and to the operator as `what` followed by the path; later
    // failures of the same tick (most likely the same cause) are not reported again.
    void reportLogFailure(StepTrap& trap, int line, const VbError& error, const QString& what, const QString& path);
    bool CheckDeliveryConditions(qint32 kind, quint8 schedule, const std::array<quint8, 2>& details);
    void SendLogInEmail(const QString& ext, QString logText);

    UnitState& m_unit;
    qint16 HostIndex = 0;
    qint16 m_LogInterval = 0;
    qint16 m_LogTicks = 0;
    QDateTime m_LastPrint; // zero date until the first automatic print
    QDateTime m_LastEmail; // zero date until the first automatic log e-mail
    // A logging tick is running; ticks that arrive meanwhile (from anything that pumps events)
    // run after it, once.
    bool m_LogBusy = false;
    bool m_LogTickPending = false;
    bool m_LogForcedPending = false;
    // The running tick has reported a log that could not be created or written.
    bool m_tickFailed = false;
};
