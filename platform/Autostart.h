#pragma once
// "Start with the session" entries: an XDG autostart file $XDG_CONFIG_HOME/autostart/<name>.desktop
// that exists exactly while the entry is set. The command is one program path, quoted and escaped
// as the Desktop Entry format requires, so a path with blanks or quotes runs exactly that program.
#include <QString>

QString autostartFile(const QString& name);
// The program path of the entry, or the empty text when there is none (or it cannot be read).
QString readAutostart(const QString& name);
// Creates or replaces the entry. False when the file cannot be written.
bool writeAutostart(const QString& name, const QString& displayName, const QString& programPath);
// Removes the entry; nothing happens when there is none.
void removeAutostart(const QString& name);
