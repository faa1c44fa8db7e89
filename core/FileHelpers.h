#pragma once
// File, path and form helpers shared by every window.

#include <QDateTime>
#include <QString>

class QWidget;
class QTreeWidget;
class QLineEdit;
class QColor;

bool FileExists(const QString& path);
bool DirExists(const QString& path);
bool CreateEmptyFile(const QString& path);
QString GetFileName(const QString& path, quint8 part = 0);
QString GetFilePath(const QString& path);
QString MakeValidFileName(const QString& path);
QString GetNextAvailFile(const QString& path, bool nameOnly = false);
// Last-write time in local time to the second; an invalid (zero) date when it cannot be read.
QDateTime GetFileWriteDate(const QString& path);
// Column keys are kept as each header item's data(0, Qt::UserRole).
qint16 ColumnIndex(const QTreeWidget* list, const QString& key);
// True when a top-level window with this object name exists (visible or hidden).
bool IsFormLoaded(const QString& name);
void SetFormBackColor(QWidget* window, const QColor& color);
void ValidateInt(QLineEdit* box);
