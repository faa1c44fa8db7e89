/*
 * Keeps the main window's and settings window's registered links in file-local pointers; each
 * getter returns nullptr until its setter stores one, and a later set replaces it.
 */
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
