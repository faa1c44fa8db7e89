#pragma once
// Shared set-up of the monitor tests that run units of the registry beside one main window: a
// private program folder (also the config folder), the main window (not shown) with its unit list,
// event log and mailer, and for each case a clean program state holding only the placeholder unit.
// A test class makes the fixture in initTestCase and begins every case with beginCase(). The units
// are driven as what they are, MeterUnits (unit()); a case that looks at a unit's monitor window
// builds it with windowOf(). Needs the whole program (tessaro_lib).

#include "core/ErrorLog.h"
#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "email/SMTPMailer.h"
#include "mainwindow/frmMain.h"
#include "monitor/MeterUnit.h"
#include "platform/AnsiCodec.h"
#include "platform/UiPrompt.h"
#include "tests/support/ProgramServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

class MonitorFixture {
public:
    MonitorFixture()
    {
        installTestServices();
        qputenv("TESSARO_HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        initProgramPaths();
        main = std::make_unique<frmMain>();
        installMainWindow(main.get());
    }

    ~MonitorFixture()
    {
        resetProgramState(); // the last case's units go before the main window
        main.reset();
        setProgramMailer(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // From init: a clean program state once the mails of the previous case are sent off (each to the
    // server it names); then empty unit list and event log, no dialog journal, no error log, the
    // data folder made (as start-up makes it) and the placeholder unit. False when the mailer is
    // still busy after 10 s.
    bool beginCase()
    {
        resetProgramState();
        const bool mailSent = QTest::qWaitFor([this] { return mails().isEmpty() && !main->EmailClient->busy(); },
                                              10000);
        unitListModel().clear();
        main->lstLog->clear();
        ui::clearJournal();
        QFile::remove(errorLogPath());
        QDir().mkpath(g_DataFolder);
        createPlaceholder();
        return mailSent;
    }

    // The unit at a registry index.
    static MeterUnit* unit(qint16 idx) { return qobject_cast<MeterUnit*>(Meters.at(idx).data()); }

    // The mails waiting in the main window's mailer.
    const QList<MailQueueRecord>& mails() const { return main->EmailClient->queuedMessages(); }

    QString errorLog() const
    {
        QFile f(errorLogPath());
        return f.open(QIODevice::ReadOnly) ? fromAnsi(f.readAll()) : QString();
    }

    QTemporaryDir home;
    std::unique_ptr<frmMain> main;
};
