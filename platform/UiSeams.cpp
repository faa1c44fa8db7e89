/*
 * Routes message boxes, popup menus, shell opens, beeps and file dialogs either to the real Qt
 * calls or, when journaling is on, to a scripted path that records a JournalEntry and returns a
 * queued or default result. One process-wide JournalState, guarded by its mutex, holds the
 * recorded entries, the queues of message-box answers, file names and popup picks, and the
 * observer. The functions that touch it hold the mutex only briefly. Tests fill a queue before the
 * call that consumes it, and each call dequeues at most one item in FIFO order. Every entry passes
 * through record, so the in-memory journal, the optional JSON-lines file and the observer see the
 * same sequence.
 */
#include "platform/UiSeams.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMutex>
#include <QMutexLocker>
#include <QQueue>
#include <QUrl>

namespace ui {
namespace {

// One scripted file-dialog outcome: cancel set means the dialog is cancelled, and filterIndex -1
// keeps the request's filter index.
struct QueuedFile {
    bool cancel = false;
    QString path;
    int filterIndex = -1;
};

// Every field is read and written only under mutex. envAnswersLoaded makes the
// TESSARO_JOURNAL_ANSWERS list get enqueued once, until clearJournal resets it.
struct JournalState {
    QMutex mutex;
    QList<JournalEntry> entries;
    QQueue<QMessageBox::StandardButton> answers;
    QQueue<QueuedFile> files;
    QQueue<QString> popupPicks;
    bool envAnswersLoaded = false;
    std::function<void(const JournalEntry&)> observer;
};

JournalState& state()
{
    // A function-local static is built on first use, so callers running during other static
    // initialization still find it constructed.
    static JournalState s;
    return s;
}

struct NamedButton {
    QMessageBox::StandardButton button;
    const char* name;
};

// Maps buttons to the names used in the journal and in TESSARO_JOURNAL_ANSWERS; both lookups below
// scan it linearly.
constexpr NamedButton kButtonNames[] = {
    {QMessageBox::Ok, "Ok"},         {QMessageBox::Save, "Save"},       {QMessageBox::SaveAll, "SaveAll"},
    {QMessageBox::Open, "Open"},     {QMessageBox::Yes, "Yes"},         {QMessageBox::YesToAll, "YesToAll"},
    {QMessageBox::No, "No"},         {QMessageBox::NoToAll, "NoToAll"}, {QMessageBox::Abort, "Abort"},
    {QMessageBox::Retry, "Retry"},   {QMessageBox::Ignore, "Ignore"},   {QMessageBox::Close, "Close"},
    {QMessageBox::Cancel, "Cancel"}, {QMessageBox::Discard, "Discard"}, {QMessageBox::Help, "Help"},
    {QMessageBox::Apply, "Apply"},   {QMessageBox::Reset, "Reset"},
};

QString buttonName(QMessageBox::StandardButton button)
{
    for (const NamedButton& b : kButtonNames) {
        if (b.button == button)
            return QString::fromLatin1(b.name);
    }
    // A button missing from the table is written as its numeric value, so NoButton becomes "0".
    return QString::number(int(button));
}

QMessageBox::StandardButton buttonFromName(const QString& name)
{
    for (const NamedButton& b : kButtonNames) {
        // The match ignores surrounding spaces and case, so " yes" and "YES" both give Yes. An
        // unknown name gives NoButton, which callers treat as no answer.
        if (name.trimmed().compare(QLatin1String(b.name), Qt::CaseInsensitive) == 0)
            return b.button;
    }
    return QMessageBox::NoButton;
}

// Called with the mutex held.
void loadEnvAnswers(JournalState& s)
{
    if (s.envAnswersLoaded)
        return;
    // The flag is set before parsing, so even an empty or wholly invalid list is read only once
    // per clearJournal.
    s.envAnswersLoaded = true;
    const QString list = qEnvironmentVariable("TESSARO_JOURNAL_ANSWERS");
    // Names are comma separated and empty pieces are skipped, so "Yes,,bogus,No" queues Yes then
    // No.
    for (const QString& name : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QMessageBox::StandardButton b = buttonFromName(name);
        if (b != QMessageBox::NoButton)
            s.answers.enqueue(b);
    }
}

void appendToJournalFile(const JournalEntry& entry)
{
    // Without this variable nothing is written to a file; record still keeps the in-memory entry.
    const QString path = qEnvironmentVariable("TESSARO_JOURNAL_FILE");
    if (path.isEmpty())
        return;
    QJsonObject o;
    o.insert(QStringLiteral("kind"), entry.kind);
    o.insert(QStringLiteral("caption"), entry.caption);
    o.insert(QStringLiteral("text"), entry.text);
    o.insert(QStringLiteral("answer"), entry.answer);
    o.insert(QStringLiteral("pid"), qint64(QCoreApplication::applicationPid()));
    QFile f(path);
    // The file is opened in append mode for each entry, so each entry is one compact JSON line. A
    // failed open drops only that line.
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
}

// Without a default button, the box's first button counts as default, as a plain message box has it.
QMessageBox::StandardButton defaultAnswer(QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton)
{
    // An explicit default counts only if it is among the box's buttons.
    if (defaultButton != QMessageBox::NoButton && buttons.testFlag(defaultButton))
        return defaultButton;
    // This sets the fallback order: Yes|No with no default answers Yes, and Cancel|Close answers
    // Cancel.
    static const QMessageBox::StandardButton order[] = {
        QMessageBox::Ok,     QMessageBox::Yes,   QMessageBox::Abort,    QMessageBox::Retry,
        QMessageBox::Ignore, QMessageBox::Save,  QMessageBox::Open,     QMessageBox::YesToAll,
        QMessageBox::No,     QMessageBox::NoToAll, QMessageBox::Cancel, QMessageBox::Close};
    for (QMessageBox::StandardButton b : order) {
        if (buttons.testFlag(b))
            return b;
    }
    // When none of the listed buttons is present (only Help, say), the answer is Ok even though
    // the box has no Ok.
    return QMessageBox::Ok;
}

bool looksLikeUrl(const QString& text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    // "C:\..." is a drive letter, not a scheme.
    if (colon <= 1)
        return false;
    const QUrl url(text, QUrl::StrictMode);
    // file: URLs are rejected here, so shellOpen sends them through its local-file branch instead.
    return url.isValid() && !url.scheme().isEmpty() && url.scheme() != QLatin1String("file");
}

} // namespace

bool journalEnabled()
{
    const QByteArray v = qgetenv("TESSARO_TEST_JOURNAL");
    // Any non-empty value other than exactly "0" turns journaling on, so "false" or "00" enable
    // it.
    return !v.isEmpty() && v != "0";
}

void record(const JournalEntry& entry)
{
    {
        // The entry is appended before the observer runs, so journal() called from the observer
        // already includes it.
        QMutexLocker lock(&state().mutex);
        state().entries.append(entry);
    }
    appendToJournalFile(entry);
    // The observer is copied under the lock and called after the lock is released. It can
    // therefore call seams that lock the non-recursive mutex again without deadlocking.
    std::function<void(const JournalEntry&)> observer;
    {
        QMutexLocker lock(&state().mutex);
        observer = state().observer;
    }
    if (observer)
        observer(entry);
}

void setJournalObserver(std::function<void(const JournalEntry&)> observer)
{
    QMutexLocker lock(&state().mutex);
    state().observer = std::move(observer);
}

QList<JournalEntry> journal()
{
    QMutexLocker lock(&state().mutex);
    return state().entries;
}

void clearJournal()
{
    QMutexLocker lock(&state().mutex);
    state().entries.clear();
    state().answers.clear();
    state().files.clear();
    state().popupPicks.clear();
    // Reset so that the next box or queueAnswer reads the environment list again.
    state().envAnswersLoaded = false;
}

void queueAnswer(QMessageBox::StandardButton answer)
{
    QMutexLocker lock(&state().mutex);
    // The environment list is loaded first, so its answers are taken before this one.
    loadEnvAnswers(state());
    state().answers.enqueue(answer);
}

QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                       const QString& text, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton)
{
    // The scripted path also runs when there is no QApplication (only a QCoreApplication, or
    // none), since a widget box cannot be shown then.
    if (journalEnabled() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        {
            QMutexLocker lock(&state().mutex);
            loadEnvAnswers(state());
            // A queued answer is used as is, even one the box does not offer. Only an empty queue
            // or a queued NoButton falls back to defaultAnswer.
            if (!state().answers.isEmpty())
                answer = state().answers.dequeue();
        }
        if (answer == QMessageBox::NoButton)
            answer = defaultAnswer(buttons, defaultButton);
        record({QStringLiteral("msgbox"), caption, text, buttonName(answer)});
        return answer;
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // exec returns the clicked standard button, which is cast back here; the real box is not
    // journaled.
    const int result = box.exec();
    return QMessageBox::StandardButton(result);
}

void queuePopupPick(const QString& entryText)
{
    QMutexLocker lock(&state().mutex);
    state().popupPicks.enqueue(entryText);
}

void popupMenu(QMenu* menu, const QPoint& globalPos)
{
    if (!menu)
        return;
    // Outside journal mode the menu is shown without blocking and nothing is recorded. Unlike
    // messageBox, a missing QApplication does not switch to the scripted path.
    if (!journalEnabled()) {
        menu->popup(globalPos);
        return;
    }
    QString pick;
    {
        QMutexLocker lock(&state().mutex);
        // The pick is consumed by this popup even if it matches no entry.
        if (!state().popupPicks.isEmpty())
            pick = state().popupPicks.dequeue();
    }
    QStringList entries;
    QAction* picked = nullptr;
    // Separators and hidden entries are neither listed nor pickable. Disabled entries are listed,
    // but a pick naming one leaves picked null. With duplicate texts, the first enabled match
    // wins.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        entries << action->text();
        if (!picked && !pick.isEmpty() && action->text() == pick && action->isEnabled())
            picked = action;
    }
    // Recorded before triggering, so the popup entry comes before anything the action itself
    // records.
    record({QStringLiteral("popup"), menu->objectName(), entries.join(QLatin1Char('\n')),
            picked ? picked->text() : QString()});
    // As a real pick does: the menu has closed when the entry's action runs.
    if (picked)
        picked->trigger();
}

