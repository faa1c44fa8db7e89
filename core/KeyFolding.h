#pragma once
// Unit keys compared the way the registry compares them: case ignored, code point by code point.
// Shared by the registry's key index and the unit list's row index.

#include <QHash>
#include <QList>
#include <QString>

// A key reduced the way case-insensitive comparison sees it: code point by code point, simply
// case-folded. Two keys compare equal (case ignored) exactly when their folded forms are equal.
QString foldKey(const QString& key);

// Positions by folded key, in ascending order, so the first one is what a scan from the top finds.
using Positions = QHash<QString, QList<int>>;
void addPosition(Positions& byKey, const QString& folded, int pos);
void removePosition(Positions& byKey, const QString& folded, int pos);
