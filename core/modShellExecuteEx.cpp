#include "core/modShellExecuteEx.h"

#include "platform/Printing.h"
#include "platform/UiPrompt.h"

#include <QFileInfo>

void ShellExecuteAndWait(QObject* window, const QString& verb, const QString& file, qint32 timeoutMs)
{
    Q_UNUSED(window);
    Q_UNUSED(timeoutMs); // printing here is synchronous, opening hands over and returns at once
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    const QString v = verb.trimmed().toLower();
    if (v == QLatin1String("print"))
        printFile(file);
    else if (v.isEmpty() || v == QLatin1String("open"))
        ui::shellOpen(file);
}
