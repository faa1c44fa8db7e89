// A unit's answers as its request queue takes them: the response check (empty answers, time-outs,
// disconnects), the page parsers behind it and the command completion, with the main list and the
// unit's monitor window. Requests are queued by the program's own procedures (login, the page
// downloads, a command), and each answer goes to the entry at the head of the queue, as the request
// server delivers it. The unit's address does not answer: nothing leaves this machine.
//
// Input: a first byte whose low bit is "ForceConnect" for the whole run, then steps, each an
// operation byte and, for an answer or a command, a text with a two-byte length in front.
//
// After every step: the unit's status cell holds a text the program writes (with the ending
// "ForceConnect" selects), a unit kept online by "ForceConnect" stays ticked, the answered entry
// has left the queue, and no entry is queued twice.
#include "core/UnitRegistry.h"
#include "core/UnitState.h"
#include "core/UnitListModel.h"
#include "app/main.h"
#include "core/modMain.h"
#include "fuzz/FuzzSupport.h"
#include "mainwindow/frmMain.h"
#include "platform/UiPrompt.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"
#include "unitlink/QueueEntry.h"

#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QTreeWidget>

namespace {

// Every text the answer handlers and the registry leave in a unit's status cell.
bool knownStatus(const QString& status, bool force)
{
    const QString ending = force ? QStringLiteral(", staying online.") : QStringLiteral(", disconnected.");
    static const QStringList fixed{QString(),
                                   QStringLiteral("Timed Out x1"),
                                   QStringLiteral("Timed Out x2"),
                                   QStringLiteral("Invalid PW. Disconnected."),
                                   QStringLiteral("Logged in as Reader"),
                                   QStringLiteral("Logged in as Controller"),
                                   QStringLiteral("Logged in as Admin"),
                                   QStringLiteral("Logged in as ")};
    return fixed.contains(status) || status == QStringLiteral("No Response") + ending
           || status == QStringLiteral("Invalid data received") + ending;
}

void checkQueue(INETThread* q)
{
    const QStringList entries = q->entries();
    FUZZ_CHECK(QSet<QString>(entries.begin(), entries.end()).size() == entries.size(), "no entry is queued twice");
}

} // namespace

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
    static const qint32 port = 9; // discard: nothing listens there
    static const QString key = host + QLatin1Char(':') + QString::number(port);
    if (size < 1)
        return 0;
    resetProgramState();
    ui::clearJournal();
    main->lstDisplay->clear();
    if (!CreateLocation(host, QString::number(port), QStringLiteral("pw")))
        return 0;
    const qint16 idx = Host2Index(key);
    FUZZ_CHECK(idx >= 0, "the unit is in the registry");
    const bool force = data[0] & 1;
    g_ForceConnect = force;
    ConnectLocation(key);
    FUZZ_CHECK(UnitList::checked(key), "a connected unit is ticked");
    QPointer<INETThread> q = Meters.at(idx)->QueObj;

    QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    while (!input.isEmpty() && q && isValidIDx(idx)) {
        const quint8 op = quint8(input.at(0));
        input.remove(0, 1);
        switch (op % 8) {
        case 0:
            doLogin(idx);
            break;
        case 1:
            downloadData(idx);
            break;
        case 2:
            downloadLabels(idx);
            break;
        case 3:
            downloadSettings(idx);
            break;
        case 4:
            downloadAlarmData(idx);
            break;
        case 5: // a command, as the relay panel and the settings window queue them
            q->AddQue(QStringLiteral("GET"), key, QStringLiteral("get.spi"),
                      QString::fromUtf8(fuzz::takePiece(input, 2)), 5000, QString());
            break;
        case 6: // the user ticks the row again
            ConnectLocation(key);
            break;
        case 7: { // the answer to the head entry: a page, or a command's answer; empty = timed out
            const QString text = QString::fromUtf8(fuzz::takePiece(input, 2));
            if (q->ListCount() == 0)
                break;
            const QString head = q->entries().constFirst();
            const QueueEntry::Fields f = QueueEntry::split(head);
            if (f.kind == QLatin1String("GET")) {
                const QString password = Meters.at(idx)->accPW();
                q->LocationThread_RequestComplete(f.host, f.port, f.file, QueueEntry::commandQuery(password, f.query),
                                                  text);
            } else {
                q->LocationThread_DownloadComplete(f.host, f.port, f.file, text);
            }
            if (!q)
                break;
            FUZZ_CHECK(!q->entries().contains(head), "the answered entry leaves the queue");
            break;
        }
        }
        if (!q)
            break;
        checkQueue(q);
        FUZZ_CHECK(knownStatus(UnitList::cell(key, QStringLiteral("status")), force),
                   "the status is one the program writes");
        if (force)
            FUZZ_CHECK(UnitList::checked(key), "a unit kept online stays ticked");
    }

    g_AppClosing = true;
    resetProgramState();
    main->lstDisplay->clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_AppClosing = false;
    g_ForceConnect = false;
    return 0;
}
