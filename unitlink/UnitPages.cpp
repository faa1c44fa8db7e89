#include "unitlink/UnitPages.h"

#include "core/LocationData.h"
#include "core/VbRuntime.h"

namespace UnitPages {

namespace {

const QString kLogin = QStringLiteral("logindata.htm");
const QString kVar = QStringLiteral("vardata.htm");
const QString kLbl = QStringLiteral("lbldata.htm");
const QString kSet = QStringLiteral("setdata.htm");
const QString kAlarm = QStringLiteral("alarmdata.htm");

// Runs one field store; a field that does not fit is reported and the page goes on.
template <typename Store>
void field(int statement, const FieldFailure& onFailure, Store&& store)
{
    try {
        store();
    } catch (const VbError& e) {
        if (onFailure)
            onFailure(statement, e);
    }
}

} // namespace

// Names are compared exactly, including case; any other name gives Unknown.
Page pageOf(const QString& file)
{
    if (file == kVar)
        return Page::VarData;
    if (file == kLogin)
        return Page::Login;
    if (file == kLbl)
        return Page::LblData;
    if (file == kSet)
        return Page::SetData;
    if (file == kAlarm)
        return Page::AlarmData;
    return Page::Unknown;
}

QString fileOf(Page page)
{
    switch (page) {
    case Page::Login:
        return kLogin;
    case Page::VarData:
        return kVar;
    case Page::LblData:
        return kLbl;
    case Page::SetData:
        return kSet;
    case Page::AlarmData:
        return kAlarm;
    case Page::Unknown:
        break;
    }
    return QString();
}

int expectedLines(Page page)
{
    switch (page) {
    case Page::VarData:
        return 33;
    case Page::LblData:
        return 19;
    case Page::SetData:
        return 23;
    case Page::AlarmData:
        return 20;
    default:
        return 0;
    }
}

// Only CRLF ends a line; a lone CR or LF stays inside the line. The piece after the last CRLF is
// always appended, so "a\r\nb\r\n" gives three lines, "a", "b" and "", and an empty answer gives
// one empty line.
QList<QStringView> splitLines(QStringView raw)
{
    QList<QStringView> lines;
    lines.reserve(40);
    qsizetype start = 0;
    const qsizetype n = raw.size();
    const QChar* data = raw.data();
    // The loop stops one short of the end so data[i + 1] stays in range, and the extra ++i skips
    // the LF.
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (data[i] == QLatin1Char('\r') && data[i + 1] == QLatin1Char('\n')) {
            lines.append(raw.mid(start, i - start));
            start = i + 2;
            ++i;
        }
    }
    lines.append(raw.mid(start));
    return lines;
}

bool firmwareToleratesCount(quint8 major, quint8 minor)
{
    return major == 1 && minor >= 10 && minor <= 12;
}

// On firmware outside 1.10 to 1.12, a wrong count rejects the page. On 1.10 to 1.12 it is trimmed
// or padded with empty lines; for example, 30 lines of variable data become 33. The firmware comes
// from the record, so a page parsed before the login page is checked against whatever version was
// stored earlier.
bool fitLineCount(QList<QStringView>& lines, int expected, quint8 firmwareMajor, quint8 firmwareMinor)
{
    if (lines.size() == expected)
        return true;
    if (!firmwareToleratesCount(firmwareMajor, firmwareMinor))
        return false;
    if (lines.size() > expected)
        lines.resize(expected);
    while (lines.size() < expected)
        lines.append(QStringView());
    return true;
}

double lineNumber(QStringView line)
{
    // Most lines are a plain decimal number; read those directly, everything else by the full rule.
    const qsizetype n = line.size();
    // At most 9 digits keeps the fast path below int overflow: 999999999 is under 2147483647.
    // Signs, decimals, spaces and longer numbers go to vbVal.
    if (n > 0 && n <= 9) {
        int value = 0;
        bool plain = true;
        for (const QChar c : line) {
            const char16_t u = c.unicode();
            if (u < u'0' || u > u'9') {
                plain = false;
                break;
            }
            value = value * 10 + (u - u'0');
        }
        if (plain)
            return value;
    }
    return vbVal(line.toString());
}

quint8 lineByte(QStringView line)
{
    // Any VbError these conversions raise is caught per field by field().
    return toUInt8(lineNumber(line));
}

qint16 lineInteger(QStringView line)
{
    return toInt16(lineNumber(line));
}

qint32 lineLong(QStringView line)
{
    return toInt32(lineNumber(line));
}

// Without a line-count check, a short login page fails only the fields whose lines are missing.
// That failure is error 9, raised by the line lambda.
void parseLogin(QStringView raw, LocationData& rec, qint16& accLevel, const FieldFailure& onFailure)
{
    const QList<QStringView> lines = splitLines(raw);
    // A missing line is a subscript failure of its own field; the others are still stored.
    auto line = [&](int i) -> QStringView {
        if (i >= lines.size())
            throw VbError(9, QStringLiteral("Subscript out of range"));
        return lines.at(i);
    };
    field(kLoginStatementBase + 1, onFailure, [&] { accLevel = lineInteger(line(1)); });
    // The firmware version stored here is what fitLineCount later checks for every other page.
    field(kLoginStatementBase + 2, onFailure, [&] { rec.FirmwareMajor = lineByte(line(2)); });
    field(kLoginStatementBase + 3, onFailure, [&] { rec.FirmwareMinor = lineByte(line(3)); });
}

