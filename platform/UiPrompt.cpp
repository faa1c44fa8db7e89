/*
 * Sends every message box, notice, file dialog, shell open and beep either to a shower function
 * installed by the widgets part or, in journal mode, to queued answers and a journal. Message
 * boxes, notices and file dialogs also fall back to the journal when no shower can show them.
 * JournalState keeps the entries, the queued buttons, file names and popup picks, and the observer
 * behind one mutex. Each fallback ends in record, which appends the entry, writes a JSON line when
 * a journal file is set, and then calls the observer outside the lock. The answers named by the
 * switches are queued at the first box and again after clearJournal.
 */
#include "platform/UiPrompt.h"

#include "platform/TestSwitches.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QQueue>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <optional>

namespace ui {
namespace {

// One queued file-dialog outcome: a cancel carries no path, and a filterIndex of -1 keeps the
// request's filter.
struct QueuedFile {
    bool cancel = false;
    QString path;
    int filterIndex = -1;
};

struct JournalState {
    QMutex mutex;
    QList<JournalEntry> entries;
    QQueue<Button> answers;
    QQueue<QueuedFile> files;
    QQueue<QString> popupPicks;
    bool envAnswersLoaded = false;
    std::function<void(const JournalEntry&)> observer;
};

JournalState& state()
{
    // A function-local static, built on first use; C++ makes that construction thread-safe.
    static JournalState s;
    return s;
}

// Set once at start-up by the widgets part, read from any thread.
std::atomic<MessageBoxShower> g_messageBoxShower{nullptr};
std::atomic<NoticeShower> g_noticeShower{nullptr};
std::atomic<FileDialogShower> g_fileDialogShower{nullptr};
std::atomic<Beeper> g_beeper{nullptr};

// Set once before the program or test starts; off in the program.
JournalSwitches& switches()
{
    static JournalSwitches set;
    return set;
}

QString switchText(const std::function<QString()>& value)
{
    // An unset switch reads as an empty string, which its callers treat as none.
    return value ? value() : QString();
}

struct NamedButton {
    Button button;
    const char* name;
};

constexpr NamedButton kButtonNames[] = {
    {Ok, "Ok"},         {Save, "Save"},         {SaveAll, "SaveAll"}, {Open, "Open"},
    {Yes, "Yes"},       {YesToAll, "YesToAll"}, {No, "No"},           {NoToAll, "NoToAll"},
    {Abort, "Abort"},   {Retry, "Retry"},       {Ignore, "Ignore"},   {Close, "Close"},
    {Cancel, "Cancel"}, {Discard, "Discard"},   {Help, "Help"},       {Apply, "Apply"},
    {Reset, "Reset"},
};

QString buttonName(Button button)
{
    for (const NamedButton& b : kButtonNames) {
        if (b.button == button)
            return QString::fromLatin1(b.name);
    }
    // A button missing from the table, such as RestoreDefaults, is written as its number:
    // 134217728.
    return QString::number(uint(button));
}

Button buttonFromName(const QString& name)
{
    for (const NamedButton& b : kButtonNames) {
        // Names match ignoring case and surrounding blanks, so " yes" gives Yes; an unknown name
        // gives NoButton.
        if (name.trimmed().compare(QLatin1String(b.name), Qt::CaseInsensitive) == 0)
            return b.button;
    }
    return NoButton;
}

// Called with the mutex held.
void loadEnvAnswers(JournalState& s)
{
    if (s.envAnswersLoaded)
        return;
    // The flag is set before the list is read, so a list with no valid name is still read only
    // once until clearJournal resets it.
    s.envAnswersLoaded = true;
    const QString list = switchText(switches().queuedAnswers);
    // "Yes,,No" queues Yes and then No: empty parts are skipped, and unknown names are dropped.
    for (const QString& name : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const Button b = buttonFromName(name);
        if (b != NoButton)
            s.answers.enqueue(b);
    }
}

void appendToJournalFile(const JournalEntry& entry)
{
    const QString path = switchText(switches().filePath);
    if (path.isEmpty())
        return;
    QJsonObject o;
    o.insert(QStringLiteral("kind"), entry.kind);
    o.insert(QStringLiteral("caption"), entry.caption);
    o.insert(QStringLiteral("text"), entry.text);
    o.insert(QStringLiteral("answer"), entry.answer);
    o.insert(QStringLiteral("pid"), qint64(QCoreApplication::applicationPid()));
    QFile f(path);
    // The file is opened and closed for each entry. When it cannot be opened, the line is lost,
    // but the entry stays in memory.
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
}

// Without a default button, the box's first button counts as default, as a plain message box has it.
Button defaultAnswer(Buttons buttons, Button defaultButton)
{
    // A default button that is not on the box is ignored.
    if (defaultButton != NoButton && buttons.testFlag(defaultButton))
        return defaultButton;
    // With no valid default, Yes|No|Cancel answers Yes, and No|Cancel answers No.
    static const Button order[] = {Ok, Yes, Abort, Retry, Ignore, Save, Open, YesToAll, No, NoToAll, Cancel, Close};
    for (Button b : order) {
        if (buttons.testFlag(b))
            return b;
    }
    // A box with none of these buttons, only Help for example, answers Ok.
    return Ok;
}

// A program that never installed the widgets part still runs; it says so once rather than silently
// answering every box itself.
void warnNothingShown(const char* what)
{
    static std::atomic_flag warned = ATOMIC_FLAG_INIT;
    // Only the first caller sees the flag clear, so a single warning covers message boxes, notices
    // and file dialogs together.
    if (!warned.test_and_set())
        qWarning("No window system part is installed: a %s is answered with its default and not shown", what);
}

bool looksLikeUrl(const QString& text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    // "C:\..." is a drive letter, not a scheme.
    if (colon <= 1)
        return false;
    const QUrl url(text, QUrl::StrictMode);
    // A file: scheme does not count as a URL, so such text takes openTarget's local-path branch.
    return url.isValid() && !url.scheme().isEmpty() && url.scheme() != QLatin1String("file");
}

} // namespace

void setJournalSwitches(JournalSwitches set)
{
    switches() = std::move(set);
}

bool journalEnabled()
{
    // An unset switch counts as off.
    return switches().enabled && switches().enabled();
}

void record(const JournalEntry& entry)
{
    {
        QMutexLocker lock(&state().mutex);
        state().entries.append(entry);
    }
    // The file write and the observer run outside the lock, so an observer may call journal,
    // queueAnswer or record without locking the mutex again.
    appendToJournalFile(entry);
    std::function<void(const JournalEntry&)> observer;
    {
        QMutexLocker lock(&state().mutex);
        // The observer is copied under the lock, so a setJournalObserver call made meanwhile does
        // not change the one this call runs.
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
    // Resetting the flag makes the next box or queueAnswer queue the named answers again.
    state().envAnswersLoaded = false;
}

void queueAnswer(Button answer)
{
    QMutexLocker lock(&state().mutex);
    // Named answers are loaded first, so they are taken before any answer queued here.
    loadEnvAnswers(state());
    state().answers.enqueue(answer);
}

void setMessageBoxShower(MessageBoxShower shower)
{
    g_messageBoxShower = shower;
}

void setNoticeShower(NoticeShower shower)
{
    g_noticeShower = shower;
}

void setFileDialogShower(FileDialogShower shower)
{
    g_fileDialogShower = shower;
}

void setBeeper(Beeper beeper)
{
    g_beeper = beeper;
}

Button messageBox(QObject* parent, Icon icon, const QString& caption, const QString& text, Buttons buttons,
                  Button defaultButton)
{
    if (!journalEnabled()) {
        if (const MessageBoxShower shower = g_messageBoxShower) {
            // A shower that returns nullopt falls through to the journal path below.
            if (const std::optional<Button> shown = shower({parent, icon, caption, text, buttons, defaultButton}))
                return *shown;
        } else {
            warnNothingShown("message box");
        }
    }
    Button answer = NoButton;
    {
        QMutexLocker lock(&state().mutex);
        loadEnvAnswers(state());
        if (!state().answers.isEmpty())
            answer = state().answers.dequeue();
    }
    // When nothing is queued, the answer is the default button, or else the first button in
    // defaultAnswer's order.
    if (answer == NoButton)
        answer = defaultAnswer(buttons, defaultButton);
    record({QStringLiteral("msgbox"), caption, text, buttonName(answer)});
    return answer;
}

void showNotice(QObject* parent, Icon icon, const QString& caption, const QString& text)
{
    if (!journalEnabled()) {
        if (const NoticeShower shower = g_noticeShower) {
            if (shower({parent, icon, caption, text, Ok, Ok}))
                return;
        } else {
            warnNothingShown("message box");
        }
    }
    record({QStringLiteral("notice"), caption, text, QString()});
}

void queuePopupPick(const QString& entryText)
{
    QMutexLocker lock(&state().mutex);
    state().popupPicks.enqueue(entryText);
}

QString takePopupPick()
{
    QMutexLocker lock(&state().mutex);
    // A queued "" and an empty queue both return "".
    return state().popupPicks.isEmpty() ? QString() : state().popupPicks.dequeue();
}

namespace {

QString& openerOverride()
{
    static QString path;
    return path;
}

// What may be opened: a URL, or a local file that is no program. A refused path is recorded.
std::optional<QUrl> openTarget(const QString& fileOrUrl)
{
    if (fileOrUrl.isEmpty())
        return std::nullopt;
    if (looksLikeUrl(fileOrUrl))
        return QUrl(fileOrUrl, QUrl::StrictMode);
    const QFileInfo info(fileOrUrl);
    // A ".desktop" suffix is refused whether the file exists or not. Any other path is refused
    // only when it names an existing executable file.
    const bool launcher = info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0;
    if (launcher || (info.isFile() && info.isExecutable())) {
        record({QStringLiteral("open-refused"), QString(), fileOrUrl, QString()});
        return std::nullopt;
    }
    // A relative path is resolved against the current directory.
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

} // namespace

bool shellOpen(const QString& fileOrUrl)
{
    const std::optional<QUrl> url = openTarget(fileOrUrl);
    if (!url)
        return false;
    // The refusal check comes before journal mode, so a refused path is recorded as open-refused
    // and never as open.
    if (journalEnabled()) {
        record({QStringLiteral("open"), QString(), fileOrUrl, QString()});
        return true;
    }
    return QDesktopServices::openUrl(*url);
}

bool shellOpen(const QString& fileOrUrl, QObject* context, std::function<void(const QString& why)> failed)
{
    // Without a context, the application owns the process and receives the reports. Without an
    // application, owner is null and nothing is reported.
    QObject* owner = context ? context : QCoreApplication::instance();
    // The reason reaches the caller from the event loop, never from inside this call or a process
    // signal, so a message box it shows cannot re-enter either.
    const auto report = [owner, failed](const QString& why) {
        if (failed && owner)
            QMetaObject::invokeMethod(
                owner, [failed, why] { failed(why); }, Qt::QueuedConnection);
    };
    const std::optional<QUrl> url = openTarget(fileOrUrl);
    if (!url) {
        if (!fileOrUrl.isEmpty())
            report(QStringLiteral("it is a program or a launcher, which is never opened"));
        return false;
    }
    const QString standIn = openerOverride();
    if (journalEnabled()) {
        record({QStringLiteral("open"), QString(), fileOrUrl, QString()});
        // In journal mode, only a program set with setOpenerProgram runs; otherwise the open is
        // only recorded.
        if (standIn.isEmpty())
            return true;
    }
    const QString program = standIn.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("xdg-open")) : standIn;
    if (program.isEmpty() || !owner) {
        report(QStringLiteral("no program to open it with (xdg-open) is installed"));
        return false;
    }
    // A child process, so that its end can be told; it is not waited for. Its output goes where
    // the program's own goes.
    auto* opener = new QProcess(owner);
    opener->setProgram(program);
    // A local file is passed as a plain path, and any other URL fully percent-encoded.
    opener->setArguments({url->isLocalFile() ? url->toLocalFile() : url->toString(QUrl::FullyEncoded)});
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    // Input comes from the null device, so the child never reads the program's own standard input.
    opener->setStandardInputFile(QProcess::nullDevice());
    const QString name = QFileInfo(program).fileName();
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, report, name](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit)
                             report(QStringLiteral("%1 ended abnormally").arg(name));
                         else if (code != 0)
                             report(QStringLiteral("%1 ended with status %2").arg(name).arg(code));
                         // The process deletes itself after it finishes, whatever its status.
                         opener->deleteLater();
                     });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, report, program](QProcess::ProcessError error) {
        // Other errors are followed by finished, which reports them. A process that never started
        // never finishes, so this handler deletes it.
        if (error != QProcess::FailedToStart)
            return;
        report(QStringLiteral("%1 could not be started: %2").arg(program, opener->errorString()));
        opener->deleteLater();
    });
    opener->start();
    return true;
}

