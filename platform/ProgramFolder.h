#pragma once
#include <QString>

// The program folder: $TESSARO_HOME when set; else the per-user data folder $XDG_DATA_HOME/tessaro
// (~/.local/share/tessaro when unset; created when missing). No trailing separator. A TESSARO_HOME
// with a ".." in it is the folder the system reaches by that path: everything up to its last ".."
// is resolved as the system walks it (a ".." after a symbolic link leads to the parent of the
// link's target; from a link to nothing on, the path stays as given and reaches nothing), the rest
// stays as given; any other TESSARO_HOME stays as given, a link named by the link. Only a
// TESSARO_HOME without homeVariableProblem() is meant to be used.
QString programFolder();
// The folder holding the executables (Corvane is found beside Tessaro).
QString executableFolder();

// Why TESSARO_HOME cannot name the program folder as given.
enum class HomeVariableProblem {
    None,             // it is unset, or usable as it is
    NotUtf8,          // its bytes are no UTF-8 text: a file name made of it would name another folder
    ControlCharacter, // it holds a line break or another control character (platform/ControlCharacters.h):
                      // the program's files hold the folder's path in lines, which a line break cuts
                      // and which have no place for the others
};
HomeVariableProblem homeVariableProblem();
// TESSARO_HOME for people to read: UTF-8 text as it is; a byte of no UTF-8 character as "\xE9",
// a line break as "\n" or "\r", a tab as "\t", another control character as its bytes ("\x01",
// "\xC2\x85").
QString homeVariableShown();

// The path the system reaches by `path`: the real path of the part that exists (every link and
// ".." resolved as the system walks it), then the rest as given, cleaned only where the rest is
// missing (the folders to be made, so plain folders; a link to nothing is there, and no folder to
// be made). Relative paths start from the current folder.
QString systemPath(const QString& path);

// Makes `folder` with its parents when missing, along the path as the system walks it (a ".." after
// a link is not undone as text, so a link to nothing stops it). True when every step succeeded.
bool makeFolderPath(const QString& folder);
// The same, giving the system's error number of the step that failed (0 when every step succeeded).
int makeFolderPathError(const QString& folder);

// Makes `folder` with its parents when missing and writes a small file in it (removed again), in
// the folder opened once, as the saves write theirs. Returns "" when the folder is there and takes
// a file, otherwise the system's reason why not ("Read-only file system", "No space left on
// device", "Not a directory", "File name too long", ...).
QString makeUsableFolder(const QString& folder);
