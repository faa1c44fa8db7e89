#include "email/frmEmailList.h"

#include "core/FileHelpers.h"
#include "mainwindow/Twips.h"
#include "mainwindow/modResizeSubclass.h"

#include <QCloseEvent>

frmEmailList* frmEmailList::s_instance = nullptr;

frmEmailList::frmEmailList(QWidget* parent) : QWidget(parent)
{
    s_instance = this;
    setObjectName(QStringLiteral("frmEmailList"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Master Email List"));
    Form_Load();
}

frmEmailList::~frmEmailList()
{
    if (s_instance == this)
        s_instance = nullptr;
}

frmEmailList* frmEmailList::instance()
{
    return s_instance;
}

frmEmailList* frmEmailList::showList()
{
    frmEmailList* w = s_instance ? s_instance : new frmEmailList;
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

void frmEmailList::Form_Load()
{
    SetFormBackColor(this, QColor(208, 224, 255));
    resize(twipsToPxX(8340), twipsToPxY(5490));
    SubclassFormSize(this, true, 8340, 5490, 0, 0);
}

void frmEmailList::saveSettings()
{
    // The member grid and the mail options write EmailSettings here once they exist.
}

void frmEmailList::closeEvent(QCloseEvent* event)
{
    saveSettings();
    SubclassFormSize(this, false);
    event->accept();
}