void setOpenerProgram(const QString& path)
{
    openerOverride() = path;
}

void beep()
{
    if (journalEnabled()) {
        record({QStringLiteral("beep"), QString(), QString(), QString()});
        return;
    }
    // Outside journal mode with no beeper installed, nothing happens and nothing is recorded.
    if (const Beeper beeper = g_beeper)
        beeper();
}

// ---- File dialogs ------------------------------------------------------------------------------

void queueFileName(const QString& path, int filterIndex)
{
    QMutexLocker lock(&state().mutex);
    state().files.enqueue({false, path, filterIndex});
}

void queueFileDialogCancel()
{
    QMutexLocker lock(&state().mutex);
    state().files.enqueue({true, QString(), -1});
}

FileDialogResult runFileDialog(const FileDialogRequest& request)
{
    if (!journalEnabled()) {
        if (const FileDialogShower shower = g_fileDialogShower) {
            if (std::optional<FileDialogResult> shown = shower(request))
                return *shown;
        } else {
            warnNothingShown("file dialog");
        }
    }

    FileDialogResult result;
    result.filterIndex = request.filterIndex;
    // With nothing queued, the dialog counts as cancelled.
    QueuedFile next{true, QString(), -1};
    {
        QMutexLocker lock(&state().mutex);
        if (!state().files.isEmpty())
            next = state().files.dequeue();
    }
    if (!next.cancel && !next.path.isEmpty()) {
        QString path = next.path;
        if (QFileInfo(path).isRelative() && !request.directory.isEmpty())
            path = QDir(request.directory).filePath(path);
        // The suffix is added only when the name has none: "report" with "pdf" becomes
        // "report.pdf", while "report.txt" stays.
        if (!request.defaultSuffix.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += QLatin1Char('.') + request.defaultSuffix;
        // When mustExist is set and the path is missing, the result is a cancel, and the queued
        // entry is still used up.
        if (!request.mustExist || QFileInfo::exists(path)) {
            result.accepted = true;
            result.files = {QDir::cleanPath(QFileInfo(path).absoluteFilePath())};
            if (next.filterIndex >= 0)
                result.filterIndex = next.filterIndex;
        }
    }
    const QString kind = request.save ? QStringLiteral("savedialog") : QStringLiteral("opendialog");
    // The recorded answer is the single chosen path, or "" when the dialog was cancelled.
    record({kind, request.title, request.fileName, result.accepted ? result.files.value(0) : QString()});
    return result;
}

} // namespace ui
