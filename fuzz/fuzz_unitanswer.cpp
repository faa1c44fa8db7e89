// A unit's answers as its request queue takes them: the response check (empty answers, time-outs,
// disconnects) and the page parsers behind it, with the main list and the unit's monitor window.
// Input: answers, each a selector byte (page, and whether ForceConnect is on) and a
// length-prefixed text. The unit's address does not answer: nothing leaves this machine.
#include "core/UnitRegistry.h"
#include "core/main.h"
#include "core/modMain.h"
#include "fuzz/FuzzSupport.h"
#include "mainwindow/frmMain.h"
#include "monitor/frmMeter.h"
#include "platform/UiPrompt.h"
#include "requestserver/client/clsMain.h"
#include "unitlink/INETThread.h"
#include "unitlink/UnitPages.h"

#include <QApplication>
#include <QTreeWidget>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enterFolders();
    fuzz::application<QApplication>();
    installProgramServices();
    initProgramPaths();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static frmMain* main = new frmMain;
    installMainWindow(main);
    static const QString host = QStringLiteral("127.0.0.1");
    static const qint32 port = 9;   // discard: nothing listens there
    resetProgramState();
    ui::clearJournal();
    main->lstDisplay->clear();
    if (!CreateLocation(host, QString::number(port), QStringLiteral("pw")))
        return 0;
    const qint16 idx = Host2Index(host + QLatin1Char(':') + QString::number(port));
    FUZZ_CHECK(idx >= 0, "the unit is in the registry");
    QPointer<INETThread> q = Meters.at(idx)->QueObj;

    QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    while (!input.isEmpty() && q) {
        const quint8 selector = quint8(input.at(0));
        input.remove(0, 1);
        const QString text = QString::fromUtf8(fuzz::takePiece(input));
        g_ForceConnect = selector & 0x80;
        const auto page = UnitPages::Page((selector & 0x7F) % 6);
        const QString file = page == UnitPages::Page::Unknown ? QStringLiteral("other.htm") : UnitPages::fileOf(page);
        q->LocationThread_DownloadComplete(host, port, file, text);
    }

    g_AppClosing = true;
    resetProgramState();
    main->lstDisplay->clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_AppClosing = false;
    return 0;
}
