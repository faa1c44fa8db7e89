#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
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
    // Never the executable's folder: removing a build or an install must not take the
    // operator's workspaces and logs with it.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = data + QStringLiteral("/tessaro");
    QDir().mkpath(folder);
    return folder;
}
