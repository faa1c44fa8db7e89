#pragma once
// The workspace file as bytes and as a value, with no window involved. The file is a sequence of
// length-prefixed records: a 16-bit little-endian length field holding the number of text bytes
// minus 1, followed by the text in Windows-1252 - a tag in square brackets and its value. List
// values are joined by character 3. The format is shared with existing workspaces, byte for byte.
// A record whose text Windows-1252 cannot hold is written in UTF-8 behind UTF-8's byte-order mark
// (EF BB BF), its length counting the bytes; a record in Windows-1252 never begins so, since its
// text begins with "[".
//
// The value keeps what the file keeps: the stored forms of the passwords (not their plain text),
// the window rectangles as written, and the log file path as written. Turning it into the running
// program's registry and windows (and back) is the workspace loader's and writer's business.

#include "core/LocationData.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class QIODevice;
class StepTrap;

// One unit of the file.
struct WorkspaceUnit {
    QString key;                           // "[NEWHOST]"
    std::array<QString, 20> NotifyInfo;    // "[HOST.NOTIFYINFO]"
    LogSettingsData Logging;               // "[HOST.LOG...]"
    std::optional<QString> storedPassword; // "[HOST.ACCPW]": protected form or plain Base64
    std::optional<bool> connected;         // "[HOST.CONNECTED]"
    bool detailedOn = false;               // "[HOST.DETAILEDON]": the unit's window is open
    QString detailedRect;                  // "[HOST.DETAILEDRECT]": left, top, width, height
};

struct WorkspaceValue {
    QString mainRect; // "[MainRect]": left, top, width, height in twips
    QList<WorkspaceUnit> units;
    EmailSettingsData email;             // AuthPW stays empty; see storedAuthPW
    std::optional<QString> storedAuthPW; // "[SMTP.AuthPW]": protected form or plain Base64
    int damagedRecords = 0;              // records marked as UTF-8 whose bytes are not (decoding only)
};

// The file's bytes for a workspace value, records in the writer's order. A record that cannot be
// framed is cut and logged (see PutRecord).
QByteArray encodeWorkspace(const WorkspaceValue& workspace, StepTrap& trap);
// The workspace value of a file's bytes. E-mail settings start from `emailDefaults` and units'
// logging settings from an empty record. A value that cannot be taken is logged on `trap` with its
// statement number and leaves its field as it was; "[HOST." records before the first unit, and the
// records of a unit whose key is empty or "REMOVEME", are left out (the latter logged with
// `sourceName`). A record marked as UTF-8 whose bytes are not is taken as GetRecord reads it, logged
// with `sourceName` and counted in `damagedRecords`.
WorkspaceValue decodeWorkspace(const QByteArray& bytes, const EmailSettingsData& emailDefaults, StepTrap& trap,
                               const QString& sourceName = QString());

// Writes one record at the device's position, in Windows-1252 where that holds the text, else in
// UTF-8 behind the mark. A record of more than 65536 bytes cannot be framed: it is cut to 65536
// bytes (fewer where that would split a UTF-8 character) and the cut is logged with the bytes kept.
void PutRecord(const QString& text, QIODevice& file);
// Reads one record: in UTF-8 where it begins with the mark, else in Windows-1252. At the end of the file, or when
// reading fails, returns a text of one character of code 0. A record cut short by the end of the file has its missing
// bytes as code 0. A marked record whose bytes are not UTF-8 comes back with U+FFFD in place of what cannot be read,
// and `damaged` (when given) says so.
QString GetRecord(QIODevice& file, bool* damaged = nullptr);

// What the records of a file look like, found without acting on any of them.
struct RecordScan {
    // The file begins as every file the writer makes: with the whole "[MainRect]" record, its value
    // a rectangle (at most four numbers, a part may be empty). That record is a few dozen bytes,
    // while the first two characters of any text read as the length of a record of at least
    // 2,314 bytes: notes, a log or a settings page never begin so, whatever tags they mention and
    // wherever their lines fall. A file that begins with any other record is not the writer's
    // either. What follows the first record is read by the reader's own rules.
    bool wellBegun = false;
    bool truncated = false;
};
RecordScan scanRecords(const QByteArray& data);

// List values: parts joined by character 3; part k of a list, or empty text when there are fewer.
QString joinList(const QStringList& entries);
QStringList splitList(const QString& value);
QString listPart(const QStringList& parts, int k);
