// The popup menu class and the dynamic-variable menu, driven by the keyboard like an operator.
#include "mainwindow/cDynMenu.h"
#include "mainwindow/mnuDynVarMenu.h"
#include "tests/support/ProgramServices.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Sends the keys one by one to whichever popup is active at that moment (a submenu opens on the
// way), once the menu is up.
void pressLater(QList<int> keys)
{
    // The zero-delay single shot fires only once the event loop turns, which is inside the modal
    // menu call that follows; QTRY_VERIFY then waits until the popup is really up before the first
    // key is sent.
    QTimer::singleShot(0, qApp, [keys]() mutable {
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        for (int key : keys) {
            // The active popup is looked up again for every key, because Right opens a submenu
            // that becomes the active popup and must receive the keys after it.
            QWidget* popup = QApplication::activePopupWidget();
            // Return or Escape may close the menu before the list runs out; any remaining keys are
            // then dropped rather than sent to no window.
            if (!popup)
                return;
            QTest::keyClick(popup, Qt::Key(key));
            // A short wait after each key lets the popup finish reacting, for example a submenu
            // opening after Right, before the next key arrives.
            QTest::qWait(10);
        }
    });
}

// Records what the menu showed: the top-level captions in order, the captions of every submenu
// flattened in the order of their parents, and whether the Alarm Name entry was enabled.
// alarmEnabled starts true, so a row that expects it greyed fails if no such entry was seen.
struct Shown {
    QStringList top;
    QStringList sub;
    bool alarmEnabled = true;
};

// Looks at the menu while it is up, then dismisses it.
void inspectLater(Shown* shown)
{
    // The raw pointer is safe to keep because the caller's menu call blocks until the Escape below
    // closes the menu, so the Shown it points to is still alive.
    QTimer::singleShot(0, qApp, [shown] {
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction* a : menu->actions()) {
            shown->top << a->text();
            if (a->menu())
                for (QAction* s : a->menu()->actions())
                    shown->sub << s->text();
            // The entry is found by the start of its caption, since the caption also carries the
            // bracketed variable.
            if (a->text().startsWith(QLatin1String("Alarm Name")))
                shown->alarmEnabled = a->isEnabled();
        }
        // Escape closes the popup, so the blocking menu call in the test returns, with empty text,
        // as menuStructure checks.
        QTest::keyClick(menu, Qt::Key_Escape);
    });
}

} // namespace

// Every slot pops the real menu under m_owner and drives it through pressLater or inspectLater,
// which must be queued before the blocking call.
class TestDynVarMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void menuStructure();
    void alarmNameGreyedUnlessEnabled_data();
    void alarmNameGreyedUnlessEnabled();
    void choosingYieldsTheItemsOwnCaption_data();
    void choosingYieldsTheItemsOwnCaption();
    void dismissingYieldsEmptyText();
    void variableFromCaption_data();
    void variableFromCaption();
    void addIgnoresOtherValues();
    void removeTakesSubmenuAlong();
    void showWithoutOwnerWindowGivesMinusOne();

private:
    // A shown, exposed button that each menu call uses as its owner window; the last test hides it
    // to reach the no-owner case.
    QPushButton* m_owner = nullptr;
};

void TestDynVarMenu::initTestCase()
{
    installTestServices();
    m_owner = new QPushButton(QStringLiteral("Insert"));
    m_owner->resize(80, 24);
    m_owner->show();
    // The menu needs its owner on screen: with the owner hidden, Show returns "-1", as
    // showWithoutOwnerWindowGivesMinusOne checks.
    QVERIFY(QTest::qWaitForWindowExposed(m_owner));
}

void TestDynVarMenu::menuStructure()
{
    Shown shown;
    inspectLater(&shown);
    // inspectLater dismisses the menu with Escape, so the returned text is empty.
    QCOMPARE(ShowDynVarMenu(m_owner, true), QString());
    QCOMPARE(shown.top, (QStringList{"Site Name [%sitename]", "Time/Date Stamp [%timestamp]", "Meter Names",
                                     "Meter Values", "External Names", "External Values", "Custom LED Names",
                                     "Custom LED Values", "Relay States [%relaystates]", "Alarm Name [%alarmname]"}));
    // Six groups with two entries each give twelve submenu captions, in the order of the top-level
    // groups.
    QCOMPARE(shown.sub,
             (QStringList{"Meter 1 [%mtrname1]", "Meter 2 [%mtrname2]", "Meter 1 [%mtrval1]", "Meter 2 [%mtrval2]",
                          "External 1 [%extname1]", "External 2 [%extname2]", "External 1 [%extval1]",
                          "External 2 [%extval2]", "Custom LED 1 [%custname1]", "Custom LED 2 [%custname2]",
                          "Custom LED 1 [%custval1]", "Custom LED 2 [%custval2]"}));
}

void TestDynVarMenu::alarmNameGreyedUnlessEnabled_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("settings window") << false;
    QTest::newRow("e-mail list window") << true;
}

void TestDynVarMenu::alarmNameGreyedUnlessEnabled()
{
    QFETCH(bool, enabled);
    Shown shown;
    inspectLater(&shown);
    // The flag passed here is the one that greys Alarm Name: false greys it, true leaves it
    // enabled.
    ShowDynVarMenu(m_owner, enabled);
    QCOMPARE(shown.alarmEnabled, enabled);
}

