// The five pages a unit serves, read into a unit record. Input: page selector, firmware major and
// minor, then the page text.
//
// Checked against the page itself: a page is read only when its line count is right (or the
// firmware is one that miscounts), a page that is not read leaves the record as it was, a name is
// its line, a line that is a plain number in range is stored as that number, and a field reported
// as not fitting keeps its old value.
#include "core/LocationData.h"
#include "core/VbRuntime.h"
#include "fuzz/FuzzSupport.h"
#include "unitlink/UnitPages.h"

#include <QSet>

namespace {

// Everything the page parsers can store, as text.
QStringList digest(const LocationData& r)
{
    QStringList d{r.UnitName, QString::number(r.FirmwareMajor), QString::number(r.FirmwareMinor),
                  QString::number(r.AlarmStateBits), QString::number(r.StaticIP)};
    for (const auto& c : r.Channels)
        d << c.Name << QString::number(c.Level) << QString::number(c.Enabled);
    for (const auto* group : {&r.SilenceAlarms, &r.OverloadAlarms})
        for (const auto& a : *group)
            d << a.Name << QString::number(a.State) << QString::number(a.Limit);
    for (const auto* group : {&r.CustomLEDs, &r.ExtInputs})
        for (const auto& i : *group)
            d << i.Name << QString::number(i.State);
    for (const auto& relay : r.UnitRelays)
        d << relay.Name << QString::number(relay.State) << QString::number(relay.Locked);
    for (const auto* bytes :
         {&r.SilOnDelay, &r.SilOffDelay, &r.OverOnDelay, &r.OverOffDelay, &r.ExtOnDelay, &r.ExtOffDelay})
        for (const quint8 b : *bytes)
            d << QString::number(b);
    for (const quint8 b : r.IPAddress)
        d << QString::number(b);
    for (const bool b : r.AlarmMonEnabled)
        d << QString::number(b);
    for (int k = 0; k < 9; ++k)
        d << r.Sequence[k] << r.AlarmLabel[k];
    return d;
}

// The value of a line that is one to three decimal digits, -1 for any other line.
int plainByte(const QString& line)
{
    if (line.isEmpty() || line.size() > 3)
        return -1;
    int v = 0;
    for (const QChar c : line) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    using namespace UnitPages;
    LocationData rec;
    rec.FirmwareMajor = data[1];
    rec.FirmwareMinor = data[2];
    // Old values that no page line is likely to hold, so that a stored field shows.
    rec.Channels[0].Level = 77;
    rec.SilOnDelay[1] = 77;
    rec.UnitName = QStringLiteral("old name");
    // Pages arrive as UTF-8 decoded text from Corvane.
    const QString raw = QString::fromUtf8(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
    QSet<int> failed;
    const FieldFailure onFailure = [&](int statement, const VbError&) {
        FUZZ_CHECK(statement > kLoginStatementBase && statement < kAlarmStatementBase + 100, "statement number");
        FUZZ_CHECK(!failed.contains(statement), "a field is reported once");
        failed.insert(statement);
    };
    const QStringList lines = raw.split(QStringLiteral("\r\n"));
    FUZZ_CHECK(splitLines(raw).size() == lines.size(), "line count is separators plus one");
    const bool miscounting = data[1] == 1 && data[2] >= 10 && data[2] <= 12;
    // Line i of the page as read: a miscounting firmware's page is cut or padded with empty lines.
    auto line = [&](int i) { return lines.value(i); };
    const QStringList before = digest(rec);

    const Page page = Page(data[0] % 5);
    bool stored = true;
    switch (page) {
    case Page::Login: {
        qint16 level = 7;
        parseLogin(raw, rec, level, onFailure);
        if (const int v = plainByte(line(1)); v >= 0 && lines.size() > 1)
            FUZZ_CHECK(level == v, "the access level is its line");
        if (const int v = plainByte(line(2)); v >= 0 && v <= 255 && lines.size() > 2)
            FUZZ_CHECK(rec.FirmwareMajor == v, "the firmware major is its line");
        if (lines.size() < 2)
            FUZZ_CHECK(level == 7 && failed.contains(kLoginStatementBase + 1), "a missing level keeps the old one");
        break;
    }
    case Page::VarData:
        stored = parseVarData(raw, rec, onFailure);
        break;
    case Page::LblData:
        stored = parseLblData(raw, rec, onFailure);
        break;
    case Page::SetData:
        stored = parseSetData(raw, rec, onFailure);
        break;
    case Page::AlarmData:
        stored = parseAlarmData(raw, rec, onFailure);
        break;
    case Page::Unknown:
        break;
    }
    if (page == Page::Login)
        return 0;

    const int expected = expectedLines(page);
    FUZZ_CHECK(stored == (lines.size() == expected || miscounting), "a page is read when its line count fits");
    if (!stored) {
        FUZZ_CHECK(failed.isEmpty(), "a refused page reports no field");
        FUZZ_CHECK(digest(rec) == before, "a refused page stores nothing");
        return 0;
    }
    // A byte field from line i: a plain number in range is stored, a failing field keeps its value.
    auto checkByte = [&](int statement, int i, quint8 value, quint8 old, const char* what) {
        const int v = plainByte(line(i));
        if (v >= 0 && v <= 255)
            FUZZ_CHECK(value == v && !failed.contains(statement), what);
        if (failed.contains(statement))
            FUZZ_CHECK(value == old, "a field that does not fit keeps its old value");
    };
    switch (page) {
    case Page::VarData:
        checkByte(kVarStatementBase + 15, 15, rec.Channels[0].Level, 77, "channel 1 level is line 15");
        break;
    case Page::LblData:
        FUZZ_CHECK(rec.UnitName == line(1), "the unit name is line 1");
        FUZZ_CHECK(rec.ExtInputs[1].Name == line(17), "input 2's name is line 17");
        break;
    case Page::SetData:
        checkByte(kSetStatementBase + 6, 6, rec.SilOnDelay[1], 77, "channel 2 silence delay is line 6");
        break;
    case Page::AlarmData:
        for (int k = 0; k < 9; ++k)
            FUZZ_CHECK(rec.Sequence[k] == line(k + 1) && rec.AlarmLabel[k] == line(k + 10),
                       "sequences and their names are their lines");
        break;
    default:
        break;
    }
    return 0;
}
