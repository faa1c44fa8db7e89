#pragma once
#include <QString>
#include <QStringList>

// Private-profile settings file ("Settings.ini", section "KELVOGUI"). An empty file name means
// g_SettingsIni. Each line is read by itself: a line that is valid UTF-8 and holds a byte above 127
// as UTF-8, any other as 8-bit text (Windows-1252). A line is written only when its key's value
// changes, in 8-bit where that holds the text (and cannot be misread as UTF-8); a file that begins
// with UTF-8's byte-order mark (once, or more often: the marks are kept as they are), or whose
// lines beyond ASCII are all UTF-8, gets its new lines in UTF-8. A value 8-bit cannot hold turns a
// file of 8-bit lines into UTF-8 with the mark, its other lines read as before and written again in
// UTF-8; a file that also holds a line of UTF-8 (which may be an earlier version's 8-bit line, see
// ReadINIReadings) is not marked: its other lines keep their bytes, and the value's line is UTF-8.
// ReadINI gives the empty text when the file, section or key is missing. It gives it too when the
// file cannot be read whole (it cannot be opened, a read fails partway, a link names nothing) or is
// not text of either form (a UTF-16 byte-order mark, NUL bytes): the error log then says
// "Settings not read from <file>: <reason>", once for each file in a run.
QString ReadINI(const QString& section, const QString& key, const QString& file = QString());
// Every way the key's line can be read, ReadINI's value first. A line of a file without the mark
// that is valid UTF-8 beyond ASCII may also be an earlier version's 8-bit line, which wrote every
// line in 8-bit: its 8-bit reading follows then, where it differs. Only the caller can tell which
// was meant (the one that names an existing file, say).
QStringList ReadINIReadings(const QString& section, const QString& key, const QString& file = QString());
// Non-zero on success, 0 on failure (also for a refused key or value). A file that cannot be saved
// is left as it was, and the error log says "Settings not saved to <file>: <reason>" once for each
// run of failed writes of it, and once more at exit (core/SaveReports.h, logRepeatedSaveOutcome).
// The file is written only from a whole read of it in one of the forms above: a read that fails, or
// a file of another form, fails the write so.
qint16 WriteINI(const QString& section, const QString& key, const QString& value, const QString& file = QString());
// Whether a read of the file failed in this run (and was told in the error log).
bool iniReadFailed(const QString& file = QString());
// Forgets which files' failed reads were told (for the program state reset).
void resetIniFileState();
