/*
 * Runs the open and save file dialogs along one path. The caller's flat arguments become a
 * file-dialog request: flags become options, the "|"-separated filter becomes Qt's
 * description-and-pattern list, and the 1-based filter index becomes 0-based. After the dialog,
 * the outcome is written back through the caller's references, and the chosen filter comes back as
 * a NUL-joined description and pattern. TrimAtNull and FilterLookup read the NUL-separated texts
 * used in both directions.
 */
#include "core/modDLG.h"

#include "core/ErrorTrap.h"
#include "core/modMain.h"
#include "platform/UiPrompt.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr QChar kNul = QChar(0);

// The filter with every "|" and ":" turned into NUL.
QString nulFilter(const QString& filter)
{
    QString f = filter;
    f.replace(QLatin1Char('|'), kNul).replace(QLatin1Char(':'), kNul);
    return f;
}

// The description/pattern pairs in Qt's form: "Workspace File (*.wsw) (*.wsw)". Qt reads the last
// parenthesised group as the patterns; "*.*" becomes "*" so that names without a dot show too.
QStringList qtFilters(const QString& nulSeparated)
{
    QStringList parts = nulSeparated.split(kNul);
    // Trailing empty parts, as from a filter ending in "|", are dropped; a last description left
    // without a pattern is skipped by the loop.
    while (!parts.isEmpty() && parts.back().isEmpty())
        parts.removeLast();
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        // "All files (*.*)|*.*" gives "All files (*.*) (*)"; "Text|*.txt; *.log" gives "Text
        // (*.txt *.log)".
        out.append(parts.at(i) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return out;
}

// Step 4 of both dialogs: the given folder, else the folder part of the file name.
QString startFolder(const QString& initialDir, const QString& fileName)
{
    if (!initialDir.isEmpty())
        return initialDir;
    // A backslash is looked for before a slash, and the folder keeps its trailing separator:
    // "C:\a\b.wsw" gives "C:\a\".
    qsizetype sep = fileName.lastIndexOf(QLatin1Char('\\'));
    if (sep < 0)
        sep = fileName.lastIndexOf(QLatin1Char('/'));
    return sep < 0 ? QString() : fileName.left(sep + 1);
}

QString namePart(const QString& fileName)
{
    qsizetype sep = fileName.lastIndexOf(QLatin1Char('\\'));
    if (sep < 0)
        sep = fileName.lastIndexOf(QLatin1Char('/'));
    // With no separator, sep is -1 and the whole name is kept.
    return fileName.mid(sep + 1);
}

// Holds references to the caller's out-arguments, so what runDialog writes reaches the caller
// directly.
struct DialogArgs {
    bool save;
    QString& fileName;
    QString& fileTitle;
    QString& filter;
    qint32& filterIndex;
    qint32& flags;
    QString initialDir;
    QString dialogTitle;
    QString defaultExt;
    QObject* owner;
};

bool runDialog(const DialogArgs& a, const QString& procedure)
{
    StepTrap trap(procedure, QStringLiteral("Module"), QStringLiteral("modDLG"));
    ui::FileDialogRequest request;
    QString filterText;
    trap.step(20, [&] {
        // These bits are cleared in the caller's own flags, so an accepted dialog returns flags
        // without them.
        a.flags &= ~(OFN_ENABLEHOOK | OFN_ENABLETEMPLATE);
        request.save = a.save;
        request.parent = a.owner;
        request.mustExist = (a.flags & OFN_FILEMUSTEXIST) != 0;
        // Multiple selection applies only to opening.
        request.multiSelect = !a.save && (a.flags & OFN_ALLOWMULTISELECT) != 0;
        request.overwritePrompt = (a.flags & OFN_OVERWRITEPROMPT) != 0;
    });
    trap.step(40, [&] {
        // Only the text before the first NUL is used, and a given initialDir takes precedence over
        // the file name's folder.
        request.directory = startFolder(a.initialDir, TrimAtNull(a.fileName));
        request.fileName = namePart(TrimAtNull(a.fileName));
    });
    trap.step(50, [&] {
        request.defaultSuffix = a.defaultExt.startsWith(QLatin1Char('.')) ? a.defaultExt.mid(1) : a.defaultExt;
        request.title = a.dialogTitle;
    });
    trap.step(60, [&] {
        filterText = nulFilter(a.filter);
        request.nameFilters = qtFilters(filterText);
        // The request counts filters from 0; an index of 0 or less selects the first.
        request.filterIndex = qMax(0, a.filterIndex - 1);
    });

    ui::FileDialogResult result;
    trap.step(80, [&] { result = ui::runFileDialog(request); });

    if (!result.accepted) {
        a.fileName.clear();
        a.fileTitle.clear();
        a.flags = 0;
        // On cancel every output is emptied; the index comes back 0 from saving and -1 from
        // opening.
        a.filterIndex = a.save ? 0 : -1;
        a.filter.clear();
        return false;
    }
    trap.step(90, [&] {
        // With more than one file chosen, fileName becomes the first file's folder followed by
        // each name, NUL-separated, for instance "/d\0a.txt\0b.txt", and fileTitle stays empty.
        if (request.multiSelect && result.files.size() > 1) {
            QStringList parts{QFileInfo(result.files.first()).absolutePath()};
            for (const QString& f : result.files)
                parts.append(QFileInfo(f).fileName());
            a.fileName = parts.join(kNul);
            a.fileTitle.clear();
        } else {
            a.fileName = QDir::cleanPath(result.files.value(0));
            a.fileTitle = QFileInfo(a.fileName).fileName();
        }
    });
    trap.step(100, [&] {
        a.filterIndex = result.filterIndex + 1;
        // Looks the chosen pair up in the NUL form of the filter: index 2 of "A|*.a|B|*.b" gives
        // "B\0*.b".
        a.filter = FilterLookup(filterText + kNul + kNul, a.filterIndex);
    });
    return true;
}

} // namespace

