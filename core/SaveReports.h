#pragma once
// The error log's lines for what a save or a sweep of save leftovers (core/FileHelpers.h) handed
// back: the file helpers log nothing themselves, their callers tell it through these.
#include "core/FileHelpers.h"

#include <QString>
#include <QStringList>

// Tells what a save got done only in part: a folder that could not be synced after the file was
// replaced, and, once per file and run, what of the old file's owner, group, mode and extended
// attributes the new one could not keep. A failed save is left to the caller, which knows what
// was not saved. Returns whether the file was saved.
bool logSaveOutcome(const SaveOutcome& outcome);
// For a file saved over and over, a value at a time (the settings file): tells a failed save of
// `path` as "<what> not saved to <path>: <reason>", once for each stretch of failed saves of it, and
// a save done only in part as logSaveOutcome does. A save of the file that works ends the stretch,
// so that a later failure is told again. The shutdown begins a stretch of its own, told as "... not
// saved to <path> at exit: <reason>": what the last writes of a run fail to keep (the workspace to
// load next) is what the next start goes without, and an earlier line could be taken as mended.
// Returns whether the file was saved.
bool logRepeatedSaveOutcome(const QString& what, const QString& path, const SaveOutcome& outcome);
// Tells each leftover of a cut-off save of `path` that a sweep removed.
void logRemovedLeftovers(const QStringList& removed, const QString& path);
