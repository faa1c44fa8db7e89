// Window size limits and the in-place cell editing helpers of report lists.
#include "platform/Twips.h"
#include "mainwindow/modResizeSubclass.h"
#include "mainwindow/modlstViewExpanded.h"
#include "tests/support/ProgramServices.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

class TestWindowHelpers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void smallestSize_data();
    void smallestSize();
    void largestSizeIsTheScreen();
    void unhookRestoresAndIsHarmlessTwice();
    void freedEntryIsReused();

    void clickBelowRowsGivesEmptyCell();
    void clickFindsRowAndColumn_data();
    void clickFindsRowAndColumn();
    void scrolledOutColumnScrollsIn();
    void firstColumnLeavesEditorAlone();
    void textBoxCoversCellWithItsText();
    void editorIsClippedAtListRightEdge();
    void tallPanelIsLiftedIntoTheList();
    void comboKeepsItsHeight();
    void rowAddressedByNumber();
    void headerHeight();
    void setListSelection();

private:
    void fillList(int rows);
    QPoint cellCentreInList(int row, int column) const;

    QWidget* m_window = nullptr;
    QTreeWidget* m_list = nullptr;
};

void TestWindowHelpers::initTestCase()
{
    installTestServices();
    // Every twips value below is a pixel count times 15, e.g. 10665 twips is 711 px.
    QCOMPARE(twipsPerPixelX(), 15.0); // offscreen tests run at 96 DPI
}

void TestWindowHelpers::init()
{
    // Each test starts with an empty hook list; freedEntryIsReused counts its entries, and
    // unhookRestoresAndIsHarmlessTwice checks that it was never dimensioned.
    g_HookList.clear();
    // Deleting the previous window also deletes its child list and any editors the last test
    // parented to it.
    delete m_window;
    m_window = new QWidget;
    m_window->resize(500, 300);
    m_list = new QTreeWidget(m_window);
    m_list->setRootIsDecorated(false);
    // Four 150 px columns make 600 px of content in a 400 px list, so the list always has a
    // horizontal scroll bar, which scrolledOutColumnScrollsIn relies on.
    m_list->setGeometry(20, 30, 400, 200);
    m_list->setColumnCount(4);
    m_list->setHeaderLabels({"Address", "Name", "Time", "Extra"});
    for (int c = 0; c < 4; ++c)
        m_list->setColumnWidth(c, 150);
    m_window->show();
    // visualRect and viewport geometry are only meaningful once the window is laid out and
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestWindowHelpers::fillList(int rows)
{
    // Row r + 1 holds "a<r+1>" and "name <r+1>", so the editors' copied text identifies which row
    // was addressed.
    for (int r = 0; r < rows; ++r)
        m_list->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("a%1").arg(r + 1),
                                                                QStringLiteral("name %1").arg(r + 1), "Always", "x"}));
}

// The centre of a cell in the list's own coordinates (header included), in pixels.
QPoint TestWindowHelpers::cellCentreInList(int row, int column) const
{
    const QRect r = m_list->visualRect(m_list->model()->index(row, column));
    // visualRect is in viewport coordinates; adding the viewport's offset inside the list gives
    // list coordinates, which puts the header above the first row.
    return r.center() + m_list->viewport()->geometry().topLeft();
}

void TestWindowHelpers::smallestSize_data()
{
    QTest::addColumn<int>("minW");
    QTest::addColumn<int>("minH");
    QTest::addColumn<QSize>("expected");
    // Twips map to pixels by dividing by 15: 10665 / 15 = 711 and 3150 / 15 = 210.
    QTest::newRow("main window 10665 x 3150") << 10665 << 3150 << QSize(711, 210);
    QTest::newRow("e-mail list 8340 x 5490") << 8340 << 5490 << QSize(556, 366);
    // 1500 x 1000 twips is only 100 x 66 px, yet the expected minimum is 150 x 100 px, so the code
    // enforces a floor of 150 x 100 px.
    QTest::newRow("raised to 150 x 100 px") << 1500 << 1000 << QSize(150, 100);
    QTest::newRow("0 means 2000 x 1000") << 0 << 0 << QSize(150, 100);
    // The given height of 3000 twips gives 200 px, while the zero width still ends at the 150 px
    // floor.
    QTest::newRow("0 width, given height") << 0 << 3000 << QSize(150, 200);
}

