#pragma once
// Each test case gets its own program folder and config folder, so cases never share files.
#include "core/modMain.h"
#include "tests/support/ProgramFolders.h"

#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>

class TempFolders {
public:
    void reset()
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_config = std::make_unique<QTemporaryDir>();
        enterProgramFolders(m_home->path(), m_config->path());
    }
    QString home() const { return m_home->path(); }
    QString config() const { return m_config->path(); }
    QString file(const QString& name) const { return m_home->filePath(name); }

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_config;
};
