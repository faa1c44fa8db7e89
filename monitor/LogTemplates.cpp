/*
 * Builds the built-in header and entry templates of the three log formats and gives them to a
 * unit. defaultLogTemplates writes the texts out of the dynamic variables, which
 * ProcDynDataReplacements fills in later, one entry at a time. SetDefaultLogFormat first fits the
 * log file's extension to the type, then stores both templates in the unit's record, then
 * refreshes a settings window that is editing that unit.
 */
#include "monitor/LogTemplates.h"

#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "monitor/DynamicData.h"
#include "core/WindowLinks.h"


// Traced for lfCsv, the entry is
// "%sitename,%timestamp,%mtrname1,%mtrval1,%mtrname2,%mtrval2,%custname1,%custval1,%custname2,%custval2,%extname1,%extval1,%extname2,%extval2,%relaystates"
// and the header is empty; lfPlain puts blanks between items and ": " between a name and its
// value.
std::array<QString, 2> defaultLogTemplates(qint16 logType)
{
    const QString q = QStringLiteral("\"");
    if (logType == lfPlain || logType == lfCsv) {
        // Meters, custom LEDs, external inputs.
        const QString sep = logType == lfPlain ? QStringLiteral(" ") : QStringLiteral(",");
        const QString pair = logType == lfPlain ? QStringLiteral(": ") : QStringLiteral(",");
        QString entry = QStringLiteral("%sitename") + sep + QStringLiteral("%timestamp") + sep;
        // In these formats the groups run meters, custom LEDs, external inputs, whereas the HTML
        // columns below put external inputs before custom LEDs.
        for (const QString& group : {QStringLiteral("mtr"), QStringLiteral("cust"), QStringLiteral("ext")}) {
            for (int n = 1; n <= 2; ++n)
                entry += QLatin1Char('%') + group + QStringLiteral("name") + QString::number(n) + pair
                         + QLatin1Char('%') + group + QStringLiteral("val") + QString::number(n) + sep;
        }
        // Each pair above ends with a separator, so the relay states come last with nothing after
        // them.
        entry += QStringLiteral("%relaystates");
        return {QString(), entry};
    }
    // Any type other than the three gives two empty strings.
    if (logType != lfHtml)
        return {};
    // Meters, external inputs, custom LEDs.
    QString header = QStringLiteral("<html><head><meta http-equiv=") + q + QStringLiteral("refresh") + q
                     + QStringLiteral(" content=") + q + QStringLiteral("60") + q + QStringLiteral(" /><style type=")
                     + q + QStringLiteral("text/css") + q
                     + QStringLiteral(
                         ">body{font-family: arial;}td {white-space: nowrap;}</style></head><body><span style=")
                     + q + QStringLiteral("font-size: large;") + q
                     + QStringLiteral(">%sitename</span><br /><table border=1><tr><td><b>Date/Time</b></td>");
    // The header and the entry grow one column at a time in the same loops, so each header cell
    // stays above its entry cell; "Date/Time" heads the %timestamp cell.
    QString entry = QStringLiteral("<tr><td>%timestamp</td>");
    for (int n = 1; n <= 2; ++n) {
        header += QStringLiteral("<td><b>%mtrname") + QString::number(n) + QStringLiteral("</b></td>");
        entry += QStringLiteral("<td><b>%mtrval") + QString::number(n) + QStringLiteral("</b></td>");
    }
    for (const QString& group : {QStringLiteral("ext"), QStringLiteral("cust")}) {
        for (int n = 1; n <= 2; ++n) {
            header += QStringLiteral("<td><b>%") + group + QStringLiteral("name") + QString::number(n)
                      + QStringLiteral("</b></td>");
            entry += QStringLiteral("<td align=") + q + QStringLiteral("center") + q + QStringLiteral("><b>%") + group
                     + QStringLiteral("val") + QString::number(n) + QStringLiteral("</b></td>");
        }
    }
    header += QStringLiteral("<td><b>Relays</b></td></tr>");
    entry += QStringLiteral("<td><b>%relaystates</b></td></tr>");
    // The header opens the table with its heading row, and each logged entry adds one row.
    return {header, entry};
}

void SetDefaultLogFormat(qint16 idx, qint16 logType)
{
    StepTrap trap(QStringLiteral("SetDefaultLogFormat"), QStringLiteral("Module"), QStringLiteral("modMain"));
    if (!isValidIDx(idx))
        return;
    LogSettingsData& log = Locations[idx].Logging;
    trap.step(10, [&] {
        // The folder and the name come from the current file name, which is then given the new
        // extension.
        const QString folder = GetFilePath(log.LogFile);
        const QString name = GetFileName(log.LogFile, 1);
        // An empty name is left for the data log, which puts the default name in the data folder;
        // ".html" alone would be a file in whatever the working folder happens to be.
        if (log.LogFile.isEmpty())
            return;
        // IsHtmlLogFile reads the file name before it is changed. With lfCsv, "logs/site.html"
        // becomes "logs/site.rtf"; with lfHtml, "logs/site.txt" becomes "logs/site.html"; with
        // lfPlain, "site.txt" stays as it is.
        if ((logType == lfPlain || logType == lfCsv) && IsHtmlLogFile(idx))
            log.LogFile = folder + name + QStringLiteral(".rtf");
        else if (logType == lfHtml && !IsHtmlLogFile(idx))
            log.LogFile = folder + name + QStringLiteral(".html");
    });
    // The templates are set after the file name, and any other type leaves LogFormat untouched.
    if (logType == lfPlain || logType == lfCsv || logType == lfHtml) {
        const auto templates = defaultLogTemplates(logType);
        log.LogFormat[0] = templates[0];
        log.LogFormat[1] = templates[1];
    }
    // Only a settings window that is editing this same unit is refreshed, and it is shown the
    // record as now stored.
    trap.step(30, [&] {
        SettingsWindowLink* window = settingsWindowLink();
        if (!window || window->editedUnit() != idx)
            return;
        window->showLogSettings(Locations.at(idx).Logging);
    });
}
