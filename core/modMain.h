#pragma once
// Program-wide state, declared once. Tests reset it between cases with resetProgramState().
//
// The unit registry is two parallel lists indexed by the same unit index:
//   Locations[i]  the unit's record (a value; copy it out only to read),
//   Meters[i]     the unit's state (core/UnitState.h), whose monitor window is built when first shown.
// The registry owns the units in Meters: they have no parent, are created by the registry
// (start-up, CreateLocation, the workspace loader) and are destroyed only by it (the workspace
// loader and eraseRegistry() in core/UnitRegistry.h) with deleteLater(). Meters holds QPointers:
// code that keeps a unit pointer across anything that pumps events (Wait, a message box, the
// workspace loader) must re-check it, since the unit may have left the registry meanwhile.
// Every slot of Meters holds a live unit while the main window exists; an empty list means
// "not dimensioned" (before start-up, inside the workspace loader, after the main window's unload).
// Beside them, the unit list (core/UnitListModel.h) holds each unit's row: its tick (connected),
// display cells and status lamp; the placeholder has none.

#include "core/LocationData.h"
#include "core/PendingChanges.h"
#include "core/UnitState.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstddef>

class UnitState;

inline constexpr const char* kProgramTitle = "Silence Vardeck Quorrel";
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 3;
inline constexpr int kVersionRevision = 35;
inline constexpr const char* kCompanyName = "Tessaro";
inline constexpr const char* kSettingsSection = "KELVOGUI";

extern QString g_AppTitleVersion; // "Silence Vardeck Quorrel v1.3.35"
extern QString g_SettingsIni;     // program folder + "/Settings.ini"
extern QString g_CarrierListFile; // program folder + "/CarrierList.txt"
extern QString g_DataFolder;      // program folder + "/data" (no trailing separator)
extern QString g_WorkspaceFile;   // the current workspace file, empty when none is chosen
extern bool g_WorkspaceDirty;     // the workspace has unsaved changes (caption shows "*")
extern qint16 g_ScanInterval;     // poll interval in ms (at least 200 after start-up)
extern bool g_ForceConnect;       // keep units online after repeated time-outs / bad pages
extern quint8 g_LoadOpt;          // 0 none, 1 last workspace, 2 fixed workspace
extern bool g_AppClosing;         // set when shutdown begins, never cleared
// True once the program knows it is ending, before it closes any window for that (a signal's
// close, the first step of the main window's close, a display that went, a start refused for
// another instance); never cleared. From then on nothing may wait for an answer: the error log no
// longer shows its size notice, nor deletes the log one open notice shows. g_AppClosing follows a
// few steps later. Set through markShutdownBegun alone (the program state reset clears it).
extern bool g_ShutdownBegun;
void markShutdownBegun();
// True once the program must end (g_ShutdownBegun or g_AppClosing). A window asked to close then
// closes whatever its boxes hold, keeping the stored values, and shows no box: nothing it holds may
// keep the program from ending.
bool programEnding();
// The selected row of frmMain's lstDisplay, held as the selected unit's key. The model reads and
// sets the key; the windows see it as that unit's row through the row view of the main list
// (mainwindow/UnitRows.h: selectedUnitRow, selectUnitRow). It follows its unit through a change of
// key.
class SelectedRow {
public:
    SelectedRow& operator=(std::nullptr_t)
    {
        m_key.clear();
        return *this;
    }
    // The selected unit's key; empty when none is selected.
    QString key() const { return m_key; }
    void setKey(const QString& key) { m_key = key; }
    // A unit's key changed from `from` to `to`.
    void followKeyChange(const QString& from, const QString& to);

private:
    QString m_key;
};
extern SelectedRow g_SelItem;
extern bool g_SubmitAllLabelsBusy;
extern bool g_SubmitAllSequencesBusy;
extern bool g_SubmitAllSettingsBusy;

// Master e-mail list and SMTP settings. Holds defaultEmailSettings() from start-up on.
extern EmailSettingsData EmailSettings;

extern QList<LocationData> Locations;
extern QList<QPointer<UnitState>> Meters;

// "1.3.35"
QString versionText();
// Sets the title-and-version text and the three paths from the program folder.
void initProgramPaths();
// Back to the state before start-up: every variable at its initial value, the registry
// emptied (its windows destroyed at once), the unit list without rows and its poll timer stopped
// (interval 0), EmailSettings at its defaults. For tests.
void resetProgramState();
// Adds a reset that resetProgramState runs too, for state kept in the layers above (the start
// routine adds theirs, app/main.h); adding one a second time changes nothing.
void addProgramStateReset(void (*reset)());

