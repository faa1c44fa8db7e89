/*
 * Fills a log or message template by replacing its % placeholders with the unit's current values.
 * ProcDynDataReplacements copies the unit's record once, decides whether values are written as
 * HTML and whether they are escaped, and then replaces each placeholder in a fixed order, one trap
 * step each. The helpers above it render single values: safeValue cleans names, dot and
 * relayStates draw on/off states, and meterValue writes a channel's level with its alarm marking.
 * The IsHtml* functions tell the rest of the program whether a unit's log is HTML, judged by its
 * file name, its header template, or both.
 */
#include "monitor/DynamicData.h"

#include "core/ErrorTrap.h"
#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "core/UnitState.h"
#include "platform/AnsiCodec.h"
#include "platform/Clock.h"

namespace {

const QString kQ = QStringLiteral("\"");

// A value from the unit (or the key) as it may go into a text: no control characters (a name
// holding a line break must not start a new log line or a new mail header), and in an HTML log
// no markup of its own.
QString safeValue(const QString& value, bool html)
{
    QString out = value;
    for (QChar& c : out) {
        // Control characters and DEL become a space, so the value keeps its length; escaping comes
        // afterwards so the characters it adds are left alone.
        if (c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char(' ');
    }
    if (html)
        out = out.toHtmlEscaped();
    return out;
}

QString dot(bool on)
{
    // A state in an HTML log is one Marlett "n" glyph, green when on and grey when off.
    return QStringLiteral("<span style=") + kQ + QStringLiteral("font-family: Marlett; font-size: 25px; color: ")
           + (on ? QStringLiteral("#0F0") : QStringLiteral("#CCC")) + QStringLiteral(";") + kQ
           + QStringLiteral(">n</span>");
}

QString relayStates(const LocationData& r, bool html)
{
    // Plain form gives one digit per relay, joined by commas: State 1 gives "1" and any other
    // state "0", so on, off, on reads "1,0,1". A unit with no relays gives an empty string.
    if (!html) {
        QStringList states;
        for (const RelayData& relay : r.UnitRelays)
            states << (relay.State == 1 ? QStringLiteral("1") : QStringLiteral("0"));
        return states.join(QLatin1Char(','));
    }
    // The outer span sets the font once, and each relay's inner span sets only its colour.
    QString out = QStringLiteral("<span style=") + kQ + QStringLiteral("font-family: Marlett; font-size: 25px;") + kQ
                  + QStringLiteral(">");
    for (const RelayData& relay : r.UnitRelays) {
        out += QStringLiteral("<span style=") + kQ + QStringLiteral("color: ")
               + (relay.State == 1 ? QStringLiteral("#0F0") : QStringLiteral("#CCC")) + QStringLiteral(";") + kQ
               + QStringLiteral(">n</span>");
    }
    return out + QStringLiteral("</span>");
}

QString meterValue(const LocationData& r, int k, bool html, bool escape)
{
    QString colour, mark;
    const bool silence = r.SilenceAlarms[k].State;
    const bool overload = r.OverloadAlarms[k].State;
    // Silence takes precedence over overload for the marker. A silenced channel at level 42 named
    // Main, with marker "*", gives "42 Main*". The background colour is added only in HTML, and
    // the marker only when LogAppendMarkers is set.
    if (silence || overload) {
        if (html)
            colour = QStringLiteral("#F88");
        if (r.Logging.LogAppendMarkers)
            mark = silence ? r.Logging.LogAlarmSym[0] : r.Logging.LogAlarmSym[1];
    }
    QString out;
    if (!colour.isEmpty())
        out += QStringLiteral("<span style=") + kQ + QStringLiteral("background-color: ") + colour + QStringLiteral(";")
               + kQ + QStringLiteral(">");
    out += QString::number(r.Channels[k].Level) + QLatin1Char(' ') + safeValue(r.Channels[k].Name, escape) + mark;
    if (!colour.isEmpty())
        out += QStringLiteral("</span>");
    return out;
}

} // namespace

bool isHtmlLog(const QString& headerTemplate, const QString& logFile)
{
    if (isHtmlFileName(logFile))
        return true;
    // Leading whitespace is skipped and ten characters are lowercased, so "  <HTML lang=x>" reads
    // as "<html lang".
    qsizetype start = 0;
    while (start < headerTemplate.size() && headerTemplate.at(start).isSpace())
        ++start;
    const QString head = headerTemplate.mid(start, 10).toLower();
    if (head.startsWith(QLatin1String("<!doctype")))
        return true;
    // The character after "<html" must close the tag or be whitespace, so "<htmlx" does not count.
    return head.startsWith(QLatin1String("<html"))
           && (head.size() == 5 || head.at(5) == QLatin1Char('>') || head.at(5).isSpace());
}

bool IsHtmlLogFile(qint16 idx)
{
    return isHtmlFileName(Locations.at(idx).Logging.LogFile);
}

bool IsHtmlLogFormat(qint16 idx)
{
    return isHtmlHeader(Locations.at(idx).Logging.LogFormat[0]);
}

bool IsHtmlLogText(qint16 idx)
{
    const LogSettingsData& logging = Locations.at(idx).Logging;
    return isHtmlFile(logging.LogFile, logging.LogFormat[0]);
}

QString ProcDynDataReplacements(qint16 idx, const QString& templateText)
{
    return ProcDynDataReplacements(idx, templateText, DynForm::Log);
}

QString ProcDynDataReplacements(qint16 idx, const QString& templateText, DynForm form)
{
    if (!isValidIDx(idx))
        return QString();
    StepTrap trap(QStringLiteral("ProcDynDataReplacements"), QStringLiteral("Module"), QStringLiteral("modMain"));
    // The record is copied, so every replacement reads the same snapshot of the unit.
    const LocationData r = Locations.at(idx);
    const UnitState* window = Meters.at(idx);
    QString text = templateText;
    // The form is chosen once; it only decides how values are written.
    const bool html = form == DynForm::Log && isHtmlHeader(r.Logging.LogFormat[0]);
    // An HTML file name with a plain header gives escape true but html false: names are escaped,
    // while states are still written as digits.
    const bool escape = html || (form == DynForm::Log && isHtmlLog(r.Logging.LogFormat[0], r.Logging.LogFile));

    trap.step(10, [&] {
        const QString key = window ? window->HostPortIDx() : QString();
        text.replace(QStringLiteral("%sitename"), safeValue(key, escape));
    });
    trap.step(20, [&] {
        text.replace(QStringLiteral("%timestamp"), Clock::now().toString(QStringLiteral("MM/dd/yy HH:mm:ss")));
    });
    trap.step(40, [&] { text.replace(QStringLiteral("%mtrname1"), safeValue(r.Channels[0].Name, escape)); });
    trap.step(50, [&] { text.replace(QStringLiteral("%mtrname2"), safeValue(r.Channels[1].Name, escape)); });
    const auto onOff = [&](bool on) { return html ? dot(on) : (on ? QStringLiteral("1") : QStringLiteral("0")); };
    // Step numbers run 60/65 and 70/75 for the external inputs, then 80/85 and 90/95 for the
    // custom LEDs.
    int line = 60;
    for (const auto* group : {&r.ExtInputs, &r.CustomLEDs}) {
        const QString prefix = group == &r.ExtInputs ? QStringLiteral("%ext") : QStringLiteral("%cust");
        for (int k = 0; k < 2; ++k) {
            const QString n = QString::number(k + 1);
            trap.step(line,
                      [&] { text.replace(prefix + QStringLiteral("name") + n, safeValue((*group)[k].Name, escape)); });
            trap.step(line + 5, [&] { text.replace(prefix + QStringLiteral("val") + n, onOff((*group)[k].State)); });
            line += 10;
        }
    }
    trap.step(110, [&] {
        if (text.contains(QStringLiteral("%relaystates")))
            text.replace(QStringLiteral("%relaystates"), relayStates(r, html));
    });
    trap.step(120, [&] { text.replace(QStringLiteral("%mtrval1"), meterValue(r, 0, html, escape)); });
    trap.step(130, [&] { text.replace(QStringLiteral("%mtrval2"), meterValue(r, 1, html, escape)); });
    return text;
}
