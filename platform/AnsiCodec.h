#pragma once
// "8-bit ANSI" text as the program's files hold it: Windows-1252, "?" for what it cannot hold.
//
// A text beyond Windows-1252 reaches the program's own files in one of four ways, and a text that
// fits is written in 8-bit by each, byte for byte as always:
// - a line: the line in UTF-8 (toAnsiOrUtf8 below). The error log (core/ErrorLog.cpp), a plain or
//   comma-separated data log and the logging page's test file of one (monitor/DataLog.cpp,
//   logLineBytes), a settings export (settings/SettingsRules.cpp), the event log's export
//   (mainwindow/frmMain.cpp), and the bytes that Base64 encodes (core/Base64.cpp).
// - Settings.ini: a line written as the file's lines are, in UTF-8 in a file that begins with
//   kUtf8Mark or whose lines beyond ASCII are all UTF-8, otherwise as a line above (core/IniFile.cpp,
//   LineCodec).
// - a workspace record: the whole record in UTF-8 behind kUtf8Mark (core/WorkspaceCodec.cpp,
//   PutRecord).
// - an HTML log: 8-bit throughout, each character beyond it written as a character reference
//   (monitor/DataLog.cpp, htmlLogBytes); the logging page's test file of such a log likewise.
//   Whether a log is one is decided by isHtmlFile below, for its writing, its reading back and its
//   printing alike.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// UTF-8's byte-order mark.
inline constexpr QByteArrayView kUtf8Mark = "\xEF\xBB\xBF";

QByteArray toAnsi(const QString& text);
QString fromAnsi(const QByteArray& bytes);

// Whether Windows-1252 holds every character of the text.
bool fitsAnsi(const QString& text);

// A line of one of the program's own text files. Text that Windows-1252 holds is written in 8-bit,
// byte for byte as always; text it cannot hold, and the rare 8-bit text whose bytes would read as
// UTF-8, is written in UTF-8. fromAnsiOrUtf8 reads a line that is valid UTF-8 and holds a byte above
// 127 as UTF-8, any other line as 8-bit, so every text comes back as it was written.
QByteArray toAnsiOrUtf8(const QString& text);
QString fromAnsiOrUtf8(const QByteArray& bytes);

// A whole file of such lines: each line (up to and with its line feed) read on its own by
// fromAnsiOrUtf8, so a file whose lines were written one by one comes back whole.
QString fromAnsiOrUtf8Lines(const QByteArray& bytes);

// Whether a text file of the program is an HTML one, written in 8-bit throughout: its name ends in
// ".htm" or ".html", or its header (the first line) begins with "<html>", either in any case. Any
// other text file is written a line at a time (toAnsiOrUtf8).
bool isHtmlFile(QStringView path, QStringView header);
// The two halves of that rule.
bool isHtmlFileName(QStringView path);
bool isHtmlHeader(QStringView header);

// Whether the bytes hold a byte above 127.
bool beyondAscii(QByteArrayView bytes);

// Whether the bytes hold a byte above 127 and are valid UTF-8 as a whole.
bool isUtf8BeyondAscii(const QByteArray& bytes);