QString workspaceDialogFolder()
{
    if (!g_WorkspaceFile.isEmpty()) {
        const QFileInfo file(g_WorkspaceFile);
        if (file.absoluteDir().exists())
            return file.absolutePath();
    }
    return g_DataFolder;
}

QString TrimAtNull(const QString& text)
{
    const qsizetype nul = text.indexOf(kNul);
    return nul < 0 ? text : text.left(nul);
}

QString FilterLookup(const QString& filter, qint32 index)
{
    if (filter.isEmpty() || index < 1)
        return QString();
    qsizetype start = 0;
    while (true) {
        // A description ends at its first NUL and its pattern at the next; a pattern without a
        // closing NUL runs to the end, and text with no NUL left gives an empty result.
        const qsizetype first = filter.indexOf(kNul, start);
        if (first < 0)
            return QString();
        const qsizetype second = filter.indexOf(kNul, first + 1);
        const QString pair = second < 0 ? filter.mid(start) : filter.mid(start, second - start);
        if (index == 1)
            return pair;
        if (second < 0)
            return QString();
        --index;
        start = second + 1;
    }
}

bool OpenDialog(QString& fileName, QString& fileTitle, bool fileMustExist, bool multiSelect, bool& readOnly,
                bool hideReadOnly, QString& filter, qint32& filterIndex, const QString& initialDir,
                const QString& dialogTitle, const QString& defaultExt, QObject* owner, qint32& flags)
{
    qint32 own = 0;
    if (fileMustExist)
        own |= OFN_FILEMUSTEXIST;
    if (multiSelect)
        own |= OFN_ALLOWMULTISELECT;
    if (readOnly)
        own |= OFN_READONLY;
    if (hideReadOnly)
        own |= OFN_HIDEREADONLY;
    // The bools only add bits; none clears a bit the caller set.
    flags = own | flags;
    const bool ok = runDialog({false, fileName, fileTitle, filter, filterIndex, flags, initialDir, dialogTitle,
                               defaultExt, owner},
                              QStringLiteral("OpenDialog"));
    // runDialog never sets the read-only bit, so readOnly comes back true only when it, or the
    // caller's flags, went in with it.
    if (ok && (flags & OFN_READONLY))
        readOnly = true;
    return ok;
}

bool SaveDialog(QString& fileName, QString& fileTitle, bool overwritePrompt, QString& filter, qint32& filterIndex,
                const QString& initialDir, const QString& dialogTitle, const QString& defaultExt, QObject* owner,
                qint32& flags)
{
    // Saving always hides the read-only box; the overwrite prompt is added only when asked for.
    flags = flags | OFN_HIDEREADONLY | (overwritePrompt ? OFN_OVERWRITEPROMPT : 0);
    return runDialog({true, fileName, fileTitle, filter, filterIndex, flags, initialDir, dialogTitle, defaultExt,
                      owner},
                     QStringLiteral("SaveDialog"));
}