// The single-instance lock of this program folder, held from Main until the process ends, however
// it ends (the system lets it go then), in four parts: a name in the abstract socket namespace made
// from the folder's canonical path and the mount namespace (instanceLockName), which no file
// operation undoes, not even a copy put in the folder's place; this user's guard of that path
// (instanceGuardPath), which no other user can hold; an exclusive system lock (flock) on the
// program folder itself, which removing or replacing a file cannot undo and which another path to
// the same folder meets; and one on its file "Tessaro.lock" (instanceLockPath), which earlier
// versions took alone (lockInstance, platform/SystemLocks.h). The file is made when missing and
// never removed; one of this user's that others could open is replaced by a fresh 0600 one first;
// one the operator may read but not write is locked read-only, and a link or anything but a
// regular file under its name is neither followed nor locked. Its text (the holder's process
// number, written for people to read) decides nothing, so an empty, stale or foreign file is simply
// locked.
//
// Any process may bind the name, and any that may read the folder may lock it: a holder of those
// counts only when it may be an instance (it runs, holds the lock in its own process, and is root's
// or of a user that may write the folder; or it cannot be seen). One passed over leaves the start
// to the other parts, and `notCounted` says who held it; `noGuard` says why no guard could be had,
// where none was. While the instance runs it takes, every ten seconds, what it passed over once that
// is free (saying so once in the error log), makes its guard again where it has gone, and follows the
// folder's path to the folder now there: it takes that folder's locks, and only then lets go of the
// old ones (a path that leads nowhere for a while lets go of nothing); where they cannot be had it
// keeps the old ones and says so once, as it says once that no guard can be had. The asks of later
// starts on the name are taken and closed as they come, from the event loop.
//
// `refused` only when another process holds one of the four; `heldBy` then names it for the
// operator: the name of the folder "<folder>" (made from "<canonical path>"), this user's guard
// "<guard>" of the folder "<folder>", the folder "<folder>" or the file "<folder>/Tessaro.lock", and
// `holder` who holds it. `guarded` while this process holds the file's lock, or the folder's on a
// local file system (on a network file system that keeps out this machine alone); where it is not
// guarded, `reason` says why the file gave no lock. Neither lock had is no failure of the start:
// the program runs without them and says so. The name and the guard alone do not count as guarded:
// they keep out no other machine.
struct InstanceLockState {
    bool refused = false;
    bool guarded = false;
    bool locked = false;    // this process holds the folder's or the file's lock
    bool nameHeld = false;  // this process holds the folder's name
    bool guardHeld = false; // this process holds this user's guard of the folder's path
    QString reason;         // why the lock file gave no lock, where not guarded
    QString heldBy;         // for refused: which lock
    QString holder;         // for refused: who holds it ("user 0 (process 1234)")
    QStringList notCounted; // the error-log lines about holders of the locks that were passed over
    QString noGuard;        // the error-log line saying that no guard could be had, and why; "" when one was
};
InstanceLockState acquireInstanceLock();
// The name in the abstract socket namespace: "tessaro-home-" and the SHA-256 of the identity of
// this process's mount namespace and of instanceLockFolder(), in lower-case hex. One folder has one
// name: the same path in another mount namespace may be another folder.
QByteArray instanceLockName();
// The path the name is made from: the program folder's canonical path (its absolute path while it
// does not exist).
QString instanceLockFolder();
QString instanceLockPath();
// This user's guard of the folder's path, which no other user can open, so that any holder counts:
// a file named "home-" and the SHA-256 of this machine's identity (/etc/machine-id), the mount
// namespace and instanceLockFolder() in hex, in tessaro-locks in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share: instanceGuardFolder), whether or not the start has a runtime
// folder, so that every start of the user finds the same guard. The folder is made 0700 when
// missing; one that is no folder of this user's alone (others may open it, another user's, a link)
// or that cannot be made is not used (instanceGuardPlace says why), and the path is then empty.
QString instanceGuardPath();
QString instanceGuardFolder();
// The guard's path with its folder checked (and made) once: the path, or "" and why none can be had.
struct GuardPlace {
    QString path;
    QString problem;
};
GuardPlace instanceGuardPlace();
void releaseInstanceLock();
