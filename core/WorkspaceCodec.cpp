#include "core/WorkspaceCodec.h"

#include "core/Base64.h"
#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/VbRuntime.h"
#include "platform/AnsiCodec.h"

#include <QBuffer>
#include <QStringDecoder>

#include <cmath>
#include <optional>

namespace {

constexpr int kMaxRecordBytes = 65536;
const QChar kListSeparator(3);
const char* const kRemoveMeKey = "REMOVEME";

QString tag(const char* name)
{
    return QString::fromLatin1(name);
}

QString flagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

template <std::size_t N>
QString joinArray(const std::array<QString, N>& entries)
{
    return joinList(QStringList(entries.begin(), entries.end()));
}

QString detailPair(const std::array<quint8, 2>& details)
{
    QByteArray bytes;
    bytes.append(char(details[0]));
    bytes.append(char(details[1]));
    return fromAnsi(bytes);
}

quint8 charCode(QChar ch)
{
    const QByteArray bytes = toAnsi(QString(ch));
    return bytes.isEmpty() ? 0 : quint8(bytes.at(0));
}

// Detail pair on reading: two characters give their codes; fewer give 0 and 0; more are a
// failure that still gives the codes of the first and the last character.
void readDetailPair(const QString& value, std::array<quint8, 2>& details)
{
    if (value.size() < 2) {
        details = {0, 0};
        return;
    }
    details = {charCode(value.front()), charCode(value.back())};
    if (value.size() > 2)
        throw VbError(5, QStringLiteral("Invalid procedure call or argument"));
}

// The longest text of a number: a sign and 20 digits, or a single in its shortest form with its
// exponent.
constexpr qsizetype kMaxNumberChars = 32;

// A number as the writers of the file put it: a whole number, or a single in its shortest form
// ("-7.5", "1.234567E+08", "inf"); blanks around it and a comma for the decimal point are taken
// too, as some systems write them.
bool isNumberText(QByteArrayView text)
{
    while (text.startsWith(' '))
        text = text.sliced(1);
    while (text.endsWith(' '))
        text.chop(1);
    if (text.size() > kMaxNumberChars)
        return false;
    qsizetype i = 0;
    auto digits = [&] {
        const qsizetype start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    const QByteArrayView rest = text.sliced(i);
    if (rest == "inf" || rest == "nan")
        return true;
    qsizetype mantissa = digits();
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == text.size();
}

// The parts of a list value, split at character 3.
QList<QByteArrayView> listParts(QByteArrayView value)
{
    QList<QByteArrayView> parts;
    if (value.isEmpty())
        return parts;
    qsizetype from = 0;
    for (qsizetype at = value.indexOf('\x03'); at >= 0; at = value.indexOf('\x03', from)) {
        parts.append(value.sliced(from, at - from));
        from = at + 1;
    }
    parts.append(value.sliced(from));
    return parts;
}

// At most four parts, each a number or empty (the reader keeps the coordinate of an empty one).
bool isRectangle(QByteArrayView value)
{
    const QList<QByteArrayView> parts = listParts(value);
    if (parts.size() > 4)
        return false;
    for (const QByteArrayView part : parts) {
        if (!part.isEmpty() && !isNumberText(part))
            return false;
    }
    return true;
}

// The size of the text of the record framed at `pos`, from its two length bytes (the file holds
// at least those).
qsizetype recordTextSize(QByteArrayView data, qsizetype pos)
{
    return quint8(data.at(pos + 1)) * 256 + quint8(data.at(pos)) + 1;
}

// The first record of every file the writer makes: the main window's rectangle.
constexpr QByteArrayView kFirstTag = "[MainRect]";
// That record's longest text: the tag, four numbers with a blank on either side and the three
// separators between them - a few dozen bytes as written. The first two characters of a text,
// read as a length field, never count fewer than 2,314 bytes (two tabs), so no text is taken for
// a workspace, whatever follows them.
constexpr qsizetype kMaxFirstRecordChars = kFirstTag.size() + 4 * (kMaxNumberChars + 2) + 3;

// Whether the file begins as every file the writer makes: with the whole "[MainRect]" record,
// its value a rectangle.
bool beginsWithMainRect(QByteArrayView data)
{
    if (data.size() < 2)
        return false;
    const qsizetype size = recordTextSize(data, 0);
    if (size > kMaxFirstRecordChars || data.size() - 2 < size)
        return false;
    const QByteArrayView text = data.sliced(2, size);
    return text.startsWith(kFirstTag) && isRectangle(text.sliced(kFirstTag.size()));
}

// Appends one record to the buffer; a record that fails is left out and logged.
class RecordWriter {
public:
    RecordWriter(QIODevice& out, StepTrap& trap) : m_out(out), m_trap(trap) {}
    void put(int line, const char* tagName, const QString& value)
    {
        m_trap.step(line, [&] { PutRecord(tag(tagName) + value, m_out); });
    }

private:
    QIODevice& m_out;
    StepTrap& m_trap;
};

void writeUnit(RecordWriter& w, const WorkspaceUnit& u)
{
    const LogSettingsData& log = u.Logging;
    w.put(100, "[NEWHOST]", u.key);
    w.put(110, "[HOST.NOTIFYINFO]", joinArray(u.NotifyInfo));
    w.put(120, "[HOST.LOGFILE]", log.LogFile);
    w.put(130, "[HOST.LOGINT]", QString::number(log.LogInt));
    w.put(140, "[HOST.LOGDELINT]", QString::number(log.LogDelInt));
    w.put(150, "[HOST.LOGSIZELIMIT]", QString::number(log.LogSizeLimit));
    w.put(160, "[HOST.LOGAUTOPRINT]", QString::number(log.LogAutoPrint));
    w.put(170, "[HOST.LOGAUTOPRINTDETAILS]", detailPair(log.LogAutoPrintDetails));
    w.put(180, "[HOST.LOGAUTOEMAIL]", QString::number(log.LogAutoEmail));
    w.put(190, "[HOST.LOGAUTOEMAILDETAILS]", detailPair(log.LogAutoEmailDetails));
    w.put(200, "[HOST.LOGEMAILADDR]", log.LogEmailAddr);
    w.put(210, "[HOST.LOGEMAILSUBJ]", log.LogEmailSubj);
    w.put(220, "[HOST.LOGFORMAT]", joinArray(log.LogFormat));
    w.put(230, "[HOST.LOGALARMSYM]", joinArray(log.LogAlarmSym));
    w.put(240, "[HOST.LOGAPPENDMARKERS]", flagText(log.LogAppendMarkers));
    if (u.storedPassword)
        w.put(250, "[HOST.ACCPW]", *u.storedPassword);
    if (u.connected)
        w.put(260, "[HOST.CONNECTED]", flagText(*u.connected));
    w.put(270, "[HOST.DETAILEDON]", flagText(u.detailedOn));
    w.put(280, "[HOST.DETAILEDRECT]", u.detailedRect);
}

void writeEmailSettings(RecordWriter& w, const EmailSettingsData& s, const std::optional<QString>& storedAuthPW)
{
    w.put(400, "[EMAILML]", joinArray(s.Emails));
    w.put(410, "[SMTP.SMTPServer]", s.SMTPServer);
    w.put(420, "[SMTP.SendersName]", s.SendersName);
    w.put(430, "[SMTP.SendersEmail]", s.SendersEmail);
    w.put(440, "[SMTP.SMTPPort]", QString::number(s.SMTPPort));
    w.put(450, "[SMTP.ReqAuth]", flagText(s.ReqAuth));
    w.put(460, "[SMTP.UseOutlook]", flagText(s.UseOutlook));
    w.put(470, "[SMTP.AuthUN]", Base64Encode(s.AuthUN));
    if (storedAuthPW)
        w.put(480, "[SMTP.AuthPW]", *storedAuthPW);
    w.put(490, "[SMTP.Subject]", s.Subject);
    w.put(500, "[SMTP.AdditionalMsg]", s.AdditionalMsg);
}

// Takes one record into the value; `current` is the unit the "[HOST." records belong to.
void readRecord(const QString& text, WorkspaceValue& ws, WorkspaceUnit*& current, StepTrap& trap,
                const QString& sourceName)
{
    const int open = text.indexOf(QLatin1Char('['));
    if (open < 0)
        return;
    const int close = text.indexOf(QLatin1Char(']'), open);
    if (close < 0)
        return;
    const QString tagText = text.mid(open, close - open + 1);
    QString value = text;
    value.remove(tagText, Qt::CaseSensitive);
    const QStringList parts = splitList(value);
    EmailSettingsData& s = ws.email;

    if (tagText == QLatin1String("[NEWHOST]")) {
        if (value.isEmpty() || value == QLatin1String(kRemoveMeKey)) {
            LogError(QStringLiteral("Workspace %1: a unit with the key \"%2\" was skipped with its records")
                         .arg(sourceName, value));
            current = nullptr;
            return;
        }
        ws.units.append(WorkspaceUnit{});
        current = &ws.units.last();
        current->key = value;
        return;
    }
    if (tagText == QLatin1String("[MainRect]")) {
        ws.mainRect = value;
        return;
    }
    if (tagText == QLatin1String("[EMAILML]")) {
        for (int k = 0; k < 20; ++k)
            s.Emails[k] = listPart(parts, k);
        return;
    }
    if (tagText == QLatin1String("[SMTP.SMTPServer]"))
        s.SMTPServer = value;
    else if (tagText == QLatin1String("[SMTP.SendersName]"))
        s.SendersName = value;
    else if (tagText == QLatin1String("[SMTP.SendersEmail]"))
        s.SendersEmail = value;
    else if (tagText == QLatin1String("[SMTP.Subject]"))
        s.Subject = value;
    else if (tagText == QLatin1String("[SMTP.AdditionalMsg]"))
        s.AdditionalMsg = value;
    else if (tagText == QLatin1String("[SMTP.SMTPPort]"))
        trap.step(130, [&] { s.SMTPPort = toInt16(vbVal(value)); });
    else if (tagText == QLatin1String("[SMTP.ReqAuth]"))
        s.ReqAuth = flagValue(value);
    else if (tagText == QLatin1String("[SMTP.UseOutlook]"))
        s.UseOutlook = flagValue(value);
    else if (tagText == QLatin1String("[SMTP.AuthUN]"))
        trap.step(140, [&] { s.AuthUN = Base64Decode(value); });
    else if (tagText == QLatin1String("[SMTP.AuthPW]"))
        ws.storedAuthPW = value;
    if (!tagText.startsWith(QLatin1String("[HOST.")) || !current)
        return;

    WorkspaceUnit& u = *current;
    LogSettingsData& log = u.Logging;
    auto absInt16 = [](const QString& v) { return toInt16(std::abs(vbVal(v))); };
    auto absUInt8 = [](const QString& v) { return toUInt8(std::abs(vbVal(v))); };

    if (tagText == QLatin1String("[HOST.ACCPW]")) {
        u.storedPassword = value;
    } else if (tagText == QLatin1String("[HOST.CONNECTED]")) {
        u.connected = flagValue(value);
    } else if (tagText == QLatin1String("[HOST.DETAILEDON]")) {
        u.detailedOn = flagValue(value);
    } else if (tagText == QLatin1String("[HOST.DETAILEDRECT]")) {
        u.detailedRect = value;
    } else if (tagText == QLatin1String("[HOST.NOTIFYINFO]")) {
        for (int k = 0; k < 20; ++k)
            u.NotifyInfo[k] = listPart(parts, k);
    } else if (tagText == QLatin1String("[HOST.LOGFILE]")) {
        log.LogFile = value;
    } else if (tagText == QLatin1String("[HOST.LOGEMAILADDR]")) {
        log.LogEmailAddr = value;
    } else if (tagText == QLatin1String("[HOST.LOGEMAILSUBJ]")) {
        log.LogEmailSubj = value;
    } else if (tagText == QLatin1String("[HOST.LOGINT]")) {
        trap.step(260, [&] { log.LogInt = absInt16(value); });
    } else if (tagText == QLatin1String("[HOST.LOGDELINT]")) {
        trap.step(270, [&] { log.LogDelInt = absInt16(value); });
    } else if (tagText == QLatin1String("[HOST.LOGSIZELIMIT]")) {
        trap.step(280, [&] { log.LogSizeLimit = absInt16(value); });
    } else if (tagText == QLatin1String("[HOST.LOGAUTOPRINT]")) {
        trap.step(290, [&] { log.LogAutoPrint = absUInt8(value); });
    } else if (tagText == QLatin1String("[HOST.LOGAUTOEMAIL]")) {
        trap.step(300, [&] { log.LogAutoEmail = absUInt8(value); });
    } else if (tagText == QLatin1String("[HOST.LOGAUTOPRINTDETAILS]")) {
        trap.step(310, [&] { readDetailPair(value, log.LogAutoPrintDetails); });
    } else if (tagText == QLatin1String("[HOST.LOGAUTOEMAILDETAILS]")) {
        trap.step(320, [&] { readDetailPair(value, log.LogAutoEmailDetails); });
    } else if (tagText == QLatin1String("[HOST.LOGFORMAT]")) {
        log.LogFormat = {listPart(parts, 0), listPart(parts, 1)};
    } else if (tagText == QLatin1String("[HOST.LOGALARMSYM]")) {
        log.LogAlarmSym = {listPart(parts, 0), listPart(parts, 1)};
    } else if (tagText == QLatin1String("[HOST.LOGAPPENDMARKERS]")) {
        log.LogAppendMarkers = flagValue(value);
    }
}

} // namespace

QString joinList(const QStringList& entries)
{
    return entries.join(kListSeparator);
}

QStringList splitList(const QString& value)
{
    return value.isEmpty() ? QStringList() : value.split(kListSeparator);
}

QString listPart(const QStringList& parts, int k)
{
    return k < parts.size() ? parts.at(k) : QString();
}

QByteArray encodeWorkspace(const WorkspaceValue& workspace, StepTrap& trap)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    RecordWriter writer(buffer, trap);
    writer.put(40, "[MainRect]", workspace.mainRect);
    for (const WorkspaceUnit& unit : workspace.units)
        writeUnit(writer, unit);
    writeEmailSettings(writer, workspace.email, workspace.storedAuthPW);
    buffer.close();
    return buffer.data();
}

