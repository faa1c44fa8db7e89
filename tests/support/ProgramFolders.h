#pragma once
// Private folders for the in-process tests, so that no test touches the user's files or another
// test's. Needs only the model (tessaro_model).

#include "core/modMain.h"
#include "platform/UiPrompt.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

// Points the program at a program folder and a config folder, from a clean program state.
inline void enterProgramFolders(const QString& home, const QString& config)
{
    qputenv("TESSARO_HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    initProgramPaths();
    resetProgramState();
}

// A program folder and a config folder of its own for as long as it lives, entered at once, with
// the data folder made and the journal of dialogs emptied.
class ProgramFolders {
public:
    ProgramFolders()
    {
        enterProgramFolders(home.path(), config.path());
        QDir().mkpath(g_DataFolder);
        ui::clearJournal();
    }

    QTemporaryDir home;
    QTemporaryDir config;
};