void TestWindowHelpers::smallestSize()
{
    QFETCH(int, minW);
    QFETCH(int, minH);
    QFETCH(QSize, expected);
    QMainWindow w;
    w.resize(900, 500);
    SubclassFormSize(&w, true, minW, minH, 0, 0);
    QCOMPARE(w.minimumSize(), expected);
    // Shrinking far below the limit must clamp the window to the minimum, so the limit is enforced
    // and not just recorded.
    w.resize(10, 10);
    QCOMPARE(w.size(), expected);
}

void TestWindowHelpers::largestSizeIsTheScreen()
{
    QWidget w;
    // A maximum larger than the screen is cut down to the screen's size in pixels.
    SubclassFormSize(&w, true, 0, 0, 999999, 999999);
    QCOMPARE(w.maximumSize(), screenSizePx());
    // The widget is unhooked before hooking it again with new limits; 3000 x 1500 twips then gives
    // 200 x 100 px.
    SubclassFormSize(&w, false);
    SubclassFormSize(&w, true, 0, 0, 3000, 1500);
    QCOMPARE(w.maximumSize(), QSize(200, 100));
}

void TestWindowHelpers::unhookRestoresAndIsHarmlessTwice()
{
    QWidget never;
    SubclassFormSize(&never, false);
    // Unhooking a widget that was never hooked must not allocate the hook list.
    QVERIFY(!IsHookListDimensioned());

    QWidget w;
    w.setMinimumSize(5, 6);
    SubclassFormSize(&w, true, 10665, 3150);
    QVERIFY(hookEntry(&w));
    SubclassFormSize(&w, false);
    // Unhooking puts back the minimum size the widget had before it was hooked.
    QCOMPARE(w.minimumSize(), QSize(5, 6));
    QVERIFY(!hookEntry(&w));
    SubclassFormSize(&w, false);
    QCOMPARE(w.minimumSize(), QSize(5, 6));
}

void TestWindowHelpers::freedEntryIsReused()
{
    QWidget main, list;
    SubclassFormSize(&main, true, 10665, 3150);
    SubclassFormSize(&list, true, 8340, 5490);
    SubclassFormSize(&list, false);
    SubclassFormSize(&list, true, 8340, 5490);
    // The entry freed by unhooking the list is taken again, so the hook list still holds 2
    // entries, not 3.
    QCOMPARE(g_HookList.size(), size_t(2));
    QVERIFY(hookEntry(&main));
    QVERIFY(hookEntry(&list));
}

void TestWindowHelpers::clickBelowRowsGivesEmptyCell()
{
    fillList(2);
    // Coordinates are passed in twips; y = 190 px is inside the 200 px list but below its two
    // rows, so every field of the hit stays 0.
    const LVCellHit hit = Coord2Cell(m_list, 100 * 15, 190 * 15, true);
    QCOMPARE(hit.Col, qint16(0));
    QCOMPARE(hit.Row, qint16(0));
    QCOMPARE(hit.X, 0);
    QCOMPARE(hit.HScrollPos, 0);
}

void TestWindowHelpers::clickFindsRowAndColumn_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("first cell") << 0 << 0;
    QTest::newRow("row 3, name") << 2 << 1;
    QTest::newRow("row 2, time") << 1 << 2;
}