WorkspaceValue decodeWorkspace(const QByteArray& bytes, const EmailSettingsData& emailDefaults, StepTrap& trap,
                               const QString& sourceName)
{
    WorkspaceValue ws;
    ws.email = emailDefaults;
    ws.email.AuthPW.clear();
    // Units are added while records are read: the list grows, so the current unit is an index.
    WorkspaceUnit* current = nullptr;
    qsizetype currentIndex = -1;
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    while (!buffer.atEnd()) {
        bool damaged = false;
        const QString text = GetRecord(buffer, &damaged);
        if (damaged) {
            // Taken with U+FFFD in place of what is not UTF-8, so the records after it keep their
            // unit; the file's bytes are the caller's to keep.
            ++ws.damagedRecords;
            const int close = text.indexOf(QLatin1Char(']'));
            LogError(QStringLiteral("Workspace %1: record %2 is marked as UTF-8 but its bytes are not UTF-8; what "
                                    "cannot be read was taken as U+FFFD")
                         .arg(sourceName, oneLine(close >= 0 ? text.left(close + 1).left(64) : text.left(64))));
        }
        if (text.size() == 1 && text.at(0) == QChar(0))
            continue;
        current = currentIndex >= 0 ? &ws.units[currentIndex] : nullptr;
        readRecord(text, ws, current, trap, sourceName);
        currentIndex = current ? qsizetype(current - ws.units.data()) : -1;
    }
    return ws;
}

