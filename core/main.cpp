#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "platform/VbTimer.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Test hook: with TESSARO_STARTUP_REPORT=<file>, the state start-up arrived at is written to that
// file as JSON and the program ends instead of running. Nothing is saved.
bool writeStartupReport()
{
    const QString path = qEnvironmentVariable("TESSARO_STARTUP_REPORT");
    if (path.isEmpty())
        return false;
    QJsonObject report;
    report[QStringLiteral("ScanInterval")] = g_ScanInterval;
    report[QStringLiteral("ForceConnect")] = g_ForceConnect;
    report[QStringLiteral("WorkspaceFile")] = g_WorkspaceFile;
    report[QStringLiteral("SMTPPort")] = EmailSettings.SMTPPort;
    QJsonArray units;
    for (const QPointer<UnitState>& unit : std::as_const(Meters))
        units.append(unit ? unit->HostPortIDx() : QString());
    report[QStringLiteral("Units")] = units;
    if (frmMain* main = frmMain::instance()) {
        report[QStringLiteral("PollInterval")] = main->tmrDownload->Interval();
        report[QStringLiteral("Caption")] = main->windowTitle();
    }
    QJsonArray windows;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            windows.append(QString::fromLatin1(window->metaObject()->className()));
    }
    report[QStringLiteral("Windows")] = windows;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(report).toJson());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!Main())
        return 0;
    const int result = writeStartupReport() ? 0 : app.exec();
    // Windows the program has let go of are destroyed before the program ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete frmMain::instance();
    resetProgramState();
    releaseInstanceLock();
    return result;
}