void TestWindowHelpers::clickFindsRowAndColumn()
{
    QFETCH(int, row);
    QFETCH(int, column);
    fillList(4);
    const QPoint p = cellCentreInList(row, column);
    const LVCellHit hit = Coord2Cell(m_list, p.x() * 15.0, p.y() * 15.0, false);
    // Row and Col are 1-based: the cell at row index 2, column index 1 is reported as Row 3, Col
    // 2.
    QCOMPARE(hit.Row, qint16(row + 1));
    QCOMPARE(hit.Col, qint16(column + 1));
    QCOMPARE(hit.X, p.x() * 15);
    QCOMPARE(hit.Y, p.y() * 15);
}

void TestWindowHelpers::scrolledOutColumnScrollsIn()
{
    fillList(3);
    QScrollBar* bar = m_list->horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(200);                      // column 2 (150..300) now starts 50 px left of the view
    const QPoint p = cellCentreInList(0, 1); // still visible part of column 2
    // With the view scrolled by 200, column 2 covers viewport x -50..100, so 20 px into the
    // viewport lands in it.
    const QPoint inList(m_list->viewport()->geometry().left() + 20, p.y());
    // Passing false finds the column without touching the scroll bar, and HScrollPos reports the
    // current position of 200.
    LVCellHit noScroll = Coord2Cell(m_list, inList.x() * 15.0, inList.y() * 15.0, false);
    QCOMPARE(noScroll.Col, qint16(2));
    QCOMPARE(noScroll.HScrollPos, 200);
    QCOMPARE(bar->value(), 200);

    LVCellHit hit = Coord2Cell(m_list, inList.x() * 15.0, inList.y() * 15.0, true);
    QCOMPARE(hit.Col, qint16(2));
    // Passing true scrolls to 150, the column's left edge, so the whole column starts at the
    // view's left edge.
    QCOMPARE(bar->value(), 150);
    QCOMPARE(hit.HScrollPos, 150);
}

void TestWindowHelpers::firstColumnLeavesEditorAlone()
{
    fillList(2);
    // A child created after its parent was shown stays hidden until shown, so isVisible below
    // tells whether the helper showed it.
    auto* box = new QLineEdit(m_window);
    box->setGeometry(1, 2, 30, 20);
    const QPoint p = cellCentreInList(0, 0);
    Coord2CellPos(m_list, box, Coord2Cell(m_list, p.x() * 15.0, p.y() * 15.0, true), true, false);
    // A hit in column 1 leaves the editor where it was, and hidden.
    QCOMPARE(box->geometry(), QRect(1, 2, 30, 20));
    QVERIFY(!box->isVisible());
}

void TestWindowHelpers::textBoxCoversCellWithItsText()
{
    fillList(3);
    m_list->verticalScrollBar()->setValue(0);
    auto* box = new QLineEdit(m_window);
    box->hide();
    box->setGeometry(0, 0, 40, 35);
    const QPoint p = cellCentreInList(1, 1);
    Coord2CellPos(m_list, box, Coord2Cell(m_list, p.x() * 15.0, p.y() * 15.0, true), true, false);
    const QRect cell = m_list->visualRect(m_list->model()->index(1, 1));
    const QPoint cellInWindow = m_list->viewport()->mapTo(m_window, cell.topLeft());
    // The width comes from the 150 px column.
    QCOMPARE(box->width(), 150);
    QCOMPARE(box->height(), cell.height());
    QCOMPARE(box->x(), cellInWindow.x());
    // The expected y keeps half the difference between the box's earlier height of 35 and the cell
    // height.
    QCOMPARE(box->y(), cellInWindow.y() + (35 - cell.height()) / 2);
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("name 2"));
    // The cell's text is copied into the box and all of it is selected, ready to be typed over.
    QCOMPARE(box->selectedText(), QStringLiteral("name 2"));
}

