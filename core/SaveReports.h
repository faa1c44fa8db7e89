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
// Tells each leftover of a cut-off save of `path` that a sweep removed.
void logRemovedLeftovers(const QStringList& removed, const QString& path);