void PutRecord(const QString& text, QIODevice& file)
{
    // 8-bit where that holds the text, as always; else UTF-8 behind its byte-order mark, which no
    // 8-bit record begins with (each begins with its tag's "[").
    QByteArray bytes = toAnsi(text);
    const bool utf8 = !fitsAnsi(text) || bytes.startsWith(kUtf8Mark);
    if (utf8) {
        bytes = text.toUtf8();
        bytes.prepend(kUtf8Mark);
    }
    if (bytes.isEmpty())
        return;
    if (bytes.size() > kMaxRecordBytes) {
        qsizetype keep = kMaxRecordBytes;
        // Never inside a UTF-8 character: back to the first byte of the one the cut falls in.
        while (utf8 && (quint8(bytes.at(keep)) & 0xC0) == 0x80)
            --keep;
        // The line gives the bytes the record keeps, which a UTF-8 record may have fewer of.
        const int close = text.indexOf(QLatin1Char(']'));
        LogError(QStringLiteral("Workspace record %1 of %2 bytes cut to %3 bytes")
                     .arg(close >= 0 ? text.left(close + 1) : QString(), QString::number(bytes.size()),
                          QString::number(keep)));
        bytes.truncate(keep);
    }
    const int n = int(bytes.size()) - 1;
    const char header[2] = {char(n & 0xFF), char((n >> 8) & 0xFF)};
    if (file.write(header, 2) != 2 || file.write(bytes) != bytes.size())
        throw VbError(61, QStringLiteral("Disk full"));
}

QString GetRecord(QIODevice& file, bool* damaged)
{
    if (damaged)
        *damaged = false;
    const QString endMark(QChar(0));
    const QByteArray length = file.read(2);
    if (length.size() < 2)
        return endMark;
    const qsizetype size = recordTextSize(length, 0);
    QByteArray bytes = file.read(size);
    // A record cut short by the end of the file reads its missing bytes as code 0.
    if (bytes.size() < size)
        bytes.append(QByteArray(size - bytes.size(), '\0'));
    if (bytes.startsWith(kUtf8Mark)) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes.sliced(kUtf8Mark.size()));
        if (damaged)
            *damaged = decoder.hasError();
        return text;
    }
    return fromAnsi(bytes);
}

RecordScan scanRecords(const QByteArray& data)
{
    RecordScan scan;
    scan.wellBegun = beginsWithMainRect(data);
    qsizetype pos = 0;
    while (pos < data.size()) {
        if (data.size() - pos < 2) {
            scan.truncated = true;
            break;
        }
        const qsizetype size = recordTextSize(data, pos);
        if (data.size() - pos - 2 < size)
            scan.truncated = true;
        pos += 2 + size;
    }
    return scan;
}
