#pragma once
// "8-bit ANSI" text as the program's files hold it: Windows-1252, "?" for what it cannot hold.
#include <QByteArray>
#include <QString>

QByteArray toAnsi(const QString& text);
QString fromAnsi(const QByteArray& bytes);
