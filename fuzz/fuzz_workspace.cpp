// The workspace reader on any file, with the main window and the units' windows it builds: a file
// that was loaded, saved and loaded again saves to the same bytes.
#include "core/UnitRegistry.h"
#include "core/Workspace.h"
#include "core/modMain.h"
#include "fuzz/FuzzSupport.h"
#include "mainwindow/frmMain.h"
#include "platform/UiSeams.h"

#include <QApplication>
#include <QFile>

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enterFolders();
    fuzz::application<QApplication>();
    initProgramPaths();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    resetProgramState();
    ui::clearJournal();
    auto main = std::make_unique<frmMain>();
    createPlaceholder();
    const QString first = fuzz::folders().path() + QStringLiteral("/first.wsw");
    const QString second = fuzz::folders().path() + QStringLiteral("/second.wsw");
    if (!writeAll(first, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        return 0;

    g_WorkspaceFile = first;
    FUZZ_CHECK(ProcessWorkSpaceLoad(), "a readable file loads");
    g_WorkspaceFile = second;
    FUZZ_CHECK(ProcessWorkSpaceSave(), "save after load");
    const QByteArray saved = readAll(second);
    FUZZ_CHECK(ProcessWorkSpaceLoad(), "reload of the saved file");
    FUZZ_CHECK(ProcessWorkSpaceSave(), "save after reload");
    FUZZ_CHECK(readAll(second) == saved, "load, save, reload and save again gives the same file");

    resetProgramState();
    main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
