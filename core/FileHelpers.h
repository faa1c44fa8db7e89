#pragma once
// File and path helpers.

#include "platform/VbError.h"

#include <QByteArray>
#include <QIODevice>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// True for an existing entry that is not a folder; false for the empty text.
bool FileExists(const QString& path);
bool DirExists(const QString& path);
// Creates the file or cuts it to length 0; false on any failure.
bool CreateEmptyFile(const QString& path);
// The run-time error of a failed file operation, told by the system's error number (errno):
// 61 "Disk full", 70 "Permission denied" (also a read-only file system), 53 "File not found",
// 57 "Device I/O error", anything else 75 "Path/File access error".
VbError fileError(int systemError);
// Appends the bytes to the file, creating it when missing, and closes it again, checking every step
// up to and including the close. When any of it fails, the file is cut back to its length before
// (no half line is left behind) and the step's fileError is thrown.
void appendToFile(const QString& path, const QByteArray& bytes);
// What saveFileAtomically did, for its caller to report: the file helpers log nothing themselves.
struct SaveOutcome {
    QString failure;         // why the file was not saved; empty when it was
    QString file;            // once saved: the file written (the one a link names)
    QStringList notKept;     // once saved: what of the old file's owner, group, mode and extended
                             // attributes the new one could not be given, each with why
    QString folderNotSynced; // once saved: why its folder could not be synced to disk; empty when it was
    bool saved() const { return failure.isEmpty(); }
};
// Writes the file anew through a temporary file beside it, which replaces it only once all of it
// is on disk. On failure the old file is as it was and the outcome says why; the temporary file is
// gone by then, so whatever reports the failure has its space back. A write error that the file
// system reports only when a descriptor is closed (a network file system flushes then) is found
// before the replacement, by closing a duplicate of the descriptor, and fails the save; so does a
// close of it that was interrupted (EINTR), which leaves unknown whether the flush wrote it all.
// A link is followed: the file it names is replaced and the link stays. A file that existed
// (opened once, without following a link, and read through that one descriptor) keeps its owner,
// group, mode (all of it, the set-user, set-group and sticky bits too) and extended attributes
// (access lists among them) as far as the system lets this process give them; what could not be
// kept is handed back, and the save still counts as done. A new file gets the permissions of any
// new file (0666 less the umask). Once replaced, the folder is synced too, so that a power cut
// cannot bring back the old file; should that sync fail, the outcome says so (the file is replaced
// by then, so the save counts as done).
//
// The temporary file is "<name>.tessaro-save-XXXXXX": the file's own name, the fixed mark
// ".tessaro-save-" and six random characters of A-Z, a-z and 0-9. It is made anew (never opened
// if something of that name exists), locked at once with the save's lock (platform/SystemLocks.h)
// and kept open, under that lock, until it has been renamed.
[[nodiscard]] SaveOutcome saveFileAtomically(const QString& path, const QByteArray& bytes);
// The file a save of `path` replaces: a link is followed to the file it names (a chain of them as
// far as it goes, to a name that may not exist yet), so that the link itself stays; for a loop of
// links, `path` itself.
QString finalSavePath(const QString& path);
// What a saveFileAtomically of `path` that was cut off (a kill, a power cut) can leave beside it:
// its temporary file. Removes, in the folder of `path` (of the file a link names), the entries
// that are provably such leftovers, and returns the paths removed (logging nothing): a name of
// exactly the temporary pattern above, a regular file with a single link (no symbolic link, no
// hard link to another name), not held by a save under way (asked with a read lock on a descriptor
// open for reading only, which a save's lock refuses, on a network file system too), not an empty
// file made in the last ten minutes (a save may have made it and not yet locked it), and
// `isLeftover` (given the file open for reading at its start) holds. A file is opened for reading
// only, so a file that stays is never opened for writing. Everything else stays, whatever it
// holds: any other name, among them "<name>.XXXXXX" left by saves of earlier versions, folders,
// links and files of other kinds.
QStringList removeSaveLeftovers(const QString& path, const std::function<bool(QIODevice& file)>& isLeftover);
// The separator is "\" when the path holds one, else "/". part 0: the name; 1: the name without
// its last ".extension"; 2: the extension without the dot.
QString GetFileName(const QString& path, quint8 part = 0);
// The text up to and including the last separator; empty when there is none.
QString GetFilePath(const QString& path);
// A log or workspace file path as this system can use it: an absolute path stays as it is; any other
// (a path written on Windows such as "C:\\Logs\\w.html", or a relative one) becomes its file name, the
// part after the last "\\" or "/", inside `dataFolder`. Empty stays empty, and so does a path that
// ends in a separator.
QString localLogFilePath(const QString& path, const QString& dataFolder);
// The text made safe as one bare file name: / \ : * ? " < > | and control characters become "_".
QString MakeValidFileName(const QString& path);
// The path itself when nothing of that name exists, else "base (n).ext" for the first free n.
QString GetNextAvailFile(const QString& path, bool nameOnly = false);
// Last-write time in local time to the second; an invalid (zero) date when it cannot be read.
// Callers that act on a file's age skip a zero date (isZeroDate).
QDateTime GetFileWriteDate(const QString& path);
// A file time (100-nanosecond units since 1 January 1601, UTC) as local time to the second.
QDateTime FileTimeToDate(quint64 fileTime);
// The zero date (midnight, 30 December 1899), and whether a date is it or invalid.
QDateTime zeroDate();
bool isZeroDate(const QDateTime& date);
// True when the array holds at least one element.
template <typename Container>
bool IsArrayDimmed(const Container& array)
{
    return !array.empty();
}
