/*
 * Maps the registry calls onto the user's autostart entry. Each function first requires the Run
 * key and a value name usable as a file name; otherwise a read gives empty text and a write or
 * delete does nothing. A write also needs type REG_SZ and stores the value as text, under the
 * program title.
 */
#include "core/modReg.h"

#include "core/modMain.h"
#include "platform/Autostart.h"

namespace {

// Forward slashes become backslashes and trailing separators are cut before a case-insensitive
// compare, so "software/microsoft/windows/currentversion/run/" still matches kRunKey.
bool isRunKey(const QString& keyPath)
{
    QString key = keyPath;
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (key.endsWith(QLatin1Char('\\')))
        key.chop(1);
    return key.compare(QLatin1String(kRunKey), Qt::CaseInsensitive) == 0;
}

// The value name becomes a file name in the autostart folder, so a name holding a path separator,
// or "." or "..", is refused.
bool isUsableName(const QString& valueName)
{
    return !valueName.isEmpty() && !valueName.contains(QLatin1Char('/')) && !valueName.contains(QLatin1Char('\\'))
           && valueName != QLatin1String(".") && valueName != QLatin1String("..");
}

} // namespace

QString ReadMachineValue(const QString& keyPath, const QString& valueName)
{
    if (!isRunKey(keyPath) || !isUsableName(valueName))
        return QString();
    return readAutostart(valueName);
}

void WriteMachineValue(const QString& keyPath, const QString& valueName, const QVariant& value, qint32 valueType)
{
    if (!isRunKey(keyPath) || !isUsableName(valueName) || valueType != REG_SZ)
        return;
    writeAutostart(valueName, QString::fromLatin1(kProgramTitle), value.toString());
}

void DeleteMachineValue(const QString& keyPath, const QString& valueName)
{
    if (!isRunKey(keyPath) || !isUsableName(valueName))
        return;
    removeAutostart(valueName);
}