bool parseVarData(QStringView raw, LocationData& rec, const FieldFailure& onFailure)
{
    QList<QStringView> lines = splitLines(raw);
    if (!fitLineCount(lines, expectedLines(Page::VarData), rec.FirmwareMajor, rec.FirmwareMinor))
        return false;
    const int base = kVarStatementBase;
    // The two tests differ: a value of 2 makes equalsOne false but notZero true.
    auto equalsOne = [&](int i) { return lineNumber(lines.at(i)) == 1.0; };
    auto notZero = [&](int i) { return lineNumber(lines.at(i)) != 0.0; };

    for (int r = 0; r < 6; ++r)
        field(base + 1 + r, onFailure, [&] { rec.UnitRelays[r].State = lineByte(lines.at(1 + r)); });
    for (int c = 0; c < 2; ++c)
        field(base + 7 + c, onFailure, [&] { rec.SilenceAlarms[c].State = equalsOne(7 + c); });
    for (int c = 0; c < 2; ++c)
        field(base + 9 + c, onFailure, [&] { rec.OverloadAlarms[c].State = equalsOne(9 + c); });
    for (int c = 0; c < 2; ++c)
        field(base + 11 + c, onFailure, [&] { rec.CustomLEDs[c].State = equalsOne(11 + c); });
    for (int c = 0; c < 2; ++c)
        field(base + 13 + c, onFailure, [&] { rec.ExtInputs[c].State = equalsOne(13 + c); });
    for (int c = 0; c < 2; ++c)
        field(base + 15 + c, onFailure, [&] { rec.Channels[c].Level = lineByte(lines.at(15 + c)); });
    for (int c = 0; c < 2; ++c)
        field(base + 17 + c, onFailure, [&] { rec.Channels[c].Enabled = notZero(17 + c); });
    for (int r = 0; r < 6; ++r)
        field(base + 19 + r, onFailure, [&] { rec.UnitRelays[r].Locked = lineByte(lines.at(19 + r)); });
    for (int a = 0; a < 6; ++a)
        field(base + 25 + a, onFailure, [&] { rec.AlarmMonEnabled[a] = notZero(25 + a); });
    field(base + 31, onFailure, [&] { rec.AlarmStateBits = lineLong(lines.at(31)); });
    return true;
}

bool parseLblData(QStringView raw, LocationData& rec, const FieldFailure& onFailure)
{
    QList<QStringView> lines = splitLines(raw);
    if (!fitLineCount(lines, expectedLines(Page::LblData), rec.FirmwareMajor, rec.FirmwareMinor))
        return false;
    auto text = [&](int i) { return lines.at(i).toString(); };
    rec.UnitName = text(1);
    rec.Channels[0].Name = text(2);
    rec.Channels[1].Name = text(3);
    for (int r = 0; r < 6; ++r)
        rec.UnitRelays[r].Name = text(4 + r);
    rec.SilenceAlarms[0].Name = text(10);
    rec.SilenceAlarms[1].Name = text(11);
    rec.OverloadAlarms[0].Name = text(12);
    rec.OverloadAlarms[1].Name = text(13);
    rec.CustomLEDs[0].Name = text(14);
    rec.CustomLEDs[1].Name = text(15);
    rec.ExtInputs[0].Name = text(16);
    rec.ExtInputs[1].Name = text(17);
    return true;
}

bool parseSetData(QStringView raw, LocationData& rec, const FieldFailure& onFailure)
{
    QList<QStringView> lines = splitLines(raw);
    if (!fitLineCount(lines, expectedLines(Page::SetData), rec.FirmwareMajor, rec.FirmwareMinor))
        return false;
    const int base = kSetStatementBase;
    // The statement number is the page base plus the line index, the same rule the variable-data
    // page uses.
    auto byteField = [&](int i, quint8& target) {
        field(base + i, onFailure, [&] { target = lineByte(lines.at(i)); });
    };
    byteField(1, rec.SilenceAlarms[0].Limit);
    byteField(2, rec.SilenceAlarms[1].Limit);
    byteField(3, rec.OverloadAlarms[0].Limit);
    byteField(4, rec.OverloadAlarms[1].Limit);
    byteField(5, rec.SilOnDelay[0]);
    byteField(6, rec.SilOnDelay[1]);
    byteField(7, rec.SilOffDelay[0]);
    byteField(8, rec.SilOffDelay[1]);
    byteField(9, rec.OverOnDelay[0]);
    byteField(10, rec.OverOnDelay[1]);
    byteField(11, rec.OverOffDelay[0]);
    byteField(12, rec.OverOffDelay[1]);
    byteField(13, rec.ExtOnDelay[0]);
    byteField(14, rec.ExtOnDelay[1]);
    byteField(15, rec.ExtOffDelay[0]);
    byteField(16, rec.ExtOffDelay[1]);
    // The unit reports 0 for its static address and any other number for a dynamic one.
    field(base + 17, onFailure, [&] { rec.StaticIP = lineNumber(lines.at(17)) == 0.0; });
    for (int o = 0; o < 4; ++o)
        byteField(18 + o, rec.IPAddress[o]);
    return true;
}

bool parseAlarmData(QStringView raw, LocationData& rec, const FieldFailure& onFailure)
{
    QList<QStringView> lines = splitLines(raw);
    if (!fitLineCount(lines, expectedLines(Page::AlarmData), rec.FirmwareMajor, rec.FirmwareMinor))
        return false;
    for (int k = 0; k < 9; ++k) {
        rec.Sequence[k] = lines.at(k + 1).toString();
        rec.AlarmLabel[k] = lines.at(k + 10).toString();
    }
    return true;
}

// Any level other than 1, 2 or 3, including 0, gives the text with nothing after "as ".
QString loginStatusText(qint16 level)
{
    switch (level) {
    case 1:
        return QStringLiteral("Logged in as Reader");
    case 2:
        return QStringLiteral("Logged in as Controller");
    case 3:
        return QStringLiteral("Logged in as Admin");
    default:
        return QStringLiteral("Logged in as ");
    }
}

} // namespace UnitPages
