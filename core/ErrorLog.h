#pragma once
#include <QString>

// Appends "1.3.35 MMDDYY HHNN <msg>" (CR LF) to "ErrorLog.txt" in the program folder: in Windows-1252
// where that holds the line, else in UTF-8; the last line is read back by the same rule
// (platform/AnsiCodec.h, toAnsiOrUtf8 and fromAnsiOrUtf8).
// - A new or empty file first gets "<program title> Error Log" and a row of 20 "=".
// - Skipped: a message whose second blank-separated word reads as 400 or 401 (with three words
//   or more), and a message contained in the file's last line (when that line is over 2 characters).
// - A file of 131072 bytes or more is opened in the desktop's editor, a notice asks for it to be
//   sent to support, then it is deleted and this message is dropped. While that notice is open,
//   further calls write nothing and open no second notice.
// - Once the shutdown has begun (g_ShutdownBegun), nothing is shown or opened and nothing waits:
//   the message is appended whatever the file's size, and a file that a notice still open shows is
//   kept when the notice closes (also when the shutdown closes it). The next start's first message
//   brings the notice.
// Failures to write are silent.
void LogError(const QString& msg);
// Back to the state before start-up (for the program state reset).
void resetErrorLogState();

// `text` made to stay on one line of the log: a control character in it (platform/ControlCharacters.h:
// a line break in a folder's name, say) is written as \n, \r, \t or \xNN.
QString oneLine(const QString& text);

// Where LogError writes: the program folder followed by "/ErrorLog.txt".
QString errorLogPath();
