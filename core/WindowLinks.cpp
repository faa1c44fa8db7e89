#include "core/WindowLinks.h"

namespace {

MainWindowLink* s_mainWindow = nullptr;
SettingsWindowLink* s_settingsWindow = nullptr;

} // namespace

MainWindowLink* mainWindowLink()
{
    return s_mainWindow;
}

void setMainWindowLink(MainWindowLink* link)
{
    s_mainWindow = link;
}

SettingsWindowLink* settingsWindowLink()
{
    return s_settingsWindow;
}

void setSettingsWindowLink(SettingsWindowLink* link)
{
    s_settingsWindow = link;
}

namespace UnitList {

bool has(const QString& unit)
{
    return s_mainWindow && s_mainWindow->hasUnitRow(unit);
}

bool checked(const QString& unit)
{
    return s_mainWindow && s_mainWindow->unitRowChecked(unit);
}

void setChecked(const QString& unit, bool checked)
{
    if (s_mainWindow)
        s_mainWindow->setUnitRowChecked(unit, checked);
}

QString cell(const QString& unit, const QString& column)
{
    return s_mainWindow ? s_mainWindow->unitRowCell(unit, column) : QString();
}

void setCell(const QString& unit, const QString& column, const QString& text)
{
    if (s_mainWindow)
        s_mainWindow->setUnitRowCell(unit, column, text);
}

QString icon(const QString& unit)
{
    return s_mainWindow ? s_mainWindow->unitRowIcon(unit) : QString();
}

void setIcon(const QString& unit, const QString& icon)
{
    if (s_mainWindow)
        s_mainWindow->setUnitRowIcon(unit, icon);
}

} // namespace UnitList
