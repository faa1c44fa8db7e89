#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString executableFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString programFolder()
{
    const QString home = qEnvironmentVariable("TESSARO_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home);
    const QString exeDir = executableFolder();
    if (QFileInfo(exeDir).isWritable())
        return exeDir;
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = data + QStringLiteral("/tessaro");
    QDir().mkpath(folder);
    return folder;
}