void TestWindowHelpers::editorIsClippedAtListRightEdge()
{
    fillList(2);
    m_list->setColumnWidth(1, 100);
    m_list->setColumnWidth(2, 100);
    m_list->setColumnWidth(3, 300); // runs past the list's right edge
    auto* box = new QLineEdit(m_window);
    // The columns end at 150, 250, 350 and 650 px, so x = 360 in the viewport lies in column 4.
    const QPoint p(m_list->viewport()->geometry().left() + 360, cellCentreInList(0, 0).y());
    const LVCellHit hit = Coord2Cell(m_list, p.x() * 15.0, p.y() * 15.0, false);
    QCOMPARE(hit.Col, qint16(4));
    Coord2CellPos(m_list, box, hit, false, false);
    // The box's right edge, in list coordinates, lands exactly on the list's right edge, although
    // column 4 runs on to 650 px.
    QCOMPARE(box->x() - m_list->x() + box->width(), m_list->width());
    // Passing false places the box but leaves it hidden.
    QVERIFY(!box->isVisible());
}

void TestWindowHelpers::tallPanelIsLiftedIntoTheList()
{
    fillList(6);
    auto* panel = new QFrame(m_window);
    panel->setGeometry(0, 0, 50, 120);
    const QPoint p = cellCentreInList(5, 1);
    Coord2CellPos(m_list, panel, Coord2Cell(m_list, p.x() * 15.0, p.y() * 15.0, true), true, true);
    QCOMPARE(panel->height(), 120);
    QCOMPARE(panel->width(), 150);
    // A 120 px panel does not fit below row 6, so it keeps its height and is moved up until its
    // bottom meets the list's bottom.
    QCOMPARE(panel->y() + panel->height(), m_list->y() + m_list->height());
    QVERIFY(panel->isVisible());
}

void TestWindowHelpers::comboKeepsItsHeight()
{
    fillList(2);
    auto* combo = new QComboBox(m_window);
    combo->addItems({"Always", "Never"});
    combo->setGeometry(0, 0, 20, 31);
    const QPoint p = cellCentreInList(0, 1);
    Coord2CellPos(m_list, combo, Coord2Cell(m_list, p.x() * 15.0, p.y() * 15.0, true), false, false);
    // The combo keeps its own height of 31 and only takes the column width.
    QCOMPARE(combo->height(), 31);
    QCOMPARE(combo->width(), 150);
}

void TestWindowHelpers::rowAddressedByNumber()
{
    fillList(12);
    m_list->scrollToItem(m_list->topLevelItem(11)); // scrolled down: the editor follows the row
    auto* box = new QLineEdit(m_window);
    box->resize(40, m_list->visualItemRect(m_list->topLevelItem(0)).height()); // sits exactly on the row
    LVCellHit cell;
    cell.X = cell.Y = -1;
    cell.Row = 11;
    cell.Col = 2;
    // With X and Y at -1, the cell is chosen by number: Row 11 and Col 2 are row index 10 and
    // column index 1, and the editor follows that row after the list scrolled.
    Coord2CellPos(m_list, box, cell, true, false);
    const QRect rect = m_list->visualRect(m_list->model()->index(10, 1));
    QCOMPARE(box->y(), m_list->viewport()->mapTo(m_window, rect.topLeft()).y());
    QCOMPARE(box->text(), QStringLiteral("name 11"));
}

void TestWindowHelpers::headerHeight()
{
    // The header's pixel height is returned in twips, and a hidden header gives 0.
    QCOMPARE(GetListHeaderHeight(m_list), m_list->header()->height() * 15);
    m_list->setHeaderHidden(true);
    QCOMPARE(GetListHeaderHeight(m_list), 0);
}

void TestWindowHelpers::setListSelection()
{
    fillList(3);
    SetListSelection(m_list, 0, false); // nothing selected: nothing happens
    m_list->setCurrentItem(m_list->topLevelItem(1));
    QCOMPARE(m_list->selectedItems().size(), 1);
    // With a current item selected, the same call clears the selection.
    SetListSelection(m_list, 0, false);
    QVERIFY(m_list->selectedItems().isEmpty());
}

QTEST_MAIN(TestWindowHelpers)
#include "tst_windowhelpers.moc"
