#pragma once
// Shared set-up of the main-window tests: a private program folder and config folder, the
// program-wide state reset, and the main window loaded and shown offscreen.

#include "core/IniFile.h"
#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "monitor/frmMeter.h"
#include "platform/AnsiCodec.h"
#include "platform/widgets/UiSeams.h"
#include "requestserver/client/clsMain.h"
#include "tests/support/ProgramFolders.h"
#include "tests/support/ProgramServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

class MainWindowFixture : public ProgramFolders {
public:
    // prepare runs after the folders are set and before the window loads (settings files...).
    template <typename Prepare>
    explicit MainWindowFixture(Prepare prepare)
    {
        createPlaceholder();
        prepare();
        main = std::make_unique<frmMain>();
        installMainWindow(main.get());
        main->show();
        main->activateWindow();
        if (!QTest::qWaitForWindowExposed(main.get()))
            qWarning("the main window was not exposed");
    }
    MainWindowFixture() : MainWindowFixture([] {}) {}

    ~MainWindowFixture()
    {
        g_AppClosing = true; // answers still in flight change nothing from here on
        resetProgramState();
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_AppClosing = false;
    }

    QString file(const QString& name) const { return home.path() + QLatin1Char('/') + name; }
    QString errorLog() const
    {
        QFile f(file(QStringLiteral("ErrorLog.txt")));
        return f.open(QIODevice::ReadOnly) ? fromAnsiOrUtf8Lines(f.readAll()) : QString();
    }
    QString settings() const
    {
        QFile f(g_SettingsIni);
        return f.open(QIODevice::ReadOnly) ? fromAnsi(f.readAll()) : QString();
    }
    QTreeWidget* list() const { return main->lstDisplay; }
    QTreeWidgetItem* row(int i) const { return main->lstDisplay->topLevelItem(i); }
    // The message boxes shown since the last clear, as "caption|text".
    static QStringList boxes()
    {
        QStringList out;
        for (const ui::JournalEntry& e : ui::journal())
            if (e.kind == QLatin1String("msgbox"))
                out << e.caption + QLatin1Char('|') + e.text;
        return out;
    }

    std::unique_ptr<frmMain> main;
};

// A key of the program's own section of its settings file.
inline QString ini(const QString& key)
{
    return ReadINI(QString::fromLatin1(kSettingsSection), key);
}

inline bool writeText(const QString& path, const QString& text)
{
    QFile f(path);
    const QByteArray bytes = toAnsi(text);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A text file as the program writes the files others read: each line in 8-bit or in UTF-8.
inline QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? fromAnsiOrUtf8Lines(f.readAll()) : QString();
}
