#pragma once
// The built-in log templates and SetDefaultLogFormat, which gives a unit one of them.

#include <QString>

#include <array>

// Log format types: 0 plain text, 1 comma-separated, 2 HTML page with a table.
enum LogFormatType : qint16 { lfPlain = 0, lfCsv = 1, lfHtml = 2 };

// Header (0) and entry (1) template of a built-in format; both empty for another type.
std::array<QString, 2> defaultLogTemplates(qint16 logType);

// Gives unit idx the templates of logType and a log file extension that fits them (plain and
// comma-separated: an HTML extension becomes ".rtf"; HTML: any other becomes ".html"). An empty
// log file name stays empty (the data log gives it the default name). Another type changes
// nothing. An open settings window that edits this unit shows the result.
void SetDefaultLogFormat(qint16 idx, qint16 logType);
