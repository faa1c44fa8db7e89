#include "settings/frmSettings.h"

#include "core/FileHelpers.h"
#include "core/UnitRegistry.h"
#include "core/Workspace.h"
#include "core/modMain.h"
#include "mainwindow/frmMain.h"
#include "unitlink/LocationLink.h"

#include <QCloseEvent>
#include <QColor>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

frmSettings* frmSettings::s_instance = nullptr;

namespace {
const char* const kTabCaptions[7] = {"Tolerance/Delay", "Labels", "Notifications", "Alarms",
                                     "Admin",           "Connection", "Logging"};
} // namespace

frmSettings* frmSettings::instance()
{
    return s_instance;
}

frmSettings* frmSettings::load()
{
    if (!s_instance) {
        s_instance = new frmSettings();
        s_instance->Form_Load();
    }
    return s_instance;
}

void frmSettings::unload()
{
    if (frmSettings* window = s_instance) {
        window->Form_Unload();
        window->hide();
        window->deleteLater();
    }
}

frmSettings::frmSettings(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmSettings"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    auto* tabRow = new QHBoxLayout;
    for (int i = 0; i < 7; ++i) {
        auto* tab = new QRadioButton(QString::fromLatin1(kTabCaptions[i]), this);
        tab->setObjectName(QStringLiteral("optTabs_%1").arg(i));
        optTabs[i] = tab;
        tabRow->addWidget(tab);
        connect(tab, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optTabs_Click(i);
        });
    }
    layout->addLayout(tabRow);

    pages = new QStackedWidget(this);
    for (int i = 0; i < 7; ++i) {
        auto* page = new QWidget(pages);
        page->setObjectName(QStringLiteral("fraPage_%1").arg(i));
        new QVBoxLayout(page);
        pages->addWidget(page);
    }
    layout->addWidget(pages, 1);

    auto addButton = [this](int pageIndex, const char* name, const char* caption) {
        auto* button = new QPushButton(QString::fromLatin1(caption), pages->widget(pageIndex));
        button->setObjectName(QString::fromLatin1(name));
        static_cast<QVBoxLayout*>(pages->widget(pageIndex)->layout())->addWidget(button, 0, Qt::AlignLeft);
        return button;
    };
    cmdSetSubmitAll = addButton(0, "cmdSetSubmitAll", "Submit all settings");
    cmdLblSubmitAll = addButton(1, "cmdLblSubmitAll", "Submit all labels");
    cmdSeqSubmitAll = addButton(3, "cmdSeqSubmitAll", "Submit all sequences");
    for (int i = 0; i < 7; ++i)
        static_cast<QVBoxLayout*>(pages->widget(i)->layout())->addStretch(1);

    SetFormBackColor(this, QColor(208, 224, 255));
}

frmSettings::~frmSettings()
{
    if (s_instance == this)
        s_instance = nullptr;
}

void frmSettings::Form_Load()
{
    QTreeWidgetItem* row = g_SelItem;
    m_HostPortIDx = row ? row->text(0) : QString();
    HostIndex = Host2Index(m_HostPortIDx);
    if (row)
        DisconnectLocation(row);
    setWindowTitle(QStringLiteral("Settings for ") + m_HostPortIDx);
    if (isValidIDx(HostIndex)) {
        downloadSettings(HostIndex);
        downloadAlarmData(HostIndex);
    }
    optTabs[2]->setChecked(true);
}

void frmSettings::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    if (s_instance == this)
        s_instance = nullptr;
    // Destroyed later, but no longer "loaded" for anyone who asks by name from now on.
    setObjectName(QStringLiteral("frmSettings_unloaded"));
    if (g_AppClosing)
        return;
    ProcessWorkSpaceSave();
    frmMain* main = frmMain::instance();
    if (main && main->lstDisplay)
        main->lstDisplay->setEnabled(true);
    if (g_SelItem)
        ConnectLocation(g_SelItem);
    if (main && main->isVisible()) {
        main->raise();
        main->activateWindow();
    }
}

void frmSettings::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
    deleteLater();
}

void frmSettings::optTabs_Click(int index)
{
    pages->setCurrentIndex(index);
}
