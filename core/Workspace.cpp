#include "core/Workspace.h"

#include "core/Base64.h"
#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/FileHelpers.h"
#include "core/SaveReports.h"
#include "core/StatusMessages.h"
#include "core/UnitListModel.h"
#include "core/UnitRegistry.h"
#include "core/VbRuntime.h"
#include "core/WindowLinks.h"
#include "core/modMain.h"
#include "core/UnitState.h"
#include "platform/AnsiCodec.h"
#include "platform/ProgramFolder.h"
#include "platform/PasswordProtection.h"
#include "platform/Twips.h"
#include "platform/VbTimer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool s_loading = false;

// A password's stored form as the workspace file last held it, and the password it stands for
// (empty when the form could not be opened here).
struct KeptPassword {
    QString form;
    QString plain;
};
// The SMTP password's, as the units keep theirs (UnitState::keptPasswordForm).
KeptPassword s_keptSmtpAuthPW;
// Stored passwords already reported in this run: every save and every reload would otherwise say
// the same again.
QSet<QString> s_reportedPasswords;

// Writes a finding about one password (`whose`; `which` is its stored form, or the fingerprint of
// a new one) to the error log, and to the event log when `operatorSees`, once per run.
void reportPasswordOnce(const QString& finding, const QString& whose, const QString& which, const QString& message,
                        bool operatorSees)
{
    const QString key = finding + QLatin1Char('\n') + whose + QLatin1Char('\n') + which;
    if (s_reportedPasswords.contains(key))
        return;
    s_reportedPasswords.insert(key);
    if (operatorSees)
        reportFailure(message);
    else
        LogError(message);
}