bool shellOpen(const QString& fileOrUrl)
{
    if (fileOrUrl.isEmpty())
        return false;
    QUrl url;
    if (looksLikeUrl(fileOrUrl)) {
        url = QUrl(fileOrUrl, QUrl::StrictMode);
    } else {
        const QFileInfo info(fileOrUrl);
        // A .desktop suffix is refused whether or not the file exists; other paths are refused
        // only when they name an existing executable file.
        const bool launcher = info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0;
        if (launcher || (info.isFile() && info.isExecutable())) {
            // Refusals are recorded even outside journal mode.
            record({QStringLiteral("open-refused"), QString(), fileOrUrl, QString()});
            return false;
        }
        // A relative path resolves against the current directory.
        url = QUrl::fromLocalFile(info.absoluteFilePath());
    }
    if (journalEnabled()) {
        record({QStringLiteral("open"), QString(), fileOrUrl, QString()});
        // Journal mode reports success without opening anything.
        return true;
    }
    return QDesktopServices::openUrl(url);
}

void beep()
{
    if (journalEnabled()) {
        record({QStringLiteral("beep"), QString(), QString(), QString()});
        return;
    }
    QApplication::beep();
}

// ---- File dialogs ------------------------------------------------------------------------------

void queueFileName(const QString& path, int filterIndex)
{
    QMutexLocker lock(&state().mutex);
    // The cancel flag is false here, but an empty path still acts as a cancel in runFileDialog.
    state().files.enqueue({false, path, filterIndex});
}

