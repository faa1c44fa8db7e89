/*
 * Wraps an owned QMenu that is built from text items, separators and other cDynMenu objects as
 * submenus. Show runs it at a screen position and returns the chosen entry's stored caption. Each
 * action carries its command id in the "dynMenuId" property and its caption in data(), so lookups
 * by id walk nested submenus and captions never pick up accelerator marks. An attached submenu's
 * QMenu is reparented to the parent menu and dies with it, which nulls the QPointer in the sub
 * object; every method checks that pointer first.
 */
#include "mainwindow/cDynMenu.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace {

// Command ids and captions live in the action's data: the text may gain accelerator marks
// from the desktop, the caption we return must not.

QAction* findIn(const QMenu* menu, int id)
{
    // Depth-first: a submenu is searched before the entries that follow it. Submenu entries and
    // separators are never matched by id themselves.
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QAction* found = findIn(a->menu(), id))
                return found;
        } else if (!a->isSeparator() && a->property("dynMenuId").toInt() == id) {
            return a;
        }
    }
    return nullptr;
}

} // namespace

cDynMenu::cDynMenu() : m_menu(new QMenu) {}

cDynMenu::~cDynMenu()
{
    // Deleting a null pointer does nothing, so a menu already destroyed by its parent is not freed
    // twice.
    delete m_menu.data(); // already gone when a parent menu took it along
}

QMenu* cDynMenu::hwnd() const
{
    return m_menu.data();
}

QAction* cDynMenu::findCommand(int id) const
{
    return m_menu ? findIn(m_menu, id) : nullptr;
}

void cDynMenu::Enable(int iMenuID, bool bState)
{
    if (QAction* a = findCommand(iMenuID))
        a->setEnabled(bState);
}

void cDynMenu::Remove(int iMenuPosition)
{
    if (!m_menu)
        return;
    const QList<QAction*> actions = m_menu->actions();
    if (iMenuPosition < 0 || iMenuPosition >= actions.size())
        return;
    // Guarded because an entry made by addMenu belongs to its submenu. Deleting the submenu below
    // deletes that entry too and nulls `a`, so the second delete is skipped.
    QPointer<QAction> a = actions.at(iMenuPosition);
    m_menu->removeAction(a);
    // A submenu's entry belongs to the submenu and goes with it.
    if (QMenu* sub = a->menu(); sub && sub->parent() == m_menu)
        delete sub;
    if (a && a->parent() == m_menu)
        delete a.data();
}

void cDynMenu::Add(int iMenuID, const QVariant& vMenuItem, bool bDefault, bool bChecked, int eItemState)
{
    if (!m_menu)
        return;
    if (vMenuItem.metaType() == QMetaType::fromType<QString>()) {
        const QString text = vMenuItem.toString();
        QAction* a = nullptr;
        // A separator still gets the id, the default mark and the disabled state below.
        if (text == QLatin1String("-")) {
            a = m_menu->addSeparator();
        } else {
            a = m_menu->addAction(text);
            a->setData(text);
            if (bChecked) {
                a->setCheckable(true);
                a->setChecked(true);
            }
        }
        a->setProperty("dynMenuId", iMenuID);
        if (bDefault)
            m_menu->setDefaultAction(a);
        if (eItemState == Disabled || eItemState == Greyed)
            a->setEnabled(false);
        return;
    }
    if (vMenuItem.metaType() == QMetaType::fromType<cDynMenu*>()) {
        cDynMenu* sub = vMenuItem.value<cDynMenu*>();
        // Adding a menu to itself would make it its own parent, so that case is refused.
        if (!sub || !sub->m_menu || sub == this)
            return;
        QMenu* subMenu = sub->m_menu;
        // Like a window-system menu, the parent destroys attached submenus with itself.
        subMenu->setParent(m_menu, subMenu->windowFlags());
        QAction* a = m_menu->addMenu(subMenu);
        // The caption is copied now; a later setCaption on the sub object does not change this
        // entry's text.
        a->setText(sub->m_caption);
        a->setData(sub->m_caption);
    }
}

QString cDynMenu::Show(QWidget* iFormHwnd, int x, int y, QWidget* iControlHwnd)
{
    if (!m_menu)
        return QString();
    QWidget* owner = iFormHwnd;
    // With no form given, the first visible top-level window that is not a popup serves as the
    // owner. When none exists, nothing is shown.
    if (!owner) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowType() != Qt::Popup) {
                owner = w;
                break;
            }
        }
        if (!owner)
            return QStringLiteral("-1");
    }
    QPoint pos;
    if (iControlHwnd) {
        pos = iControlHwnd->mapToGlobal(QPoint(0, iControlHwnd->height()));
    } else {
        const QPoint cursor = QCursor::pos();
        // Each axis is replaced on its own. For example, x = 200 and y = -1 show the menu at (200,
        // cursor y).
        pos = QPoint(x == -1 ? cursor.x() : x, y == -1 ? cursor.y() : y);
    }
    QAction* chosen = m_menu->exec(pos);
    // Dismissing the menu, or any path that yields a submenu entry or a separator, returns empty
    // text.
    if (!chosen || chosen->menu() || chosen->isSeparator())
        return QString();
    return chosen->data().toString();
}
