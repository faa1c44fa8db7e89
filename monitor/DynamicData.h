#pragma once
// Dynamic variables: "%sitename", "%timestamp", "%relaystates", "%mtrname1", "%mtrval1",
// "%extname1", "%extval1", "%custname1", "%custval1" (and the same with 2) filled in with one
// unit's current values, and the two tests that say whether a unit's log is an HTML log.

#include <QString>

// Which forms the values take: those the unit's log header asks for (HTML when it is an HTML
// page), or always the plain forms (mail texts, which go out as plain text).
enum class DynForm { Log, Plain };

// The template with the variables of unit idx filled in; "" for an index that names no unit.
// Replacements are exact and case-sensitive and are made in a fixed order on the growing text.
// Values read from the unit are made safe before they go in: control characters become blanks,
// and in a log that is HTML by its header or by its file name (see isHtmlLog) & < > " are written
// as entities. The operator's alarm marks are settings and go in as they are set.
QString ProcDynDataReplacements(qint16 idx, const QString& templateText);
QString ProcDynDataReplacements(qint16 idx, const QString& templateText, DynForm form);

// The unit's log file has the extension "htm" or "html" (any case).
bool IsHtmlLogFile(qint16 idx);
// The unit's header template, lower-cased, begins with "<html>".
bool IsHtmlLogFormat(qint16 idx);
// Either of the two: the unit's log is written as an HTML file (platform/AnsiCodec.h, isHtmlFile).
bool IsHtmlLogText(qint16 idx);
// Whether a browser would read the log as HTML: its header begins, after leading blanks and in any
// case, with "<html" or a doctype, or its file name ends in ".htm"/".html". Decides the escaping
// of values from the unit.
bool isHtmlLog(const QString& headerTemplate, const QString& logFile);
