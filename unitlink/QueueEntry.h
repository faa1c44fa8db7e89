#pragma once
// The text form of one queued request and the rules for matching it. Pure functions, no state:
// the queue control keeps the entries, these build and compare them.
//
// An entry is five fields joined by character 8: kind ("GET" for a command, otherwise the page
// name), unit key, file, query, time-out in milliseconds. The unit's current password is never
// stored in an entry; it is put in front of a command's query only when the command is sent.

#include <QString>
#include <QStringList>

namespace QueueEntry {

inline constexpr QChar kSeparator = QChar(8);

// kind, key, file, query and time-out joined by character 8 (nothing after the last field).
QString build(const QString& sFlag, const QString& sHostPortIDx, const QString& sFile, const QString& sRequest,
              qint32 lTimeOut);

// The lookup prefix: the first four fields joined by character 8, without a trailing separator.
QString prefix(const QString& sFlag, const QString& sHostPortIDx, const QString& sFile, const QString& sRequest);

// The five fields of an entry (missing trailing fields come back empty).
struct Fields {
    QString kind;
    QString key;
    QString file;
    QString query;
    qint32 timeOut = 0;
    QString host;    // key before its first ":"
    qint32 port = 0; // key after its first ":", as a number (0 when it is not one)
};
Fields split(const QString& entry);

// Drops the password parameter from a query as the unit echoes it back: the first "&"-separated
// piece that contains "pw_sp=" is emptied, the pieces are joined again, and one leading and one
// trailing "&" are removed. "pw_sp=secret&param_sp=1&cmd_sp=m" gives "param_sp=1&cmd_sp=m".
QString stripPassword(const QString& sRequest);

// A password as it goes into "pw_sp=": "&", "=" and "#" percent-encoded (%26, %3D, %23) like the
// free-text values of the settings commands, every other character unchanged.
QString encodeFreeText(const QString& value);

// The query a command is sent with: "pw_sp=" + encoded password + "&" + the stored query.
QString commandQuery(const QString& password, const QString& storedQuery);

} // namespace QueueEntry
