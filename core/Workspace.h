#pragma once
// The workspace file: the main window's rectangle, every unit (key, password, connected flag,
// window state, notification entries, logging settings) and the e-mail settings, as a sequence
// of length-prefixed records. Each record is a 16-bit little-endian length field holding the
// number of text bytes minus 1, followed by the text in Windows-1252: a tag in square brackets
// and its value. The format is shared with existing workspaces, byte for byte.

#include "core/WorkspaceCodec.h"

#include <QString>

class QIODevice;
struct SecretKeyReport;


// Where a save may put the workspace when its file cannot be made under its name.
enum class WorkspaceTarget {
    // The file named, or, where it does not exist and cannot be made (its folder is gone, say), the
    // data folder's "Untitled.wsw" (a free name beside it when that is taken), which then becomes
    // g_WorkspaceFile; the event log and the error log say where the units went.
    NamedOrUntitled,
    // The file named, nowhere else (a name the operator has just chosen).
    NamedOnly,
};
// Writes the workspace to g_WorkspaceFile (the data folder's "Untitled.wsw" when no name is set,
// which then becomes g_WorkspaceFile). The file is replaced atomically; files that an interrupted
// save of the same file left beside it are removed first. On success the unsaved mark is cleared;
// on failure the old file stays as it was, the mark stays, the failure is reported through
// PrintMsg and false is returned. The caption is updated in both cases.
bool ProcessWorkSpaceSave(WorkspaceTarget target = WorkspaceTarget::NamedOrUntitled);
// Rebuilds the registry, the unit list, the main window's rectangle and EmailSettings from
// g_WorkspaceFile. The windows of the previous registry are taken out of service and destroyed.
// User input is held back while the file loads. A file that cannot be read, or that is not a
// workspace (see checkWorkspaceFile), leaves the emptied registry with its placeholder; returns
// false then (and when called while a load is running). A workspace that loads with damage (a
// record cut short at its end, records that cannot be taken, a record marked as UTF-8 whose bytes
// are not) is reported in the error log and its original bytes are kept beside it as "<name>.bak"
// before anything can be saved over it.
bool ProcessWorkSpaceLoad();
// True while ProcessWorkSpaceLoad runs.
bool workspaceLoading();
// Back to the state before start-up: no load running, no kept SMTP password form, no stored
// password said in the logs yet.
void resetWorkspaceState();

// Whether a file can be taken as the workspace. A file that does not begin with the whole
// "[MainRect]" record, as every file the writer makes does (a text file, even one that mentions a
// tag; random bytes; records of another first tag), or that cannot be read is not one: `problem`
// then says why, in a sentence fit for the operator. An empty file is an empty workspace.
bool checkWorkspaceFile(const QString& path, QString* problem = nullptr);

// g_DataFolder + "/Untitled.wsw": the workspace used when no other is named.
QString defaultWorkspaceFile();

// Stored forms of passwords (exposed for tests and for the settings windows).
// The protected form of a plain password (empty for an empty password; empty when it cannot be
// protected, and `report` then says why: the save then keeps the form loaded before, never the
// password in clear).
QString protectStoredPassword(const QString& plain, SecretKeyReport* report = nullptr);
// Reads a stored password: the protected form is opened, a plain Base64 value decoded.
// `unreadable` is set when the value is a protected form this user cannot open (another user's,
// or one written on another system, or no key can be read: `report` then says why); the result is
// then empty.
QString readStoredPassword(const QString& stored, bool* unreadable = nullptr, SecretKeyReport* report = nullptr);
