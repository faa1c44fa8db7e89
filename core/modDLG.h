#pragma once
// The open and save file dialogs with flat argument lists. A filter is one text of alternating
// descriptions and patterns separated by "|" (":" separates as well), for instance
// "Workspace File (*.wsw)|*.wsw|All files (*.*)|*.*"; on return it holds the chosen description
// and pattern joined by one NUL. Filter indexes count from 1. Owner nullptr = no owner.
#include <QString>

class QObject;

inline constexpr qint32 OFN_READONLY = 0x1;
inline constexpr qint32 OFN_OVERWRITEPROMPT = 0x2;
inline constexpr qint32 OFN_HIDEREADONLY = 0x4;
inline constexpr qint32 OFN_ENABLEHOOK = 0x20;
inline constexpr qint32 OFN_ENABLETEMPLATE = 0x40;
inline constexpr qint32 OFN_ALLOWMULTISELECT = 0x200;
inline constexpr qint32 OFN_FILEMUSTEXIST = 0x1000;

// True when a file was chosen: fileName is then its full path (with multiple selection and more
// than one file: the folder and the names separated by NULs), fileTitle its name, filterIndex and
// filter the filter in use, flags the flags the dialog ran with. A cancel gives false, empty
// name, title and filter, flags 0 and filter index -1.
bool OpenDialog(QString& fileName, QString& fileTitle, bool fileMustExist, bool multiSelect, bool& readOnly,
                bool hideReadOnly, QString& filter, qint32& filterIndex, const QString& initialDir,
                const QString& dialogTitle, const QString& defaultExt, QObject* owner, qint32& flags);
// As OpenDialog for a name to save under; a cancel gives filter index 0.
bool SaveDialog(QString& fileName, QString& fileTitle, bool overwritePrompt, QString& filter, qint32& filterIndex,
                const QString& initialDir, const QString& dialogTitle, const QString& defaultExt, QObject* owner,
                qint32& flags);

// The folder the workspace dialogs open in: that of the current workspace file, or the data folder
// when there is none (or its folder is gone).
QString workspaceDialogFolder();

// The text before its first NUL (all of it when there is none).
QString TrimAtNull(const QString& text);
// From a filter whose parts are separated by NULs, the index-th pair (from 1) as description,
// NUL, pattern; empty when there is no such pair.
QString FilterLookup(const QString& filter, qint32 index);
