#pragma once
// The five pages a unit serves and how each is read into the unit record. Pure functions: the
// queue control's page handler decides what to do with the outcome (status texts, disconnects).
//
// A page is lines separated by CR LF only (a lone CR or LF is part of a line); line 0 is never
// read, and the last line of a fixed-count page is never read either.

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

struct LocationData;
class VbError;

namespace UnitPages {

enum class Page { Login, VarData, LblData, SetData, AlarmData, Unknown };

// Exact file-name comparison: "logindata.htm", "vardata.htm", "lbldata.htm", "setdata.htm",
// "alarmdata.htm".
Page pageOf(const QString& file);
QString fileOf(Page page);
// Lines of a fixed-count page (33, 19, 23, 20); 0 for the login page and unknown names.
int expectedLines(Page page);

// Splits at CR LF; the count is the number of separators plus one.
QList<QStringView> splitLines(QStringView raw);

// Firmware 1.10 to 1.12 sends some pages with the wrong number of lines; their pages are cut or
// padded with empty lines to the expected count.
bool firmwareToleratesCount(quint8 major, quint8 minor);
// True when the page can be read: its count is right, or it was made right for tolerant firmware.
bool fitLineCount(QList<QStringView>& lines, int expected, quint8 firmwareMajor, quint8 firmwareMinor);

// Called once per field that does not fit (the field keeps its old value, the rest is stored):
// the statement number used in the error text, and the error.
using FieldFailure = std::function<void(int statement, const VbError& error)>;

// Statement numbers used for field failures: a base per page plus the page line number.
inline constexpr int kLoginStatementBase = 100;
inline constexpr int kVarStatementBase = 200;
inline constexpr int kLblStatementBase = 300;
inline constexpr int kSetStatementBase = 400;
inline constexpr int kAlarmStatementBase = 500;

// Line readers (numbers by the program's leading-number rule, rounded halves to even).
double lineNumber(QStringView line);
quint8 lineByte(QStringView line);    // throws VbError 6 outside 0..255
qint16 lineInteger(QStringView line); // throws VbError 6 outside the 16-bit range
qint32 lineLong(QStringView line);    // throws VbError 6 outside the 32-bit range

// Login page: line 1 access level, lines 2 and 3 firmware major and minor. `accLevel` keeps its
// value when line 1 is missing or does not fit.
void parseLogin(QStringView raw, LocationData& rec, qint16& accLevel, const FieldFailure& onFailure);

// The four fixed-count pages. They return false, storing nothing, when the line count is wrong
// (after the firmware exception, which uses the record's firmware version).
bool parseVarData(QStringView raw, LocationData& rec, const FieldFailure& onFailure);
bool parseLblData(QStringView raw, LocationData& rec, const FieldFailure& onFailure);
bool parseSetData(QStringView raw, LocationData& rec, const FieldFailure& onFailure);
bool parseAlarmData(QStringView raw, LocationData& rec, const FieldFailure& onFailure);

// "Logged in as Reader" / "Controller" / "Admin" for 1 to 3; "Logged in as " for any other level.
QString loginStatusText(qint16 level);

} // namespace UnitPages
