#pragma once
// Shared set-up of the in-process core tests: a private program folder and config folder, the
// program-wide state reset, and one main window (not shown) for the unit list and the poll timer.

#include "core/UnitRegistry.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "monitor/frmMeter.h"
#include "platform/AnsiCodec.h"
#include "platform/widgets/UiSeams.h"
#include "tests/core/WorkspaceRecords.h"
#include "tests/support/ProgramFolders.h"
#include "tests/support/ProgramServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

class CoreFixture : public ProgramFolders {
public:
    CoreFixture()
    {
        main = std::make_unique<frmMain>();
        installMainWindow(main.get());
        createPlaceholder();
    }
    ~CoreFixture()
    {
        resetProgramState();
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString errorLog() const
    {
        QFile f(home.path() + QStringLiteral("/ErrorLog.txt"));
        return f.open(QIODevice::ReadOnly) ? fromAnsiOrUtf8Lines(f.readAll()) : QString();
    }
    QStringList errorLines() const
    {
        QStringList lines = errorLog().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        return lines.mid(2); // after the header and its rule
    }
    QTreeWidget* list() const { return main->lstDisplay; }

    std::unique_ptr<frmMain> main;
};

inline QByteArray frameRecords(const QList<QByteArray>& texts)
{
    QByteArray out;
    for (const QByteArray& t : texts)
        out += frameRecord(t);
    return out;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The record texts of a workspace file, in file order.
inline QList<QByteArray> splitRecords(const QByteArray& file)
{
    QList<QByteArray> out;
    int pos = 0;
    while (pos + 2 <= file.size()) {
        const int n = quint8(file.at(pos)) + 256 * quint8(file.at(pos + 1));
        out.append(file.mid(pos + 2, n + 1));
        pos += 2 + n + 1;
    }
    return out;
}

// The tag of a record text ("[NEWHOST]" of "[NEWHOST]host:80").
inline QByteArray recordTag(const QByteArray& text)
{
    const int close = text.indexOf(']');
    return close < 0 ? QByteArray() : text.left(close + 1);
}