// Tells one new password from another without keeping it: a digest, salted afresh in each run.
QString passwordFingerprint(const QString& plain)
{
    static const QByteArray salt = [] {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        return QByteArray(reinterpret_cast<const char*>(words), sizeof words);
    }();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(plain.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

// A stored password that cannot be opened is not used; the workspace keeps its form. Without any
// key the operator has something to mend (a key file or folder to free), as for a password left
// unprotected; a key that is another one is only noted.
QString openStoredPassword(const QString& stored, const QString& whose)
{
    bool unreadable = false;
    SecretKeyReport report;
    const QString plain = readStoredPassword(stored, &unreadable, &report);
    if (unreadable && !report.failure.isEmpty())
        reportPasswordOnce(QStringLiteral("no key"), whose, stored,
                           QStringLiteral("The stored %1 could not be opened: no key could be had (%2); the workspace "
                                          "keeps it as it was")
                               .arg(whose, report.failure),
                           true);
    else if (unreadable)
        reportPasswordOnce(QStringLiteral("unopened"), whose, stored,
                           QStringLiteral("The stored %1 could not be opened with the present key; the workspace "
                                          "keeps it as it was")
                               .arg(whose),
                           false);
    return plain;
}

// How the logs name a stored password.
const QString kSmtpPasswordName = QStringLiteral("SMTP password");
QString unitPasswordName(const QString& key)
{
    return QStringLiteral("password of unit %1").arg(key);
}

StepTrap workspaceTrap(const char* procedure)
{
    return StepTrap(QString::fromLatin1(procedure), QStringLiteral("Module"), QStringLiteral("modMain"));
}

// Windows' per-user protection writes blobs that start with a fixed version and provider id.
bool isForeignProtectedForm(const QString& stored)
{
    static const QByteArray kBlobHeader = QByteArray::fromHex("01000000d08c9ddf0115d1118c7a00c04fc297eb");
    const QByteArray bytes = QByteArray::fromBase64(stored.toLatin1());
    return bytes.startsWith(kBlobHeader);
}

// The run-time error for a workspace that cannot be opened, told by what the system says.
VbError openFailure(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY);
    const int error = fd < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    return fileError(error);
}

bool readWholeFile(const QString& path, QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    data = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// A damaged workspace is rewritten whole by the next save: its bytes are kept beside it first,
// so whatever the reader could not take can still be recovered. A cut-short end and records whose
// bytes were not what their mark says are reported here with where the original is kept; records
// that failed to load have been reported one by one already.
void keepDamagedOriginal(const QString& path, const QByteArray& data, bool truncated, bool badUtf8)
{
    QString backup = path + QStringLiteral(".bak");
    QByteArray existing;
    if (QFile::exists(backup) && !(readWholeFile(backup, existing) && existing == data))
        backup = GetNextAvailFile(backup);
    const SaveOutcome kept = saveFileAtomically(backup, data);
    if (!logSaveOutcome(kept))
        LogError(QStringLiteral("Workspace %1 loaded with damage; its original could not be kept as %2: %3")
                     .arg(path, backup, kept.failure));
    else if (truncated)
        LogError(
            QStringLiteral("Workspace %1 ends in a record cut short; its original is kept as %2").arg(path, backup));
    else if (badUtf8)
        LogError(QStringLiteral("Workspace %1 holds records marked as UTF-8 whose bytes are not UTF-8; its original "
                                "is kept as %2")
                     .arg(path, backup));
}

// The stored form of a password for the save. A password unchanged since its form was kept
// writes that form again while it still opens to the password; any other is protected anew.
// When that fails (no key can be read, made or written) the kept form is written as it is: a
// password is never dropped and never written in clear. A password given since then is then not
// saved, and one loaded in the plain form stays plain; the event log and the error log say so.
// `kept` follows each new protected form.
QString storedPasswordForm(const QString& plain, KeptPassword& kept, const QString& whose)
{
    const bool unchanged = plain == kept.plain;
    if (plain.isEmpty()) {
        if (!unchanged)
            kept = KeptPassword{};
        return kept.form;
    }
    if (unchanged && isProtectedForm(kept.form) && unprotectSecret(kept.form) == plain)
        return kept.form;
    SecretKeyReport report;
    const QString stored = protectStoredPassword(plain, &report);
    if (!report.keptAside.isEmpty())
        reportFailure(report.keptAside);
    if (!stored.isEmpty()) {
        kept = KeptPassword{stored, plain};
        return stored;
    }
    if (unchanged && !isProtectedForm(kept.form)) {
        // Nothing is lost, but the password stays in the file as readable as it came.
        reportPasswordOnce(QStringLiteral("unprotected"), whose, kept.form,
                           QStringLiteral("The %1 stays unprotected in the workspace: no key could be had (%2)")
                               .arg(whose, report.failure),
                           true);
    }
    if (!unchanged) {
        // Said once in a run for each new password: saving the same one again says nothing more,
        // another one typed is said again.
        const QString message = QStringLiteral("The new %1 could not be saved; the workspace keeps %2 (%3)")
                                    .arg(whose,
                                         kept.form.isEmpty() ? QStringLiteral("no password in its place")
                                                             : QStringLiteral("the password saved before"),
                                         report.failure);
        reportPasswordOnce(QStringLiteral("unsaved"), whose, passwordFingerprint(plain), message, true);
    }
    return kept.form;
}

// One unit of the registry as the workspace file keeps it.
WorkspaceUnit workspaceUnit(int idx, StepTrap& trap)
{
    UnitState* unit = Meters[idx];
    WorkspaceUnit u;
    u.key = unit->HostPortIDx();
    if (idx < Locations.size()) {
        u.NotifyInfo = Locations[idx].NotifyInfo;
        u.Logging = Locations[idx].Logging;
    }
    trap.step(250, [&] {
        KeptPassword kept{unit->keptPasswordForm(), unit->keptPasswordPlain()};
        u.storedPassword = storedPasswordForm(unit->accPW(), kept, unitPasswordName(u.key));
        unit->setKeptPasswordForm(kept.form, kept.plain);
    });
    // A unit held out of the poll loop by a window is saved as it was before that window took it.
    if (UnitList::has(u.key))
        u.connected = unit->heldConnected() || UnitList::checked(u.key);
    u.detailedOn = unit->isVisible();
    if (u.detailedOn)
        u.detailedRect = joinList({singleText(unit->Left()), singleText(unit->Top()), singleText(unit->Width()),
                                   singleText(unit->Height())});
    return u;
}

// The main window placed as the file says: each part given sets that outer coordinate.
void applyMainRect(MainWindowLink* main, const QString& value, StepTrap& trap)
{
    const QStringList parts = splitList(value);
    for (int k = 0; k < 4; ++k) {
        const QString p = listPart(parts, k);
        if (!p.isEmpty())
            trap.step(110 + k, [&] {
                main->setOuterCoordinate(k, desktopTwips(std::abs(vbVal(p)), k % 2 ? Qt::Vertical : Qt::Horizontal,
                                                         k >= 2));
            });
    }
}

// A unit read from the file joins the registry, with its row in the unit list; true when the row
// was added.
bool addLoadedUnit(const WorkspaceUnit& u, StepTrap& trap)
{
    bool row = false;
    UnitState* unit = nullptr;
    const bool added = trap.step(100, [&] {
        Meters.append(QPointer<UnitState>(createUnitWindow()));
        Locations.append(LocationData{});
        unit = Meters.last();
        unit->setHostPortIDx(u.key);
        unitListModel().append(u.key);
        row = true;
    });
    if (!added || !unit)
        return row;
    LocationData& record = Locations.last();
    record.NotifyInfo = u.NotifyInfo;
    record.Logging = u.Logging;
    record.Logging.LogFile = localLogFilePath(u.Logging.LogFile, g_DataFolder);
    if (u.storedPassword) {
        trap.step(200, [&] {
            unit->setAccPW(openStoredPassword(*u.storedPassword, unitPasswordName(u.key)));
            unit->setKeptPasswordForm(*u.storedPassword, unit->accPW());
        });
    }
    // The rectangle is set before the window is shown: a window manager frames a window only once
    // it is on screen, and an outer rectangle is kept as asked only while that frame is not known.
    if (!u.detailedRect.isEmpty()) {
        const QStringList parts = splitList(u.detailedRect);
        trap.step(230, [&] { unit->setLeft(desktopTwips(vbVal(listPart(parts, 0)), Qt::Horizontal, false)); });
        trap.step(231, [&] { unit->setTop(desktopTwips(vbVal(listPart(parts, 1)), Qt::Vertical, false)); });
        trap.step(232, [&] { unit->setWidth(desktopTwips(vbVal(listPart(parts, 2)), Qt::Horizontal, true)); });
        trap.step(233, [&] { unit->setHeight(desktopTwips(vbVal(listPart(parts, 3)), Qt::Vertical, true)); });
    }
    trap.step(220, [&] { unit->setVisible(u.detailedOn); });
    return row;
}

// An interrupted save leaves its temporary file beside the workspace, holding the beginning of
// what the writer writes: nothing yet, or the main window's rectangle as the first record (a length
// field whose high byte is 0 and which counts at least the tag and its three separators, then the
// tag). Anything else under that name is not the writer's.
bool isWorkspaceLeftover(QIODevice& file)
{
    static const QByteArray kFirstTag = "[MainRect]";
    const QByteArray head = file.read(2 + kFirstTag.size());
    if (!head.isEmpty() && quint8(head.at(0)) + 1 < kFirstTag.size() + 3)
        return false;
    if (head.size() >= 2 && head.at(1) != 0)
        return false;
    return kFirstTag.startsWith(head.mid(2));
}

void removeWorkspaceLeftovers(const QString& path)
{
    logRemovedLeftovers(removeSaveLeftovers(path, isWorkspaceLeftover), path);
}

} // namespace

bool checkWorkspaceFile(const QString& path, QString* problem)
{
    QByteArray data;
    QString why;
    if (!readWholeFile(path, data)) {
        const VbError error = openFailure(path);
        why = QStringLiteral("\"%1\" cannot be read (%2).").arg(path, error.description());
    } else if (!data.isEmpty() && !scanRecords(data).wellBegun) {
        why = QStringLiteral("\"%1\" is not a workspace file.").arg(path);
    }
    if (problem)
        *problem = why;
    return why.isEmpty();
}

QString defaultWorkspaceFile()
{
    return g_DataFolder + QStringLiteral("/Untitled.wsw");
}

bool workspaceLoading()
{
    return s_loading;
}

void resetWorkspaceState()
{
    s_loading = false;
    s_keptSmtpAuthPW = KeptPassword{};
    s_reportedPasswords.clear();
}

QString protectStoredPassword(const QString& plain, SecretKeyReport* report)
{
    if (plain.isEmpty())
        return QString();
    return protectSecret(plain, report);
}

QString readStoredPassword(const QString& stored, bool* unreadable, SecretKeyReport* report)
{
    if (report)
        *report = SecretKeyReport{};
    if (unreadable)
        *unreadable = false;
    if (stored.isEmpty())
        return QString();
    if (isProtectedForm(stored) || isForeignProtectedForm(stored)) {
        if (std::optional<QString> plain = unprotectSecret(stored, report))
            return *plain;
        if (unreadable)
            *unreadable = true;
        return QString();
    }
    return Base64Decode(stored);
}

bool ProcessWorkSpaceSave(WorkspaceTarget targetRule)
{
    // Saving a half-loaded registry (a shutdown that arrives while a load pumps events) would
    // throw away the units not read yet; the file being loaded is complete as it is.
    if (s_loading)
        return false;
    StepTrap trap = workspaceTrap("ProcessWorkSpaceSave");
    if (g_WorkspaceFile.isEmpty())
        g_WorkspaceFile = defaultWorkspaceFile();
    const QString target = g_WorkspaceFile;
    const bool targetExisted = FileExists(target);

    // The registry and the windows as a workspace value.
    WorkspaceValue ws;
    if (MainWindowLink* main = mainWindowLink()) {
        QStringList rect;
        for (int edge = 0; edge < 4; ++edge)
            rect << singleText(main->outerCoordinate(edge));
        ws.mainRect = joinList(rect);
    } else {
        ws.mainRect = joinList({QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")});
    }
    QList<UnitState*> leftOut;
    for (int i = 0; i < Meters.size(); ++i) {
        UnitState* unit = Meters[i];
        if (!unit)
            continue;
        const QString key = unit->HostPortIDx();
        if (key.isEmpty() || key == QLatin1String(kRemoveMeKey)) {
            leftOut.append(unit);
            continue;
        }
        ws.units.append(workspaceUnit(i, trap));
    }
    ws.email = EmailSettings;
    ws.email.AuthPW.clear();
    trap.step(480,
              [&] { ws.storedAuthPW = storedPasswordForm(EmailSettings.AuthPW, s_keptSmtpAuthPW, kSmtpPasswordName); });
    const QByteArray bytes = encodeWorkspace(ws, trap);

    // A new file replaces the old one only when all of it is on disk. The failure is reported once
    // the temporary file is gone: on a nearly full disk the error log needs the space it took.
    removeWorkspaceLeftovers(target);
    SaveOutcome outcome = saveFileAtomically(target, bytes);
    bool saved = logSaveOutcome(outcome);
    if (!saved)
        reportFailure(QStringLiteral("Workspace not saved to %1: %2").arg(target, outcome.failure));

    // A workspace whose file cannot be made under its name (its folder is gone or unmounted, the
    // folder refuses it) goes to the data folder rather than being lost.
    if (!saved && !targetExisted && targetRule == WorkspaceTarget::NamedOrUntitled && !g_DataFolder.isEmpty()) {
        makeFolderPath(g_DataFolder);
        const QString untitled = GetNextAvailFile(defaultWorkspaceFile());
        removeWorkspaceLeftovers(untitled);
        outcome = saveFileAtomically(untitled, bytes);
        if (logSaveOutcome(outcome)) {
            saved = true;
            g_WorkspaceFile = untitled;
            reportFailure(
                QStringLiteral("Workspace saved to %1 instead; that file is now the workspace").arg(untitled));
        } else {
            reportFailure(QStringLiteral("Workspace not saved to %1 either: %2").arg(untitled, outcome.failure));
        }
    }
    if (!saved) {
        UpdateMainCaption();
        return false;
    }

    // Units left out of the file (the placeholder, a unit being deleted) stop working.
    for (UnitState* unit : std::as_const(leftOut)) {
        unit->tmrLogTMR->setEnabled(false);
        unit->tmrProcessEmails->setEnabled(false);
        unit->hide();
    }
    g_WorkspaceDirty = false;
    UpdateMainCaption();
    return true;
}

bool ProcessWorkSpaceLoad()
{
    if (s_loading)
        return false;
    s_loading = true;
    StepTrap trap = workspaceTrap("ProcessWorkSpaceLoad");

    // The previous workspace's units leave for good: timers off, queues emptied, destroyed.
    eraseRegistry();
    PendingChanges::clear();
    EmailSettings = defaultEmailSettings(g_AppTitleVersion);
    s_keptSmtpAuthPW = KeptPassword{};
    unitListModel().clear();
    g_SelItem = nullptr;

    QByteArray data;
    bool readOk = trap.step(40, [&] {
        if (!readWholeFile(g_WorkspaceFile, data))
            throw openFailure(g_WorkspaceFile);
    });
    RecordScan scan;
    if (readOk && !data.isEmpty()) {
        scan = scanRecords(data);
        if (!scan.wellBegun) {
            // Not a workspace: nothing of it is taken.
            LogError(QStringLiteral("%1 is not a workspace file; nothing was loaded from it").arg(g_WorkspaceFile));
            data.clear();
            scan = RecordScan{};
            readOk = false;
        }
    }
    const int failuresBefore = trap.failures();

    const WorkspaceValue ws = decodeWorkspace(data, EmailSettings, trap, g_WorkspaceFile);
    // Before any event is pumped: the main window can go away then (a shutdown signal).
    if (MainWindowLink* main = mainWindowLink(); main && !ws.mainRect.isEmpty())
        applyMainRect(main, ws.mainRect, trap);
    QList<std::pair<QString, bool>> rows; // each added row's unit key and its saved connected state
    for (const WorkspaceUnit& unit : ws.units) {
        if (addLoadedUnit(unit, trap))
            rows.append({unit.key, unit.connected.value_or(false)});
        // Keep the window alive during a long load, but hold back the operator's input: an
        // "Add" now would receive the next unit's records.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    EmailSettings = ws.email;
    if (ws.storedAuthPW) {
        trap.step(150, [&] {
            EmailSettings.AuthPW = openStoredPassword(*ws.storedAuthPW, kSmtpPasswordName);
            s_keptSmtpAuthPW = KeptPassword{*ws.storedAuthPW, EmailSettings.AuthPW};
        });
    }

    if (scan.truncated || ws.damagedRecords > 0 || trap.failures() > failuresBefore)
        keepDamagedOriginal(g_WorkspaceFile, data, scan.truncated, ws.damagedRecords > 0);

    // The list was emptied above and has since received the loaded rows in order.
    const UnitListModel& list = unitListModel();
    for (int i = 0; i < list.count(); ++i) {
        const QString row = list.keyAt(i);
        const bool saved = i < rows.size() && rows[i].first == row && rows[i].second;
        const UnitServices& link = unitServices();
        if (saved)
            trap.step(70, [&] {
                if (link.connectLocation)
                    link.connectLocation(row);
            });
        else
            trap.step(71, [&] {
                if (link.disconnectLocation)
                    link.disconnectLocation(row);
            });
    }
    if (Meters.isEmpty())
        createPlaceholder();
    unitListModel().tmrDownload->setEnabled(true);
    g_WorkspaceDirty = false;
    UpdateMainCaption();
    s_loading = false;
    return readOk;
}