void TestDynVarMenu::choosingYieldsTheItemsOwnCaption_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("caption");
    // Keys start with nothing highlighted, so the first Down highlights the first entry, and Right
    // opens a submenu with its first item highlighted. Trace for "meter names, item 2": three
    // Downs reach Meter Names, Right opens it on Meter 1, Down moves to Meter 2 and Return chooses
    // it. Up from nothing wraps to the last entry, Alarm Name, which is enabled because true is
    // passed.
    const int D = Qt::Key_Down, R = Qt::Key_Right, E = Qt::Key_Return;
    QTest::newRow("first item") << QList<int>{D, E} << "Site Name [%sitename]";
    QTest::newRow("meter names, item 2") << QList<int>{D, D, D, R, D, E} << "Meter 2 [%mtrname2]";
    QTest::newRow("meter values, item 1") << QList<int>{D, D, D, D, R, E} << "Meter 1 [%mtrval1]";
    QTest::newRow("custom LED values, item 2")
        << QList<int>{D, D, D, D, D, D, D, D, R, D, E} << "Custom LED 2 [%custval2]";
    QTest::newRow("alarm name") << QList<int>{Qt::Key_Up, E} << "Alarm Name [%alarmname]";
}

void TestDynVarMenu::choosingYieldsTheItemsOwnCaption()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, caption);
    pressLater(keys);
    // The chosen item yields its whole caption, bracketed variable included; DynVarFromCaption
    // pulls the variable out.
    QCOMPARE(ShowDynVarMenu(m_owner, true), caption);
}

void TestDynVarMenu::dismissingYieldsEmptyText()
{
    // Escape after an item is highlighted still returns empty text: a highlight alone chooses
    // nothing.
    pressLater({Qt::Key_Down, Qt::Key_Escape});
    QCOMPARE(ShowDynVarMenu(m_owner, true), QString());
}

void TestDynVarMenu::variableFromCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("variable");
    QTest::newRow("meter 2 name") << "Meter 2 [%mtrname2]"
                                  << "%mtrname2";
    QTest::newRow("site") << "Site Name [%sitename]"
                          << "%sitename";
    // An empty caption, as a dismissed menu returns, gives an empty variable.
    QTest::newRow("dismissed") << ""
                               << "";
}

void TestDynVarMenu::variableFromCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, variable);
    QCOMPARE(DynVarFromCaption(caption), variable);
}

void TestDynVarMenu::addIgnoresOtherValues()
{
    cDynMenu menu;
    // An integer or a double adds no entry; only strings and cDynMenu pointers, as
    // removeTakesSubmenuAlong uses, create actions.
    menu.Add(1, QVariant(42));
    menu.Add(2, QVariant(3.5));
    QCOMPARE(menu.hwnd()->actions().size(), 0);
    // The string "-" becomes a separator, not an item captioned "-".
    menu.Add(3, QStringLiteral("-"));
    // With these flags the item is checked and, being Greyed, disabled; Enable by its id 4 later
    // re-enables it.
    menu.Add(4, QStringLiteral("Item"), false, true, cDynMenu::Greyed);
    QCOMPARE(menu.hwnd()->actions().size(), 2);
    QVERIFY(menu.hwnd()->actions().at(0)->isSeparator());
    QVERIFY(menu.hwnd()->actions().at(1)->isChecked());
    QVERIFY(!menu.hwnd()->actions().at(1)->isEnabled());
    menu.Enable(4, true);
    QVERIFY(menu.hwnd()->actions().at(1)->isEnabled());
}

void TestDynVarMenu::removeTakesSubmenuAlong()
{
    // Both menus are held in unique_ptr so the test decides which is destroyed first with reset.
    auto top = std::make_unique<cDynMenu>();
    auto sub = std::make_unique<cDynMenu>();
    sub->setCaption(QStringLiteral("Group"));
    sub->Add(7, QStringLiteral("Inside"));
    top->Add(0, QVariant::fromValue(sub.get()));
    sub->setCaption(QStringLiteral("Renamed")); // read when added, not later
    QCOMPARE(top->hwnd()->actions().at(0)->text(), QStringLiteral("Group"));
    QPointer<QMenu> subMenu = sub->hwnd();
    // Removing the entry by its id deletes the submenu's QMenu; the QPointer turns null when that
    // happens.
    top->Remove(0);
    QVERIFY(subMenu.isNull());
    QCOMPARE(top->hwnd()->actions().size(), 0);
    // The cDynMenu outlives its QMenu here; its destructor must cope with the menu already gone.
    sub.reset(); // must not destroy the menu a second time
    // And a parent destroyed first takes its submenus along.
    auto sub2 = std::make_unique<cDynMenu>();
    top->Add(0, QVariant::fromValue(sub2.get()));
    subMenu = sub2->hwnd();
    // Destroying the parent first also deletes sub2's QMenu, and sub2's own destruction afterwards
    // must not delete it again.
    top.reset();
    QVERIFY(subMenu.isNull());
    sub2.reset();
}

void TestDynVarMenu::showWithoutOwnerWindowGivesMinusOne()
{
    // Hiding the owner leaves Show no window to pop up under, so it returns the string "-1" rather
    // than empty text; the owner is shown again afterwards.
    m_owner->hide();
    cDynMenu menu;
    menu.Add(1, QStringLiteral("Only"));
    QCOMPARE(menu.Show(), QStringLiteral("-1"));
    m_owner->show();
}

QTEST_MAIN(TestDynVarMenu)
#include "tst_dynvarmenu.moc"
