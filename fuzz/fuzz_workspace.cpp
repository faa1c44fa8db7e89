// The workspace reader on any file, with the main window and the units' windows it builds: a file
// that was loaded, saved and loaded again saves to the same bytes.
#include "core/UnitRegistry.h"
#include "app/main.h"
#include "core/Workspace.h"
#include "core/modMain.h"
#include "fuzz/FuzzSupport.h"
#include "mainwindow/frmMain.h"
#include "platform/UiPrompt.h"

#include <QApplication>
#include <QFile>

namespace {
// The records of a saved file. A stored password is compared by what it opens to: its protected
// form differs at every save.
QStringList records(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    QStringList out;
    while (!f.atEnd()) {
        QString text = GetRecord(f);
        for (const char* tag : {"[HOST.ACCPW]", "[SMTP.AuthPW]"}) {
            const QString t = QString::fromLatin1(tag);
            if (text.startsWith(t)) {
                bool unreadable = false;
                const QString plain = readStoredPassword(text.mid(t.size()), &unreadable);
                text = t + (unreadable ? text.mid(t.size()) : QStringLiteral("<opens to>") + plain);
            }
        }
        out << text;
    }
    return out;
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
    installProgramServices();
    initProgramPaths();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    resetProgramState();
    ui::clearJournal();
    auto main = std::make_unique<frmMain>();
    installMainWindow(main.get());
    createPlaceholder();
    const QString first = fuzz::folders().path() + QStringLiteral("/first.wsw");
    const QString second = fuzz::folders().path() + QStringLiteral("/second.wsw");
    if (!writeAll(first, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        return 0;

    g_WorkspaceFile = first;
    if (!ProcessWorkSpaceLoad()) {
        // Refused (not a workspace, or damaged): there is nothing to round-trip.
        resetProgramState();
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return 0;
    }
    g_WorkspaceFile = second;
    FUZZ_CHECK(ProcessWorkSpaceSave(), "save after load");
    const QStringList saved = records(second);
    FUZZ_CHECK(ProcessWorkSpaceLoad(), "reload of the saved file");
    FUZZ_CHECK(ProcessWorkSpaceSave(), "save after reload");
    const QStringList again = records(second);
    if (again != saved) {
        for (qsizetype i = 0; i < std::max(saved.size(), again.size()); ++i) {
            if (saved.value(i) != again.value(i))
                std::fprintf(stderr, "record %d: %s\n     then: %s\n", int(i), qPrintable(saved.value(i)),
                             qPrintable(again.value(i)));
        }
    }
    FUZZ_CHECK(again == saved, "load, save, reload and save again gives the same records");

    resetProgramState();
    main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
