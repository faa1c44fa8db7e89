#pragma once
// A popup menu that returns the caption of the chosen item instead of sending a command. It holds
// text items, separators and other cDynMenu objects as submenus.

#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QVariant>

class QAction;
class QMenu;
class QWidget;

class cDynMenu {
public:
    enum ItemState { Normal = 0, Disabled = 1, Greyed = 2 };

    cDynMenu();
    ~cDynMenu();
    cDynMenu(const cDynMenu&) = delete;
    cDynMenu& operator=(const cDynMenu&) = delete;

    // Enabled when bState is true, greyed when false; found by command id, submenus included.
    void Enable(int iMenuID, bool bState);
    // The entry text this menu gets when it is added to another menu as a submenu.
    void setCaption(const QString& sCaption) { m_caption = sCaption; }
    QString Caption() const { return m_caption; }
    // Deletes the entry at this zero-based position; a submenu there goes with it.
    void Remove(int iMenuPosition);
    QMenu* hwnd() const;
    // vMenuItem is a text ("-" for a separator) or a cDynMenu* (a submenu: the other arguments are
    // then ignored and its caption is read now). Anything else adds nothing.
    void Add(int iMenuID, const QVariant& vMenuItem, bool bDefault = false, bool bChecked = false,
             int eItemState = Normal);
    // Shows the menu at (x, y) screen pixels (-1: the mouse cursor), or below the lower-left corner
    // of iControl when one is given, and waits. Returns the chosen item's caption, empty text
    // when nothing was chosen, "-1" when no owner window could be found.
    QString Show(QWidget* iFormHwnd = nullptr, int x = -1, int y = -1, QWidget* iControlHwnd = nullptr);

private:
    QAction* findCommand(int id) const;
    QPointer<QMenu> m_menu; // nulled when a parent menu has destroyed it with itself
    QString m_caption;
};

Q_DECLARE_METATYPE(cDynMenu*)