void queueFileDialogCancel()
{
    QMutexLocker lock(&state().mutex);
    state().files.enqueue({true, QString(), -1});
}

FileDialogResult runFileDialog(const FileDialogRequest& request)
{
    FileDialogResult result;
    // Starts as the request's index, unclamped; it changes only when an accepted choice names a
    // filter.
    result.filterIndex = request.filterIndex;
    const QString kind = request.save ? QStringLiteral("savedialog") : QStringLiteral("opendialog");

    if (journalEnabled() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // An empty queue means a cancelled dialog.
        QueuedFile next{true, QString(), -1};
        {
            QMutexLocker lock(&state().mutex);
            if (!state().files.isEmpty())
                next = state().files.dequeue();
        }
        if (!next.cancel && !next.path.isEmpty()) {
            QString path = next.path;
            // For example, queued "out" with directory "/tmp/w" and defaultSuffix "wsw" becomes
            // "/tmp/w/out.wsw".
            if (QFileInfo(path).isRelative() && !request.directory.isEmpty())
                path = QDir(request.directory).filePath(path);
            // The suffix is added only when the name has none, so "out.txt" stays as it is.
            if (!request.defaultSuffix.isEmpty() && QFileInfo(path).suffix().isEmpty())
                path += QLatin1Char('.') + request.defaultSuffix;
            // With mustExist, a missing file leaves the result not accepted and the journal answer
            // empty. Only one path is ever returned here, even for multiSelect.
            if (!request.mustExist || QFileInfo::exists(path)) {
                result.accepted = true;
                result.files = {QDir::cleanPath(QFileInfo(path).absoluteFilePath())};
                if (next.filterIndex >= 0)
                    result.filterIndex = next.filterIndex;
            }
        }
        // The text field records the request's initial file name, not the queued path.
        record({kind, request.title, request.fileName, result.accepted ? result.files.value(0) : QString()});
        return result;
    }

    QFileDialog dialog(request.parent, request.title, request.directory);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (request.save)
        dialog.setFileMode(QFileDialog::AnyFile);
    else if (request.multiSelect)
        dialog.setFileMode(QFileDialog::ExistingFiles);
    else
        dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The option is the inverse of overwritePrompt, so the default of false suppresses the replace
    // question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.nameFilters.isEmpty()) {
        dialog.setNameFilters(request.nameFilters);
        // The index is clamped to the list: with two filters, 5 selects the second and -1 the
        // first.
        const int index = qBound(0, request.filterIndex, int(request.nameFilters.size()) - 1);
        dialog.selectNameFilter(request.nameFilters.at(index));
    }
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // A rejected dialog or an empty selection returns accepted false with the request's
    // filterIndex.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return result;
    result.accepted = true;
    result.files = dialog.selectedFiles();
    // indexOf gives -1 when the selected filter text is not in nameFilters, and -1 keeps the
    // request's index.
    const int chosen = request.nameFilters.indexOf(dialog.selectedNameFilter());
    if (chosen >= 0)
        result.filterIndex = chosen;
    return result;
}

} // namespace ui
