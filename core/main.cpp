#include "core/modMain.h"
#include "mainwindow/frmMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (!Main())
        return 0;
    const int result = app.exec();
    // Windows the program has let go of are destroyed before the program ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete frmMain::instance();
    resetProgramState();
    releaseInstanceLock();
    return result;
}
