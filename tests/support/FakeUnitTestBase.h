#pragma once
// The frame of the in-process tests that drive the program against a fake unit through the real
// request server: a private program folder, one main window (not shown), a fresh fake unit for each
// case, and the lookups of a unit's monitor window, row and queue. A test class derives from it
// and calls the set-up and tear-down steps from its own initTestCase, init, cleanup and
// cleanupTestCase. Include it only from tests that link tessaro_lib and tessaro_fakeunit.

#include "core/UnitRegistry.h"
#include "mainwindow/UnitRows.h"
#include "core/modMain.h"
#include "mainwindow/WindowHelpers.h"
#include "mainwindow/frmMain.h"
#include "monitor/frmMeter.h"
#include "requestserver/client/clsMain.h"
#include "tests/support/FakeUnit.h"
#include "unitlink/INETThread.h"
#include "unitlink/LocationLink.h"
#include "tests/support/ProgramServices.h"

#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

class FakeUnitTestBase : public QObject {
protected:
    // Once, from initTestCase: the program folder (the config folder inside it) and the main window.
    bool setUpProgram()
    {
        if (!m_home.isValid())
            return false;
        qputenv("TESSARO_HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toLocal8Bit());
        initProgramPaths();
        m_main = new frmMain;
        installMainWindow(m_main);
        return true;
    }

    // Once, from cleanupTestCase.
    void tearDownProgram()
    {
        resetProgramState();
        delete m_main;
        clsMain::shutdownServer();
    }

    // From init: a clean program state, empty lists and a fresh fake unit (not started yet).
    void beginCase()
    {
        resetProgramState();
        PendingChanges::clear();
        initProgramPaths();
        m_main->lstDisplay->clear();
        m_main->lstLog->clear();
        m_unit = std::make_unique<FakeUnit>();
    }

    // From cleanup, once the case's own timers and windows are stopped.
    void endCase()
    {
        g_AppClosing = true; // answers still in flight change nothing from here on
        resetProgramState();
        m_main->lstDisplay->clear();
        m_unit.reset();
        // Let the request objects of the destroyed windows finish their last events.
        QTest::qWait(50);
        g_AppClosing = false;
    }

    // Adds the unit to the registry (connected), with the given stored password; -1 when refused.
    qint16 addUnit(FakeUnit& unit, const QString& password)
    {
        if (!CreateLocation(unit.address(), QString::number(unit.port()), password))
            return -1;
        return Host2Index(unit.key());
    }

    // Starts the case's fake unit on the address with that Admin password and adds it with the same
    // stored password; -1 when either fails.
    qint16 addUnit(const QString& address, const QString& password)
    {
        if (!m_unit->start(address))
            return -1;
        m_unit->setPassword(FakeUnit::Admin, password);
        return addUnit(*m_unit, password);
    }

    UnitState* meter(qint16 idx) const { return Meters.at(idx).data(); }
    QTreeWidgetItem* row(qint16 idx) const { return findUnitRow(meter(idx)->HostPortIDx()); }

    // The unit's status column as the operator sees it.
    QString status(qint16 idx) const
    {
        QTreeWidgetItem* r = row(idx);
        return r ? r->text(ColumnIndex(m_main->lstDisplay, QStringLiteral("status"))) : QStringLiteral("<no row>");
    }

    // Nothing queued and nothing in flight for the unit.
    bool idle(qint16 idx) const
    {
        INETThread* q = meter(idx)->QueObj;
        return q->ListCount() == 0 && q->LocationThread && !q->LocationThread->isBusy();
    }

    QTemporaryDir m_home;
    frmMain* m_main = nullptr;
    std::unique_ptr<FakeUnit> m_unit;
};
