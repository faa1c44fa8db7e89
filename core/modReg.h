#pragma once
// Machine-wide registry values, as far as the program uses them: the one "start with the system"
// value under the Run key. Here it is the user's XDG autostart entry named after the value
// ($XDG_CONFIG_HOME/autostart/<value name>.desktop), which exists exactly while the value would.
// Every other key reads as empty and is never written. Nothing is reported.
#include <QString>
#include <QVariant>

inline constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr qint32 REG_SZ = 1;
inline constexpr qint32 REG_DWORD = 4;

// The value as text (a string as stored, a number in decimal); empty when missing.
QString ReadMachineValue(const QString& keyPath, const QString& valueName);
// Writes the value (type REG_SZ: the program path). Other types write nothing.
void WriteMachineValue(const QString& keyPath, const QString& valueName, const QVariant& value, qint32 valueType);
void DeleteMachineValue(const QString& keyPath, const QString& valueName);
