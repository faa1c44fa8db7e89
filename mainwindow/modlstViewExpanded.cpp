/*
 * Works with twips positions in a QTreeWidget: it finds the cell under a point and places an
 * editor widget over that cell. Coord2Cell turns a mouse position into a 1-based column and row
 * record with the scroll positions, and can scroll a partly hidden column into view. Coord2CellPos
 * takes such a record, then moves and sizes the editor and can fill it with the cell's text. The
 * helpers read the scroll bars and the row height, and map between list, viewport and
 * editor-parent coordinates, because the editor lives on the window and not inside the list.
 */
#include "mainwindow/modlstViewExpanded.h"

#include "platform/Twips.h"
#include "platform/Rounding.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTreeWidget>
#include <cmath>

namespace {

// A point in the list's own coordinates (header included) as a point of its viewport.
QPoint toViewport(const QTreeWidget* lv, QPoint listPx)
{
    // The viewport's top-left inside the list takes in the frame and the header height.
    // Subtracting it turns a list point, header included, into a point that indexAt understands.
    return listPx - lv->viewport()->geometry().topLeft();
}

ListScrollInfo readBar(const QScrollBar* bar)
{
    ListScrollInfo info;
    if (!bar)
        return info;
    info.nMin = bar->minimum();
    // Adding the page step makes the range cover the whole content: a bar with maximum 300 and
    // page 100 gives nMax 400.
    info.nMax = bar->maximum() + bar->pageStep();
    info.nPage = bar->pageStep();
    info.nPos = bar->value();
    // Differs from value only while the slider is being dragged with tracking off.
    info.nTrackPos = bar->sliderPosition();
    return info;
}

int rowHeightPx(const QTreeWidget* lv)
{
    if (lv->topLevelItemCount() == 0)
        return 0;
    // Every row is taken to be as high as the first; an empty list gives 0, and offsets built from
    // it use 0 too.
    return lv->visualItemRect(lv->topLevelItem(0)).height();
}

// Position of a point of the list's viewport in the coordinates of the editor's parent.
QPoint viewportToParent(const QTreeWidget* lv, const QWidget* editor, QPoint p)
{
    const QPoint global = lv->viewport()->mapToGlobal(p);
    return editor->parentWidget() ? editor->parentWidget()->mapFromGlobal(global) : global;
}

QRect listRectInParent(const QTreeWidget* lv, const QWidget* editor)
{
    const QPoint global = lv->mapToGlobal(QPoint(0, 0));
    const QPoint topLeft = editor->parentWidget() ? editor->parentWidget()->mapFromGlobal(global) : global;
    return QRect(topLeft, lv->size());
}

} // namespace

ListScrollInfos GetListScrollInfo(QTreeWidget* lv)
{
    ListScrollInfos infos;
    if (!lv)
        return infos;
    infos.vertical = readBar(lv->verticalScrollBar());
    infos.horizontal = readBar(lv->horizontalScrollBar());
    return infos;
}

qint32 GetListHeaderHeight(QTreeWidget* lv)
{
    if (!lv || lv->isHeaderHidden() || !lv->header())
        return 0;
    // Header pixels times twips per pixel, rounded half to even.
    return qint32(roundHalfEven(lv->header()->height() * twipsPerPixelY()));
}

LVCellHit Coord2Cell(QTreeWidget* lv, double x, double y, bool bScroll)
{
    LVCellHit hit;
    if (!lv)
        return hit;
    const int px = twipsToPxX(x);
    const int py = twipsToPxY(y);

    // Row probe at the left edge of the client area.
    const QPoint probe = toViewport(lv, QPoint(0, py));
    // A point on the header (negative viewport y) or below the last row finds no row here, so the
    // hit stays all zero.
    if (!lv->indexAt(QPoint(0, probe.y())).isValid())
        return hit;

    ListScrollInfos scroll = GetListScrollInfo(lv);
    const QModelIndex index = lv->indexAt(toViewport(lv, QPoint(px, py)));
    // Model rows and columns count from 0; the record counts from 1 and keeps 0 for none.
    hit.Row = qint16(index.isValid() ? index.row() + 1 : 0);
    hit.Col = qint16(index.isValid() ? index.column() + 1 : 0);
    hit.X = int(roundHalfEven(x));
    hit.Y = int(roundHalfEven(y));
    hit.HScrollPos = scroll.horizontal.nPos;
    hit.VScrollPos = scroll.vertical.nPos;
    if (hit.Col < 1)
        return hit;

    // Bring a column whose left part is scrolled out of view to the left edge of the view.
    const int columnLeft = lv->header()->sectionPosition(hit.Col - 1);
    // sectionPosition is measured in content pixels, whatever the scroll. Example: a column
    // starting at 200 with the scroll at 250 moves the bar by -50, to 200, which puts the column's
    // left edge at the view's edge.
    if (bScroll && columnLeft < hit.HScrollPos) {
        lv->horizontalScrollBar()->setValue(lv->horizontalScrollBar()->value() + (columnLeft - hit.HScrollPos));
        scroll = GetListScrollInfo(lv);
        hit.HScrollPos = scroll.horizontal.nPos;
        hit.VScrollPos = scroll.vertical.nPos;
    }
    return hit;
}

void Coord2CellPos(QTreeWidget* lv, QWidget* editor, const LVCellHit& cell, bool bShow, bool bKeepHeight)
{
    if (!lv || !editor)
        return;
    QTreeWidgetItem* row = nullptr;
    // For -1/-1, topLevelItem returns null when the row number is out of range, and the check
    // below stops there.
    if (cell.X == -1 && cell.Y == -1) {
        row = lv->topLevelItem(cell.Row - 1);
    } else {
        const QPoint probe = toViewport(lv, QPoint(twipsToPxX(cell.X), twipsToPxY(cell.Y)));
        row = lv->itemAt(QPoint(0, probe.y()));
    }
    // The first column is never covered.
    if (!row || cell.Col < 2 || cell.Row < 1 || cell.Col > lv->columnCount())
        return;

    const int column = cell.Col - 1;
    const int rowH = rowHeightPx(lv);
    const int headerH = lv->isHeaderHidden() ? 0 : lv->header()->height();
    const int d = headerH - rowH;
    const QRect cellRect = lv->visualItemRect(row);
    const int cellLeft = lv->header()->sectionViewportPosition(column);
    const QPoint rowTopLeft = viewportToParent(lv, editor, QPoint(cellLeft, cellRect.top()));
    const QRect list = listRectInParent(lv, editor);

    // Over the row, or (keeping its own height) below it.
    const int offset = bKeepHeight ? rowH + 2 * d : (editor->height() - rowH) / 2;
    editor->move(rowTopLeft.x(), rowTopLeft.y() + offset);

    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    auto* combo = qobject_cast<QComboBox*>(editor);
    editor->resize(lv->header()->sectionSize(column), editor->height());
    // A combo box keeps its own height and is not pulled back inside the list's bottom edge.
    if (!combo) {
        if (bKeepHeight) {
            // QRect::bottom is one pixel above the edge, so bottom() + 1 is the list's lower edge;
            // an editor that would reach past it is lifted to end there.
            if (editor->y() + editor->height() > list.bottom() + 1)
                editor->move(editor->x(), list.bottom() + 1 - editor->height());
        } else {
            editor->resize(editor->width(), rowH);
        }
    }
    // Keep the editor inside the list's right edge.
    if (editor->x() - list.left() + editor->width() > list.width())
        editor->resize(std::abs(list.width() - (editor->x() - list.left())), editor->height());

    if (!bShow)
        return;
    editor->setVisible(true);
    if (!lineEdit && !combo)
        return; // a panel fills itself
    const QString text = row->text(column);
    if (lineEdit)
        lineEdit->setText(text);
    else
        combo->setCurrentText(text);
    // setVisible does not show the editor while a parent is hidden, so focus and selection happen
    // only when it is really visible.
    if (editor->isVisible()) {
        editor->setFocus();
        if (lineEdit)
            lineEdit->selectAll();
        else if (combo->lineEdit())
            combo->lineEdit()->selectAll();
    }
}

void SetListSelection(QTreeWidget* lv, qint16 state, bool bEnsureVisible)
{
    if (!lv)
        return;
    const QList<QTreeWidgetItem*> selected = lv->selectedItems();
    if (selected.isEmpty())
        return; // nothing selected: nothing to change
    // Picked before the selection changes: the current item if it is selected, otherwise the first
    // selected item.
    QTreeWidgetItem* remembered = lv->currentItem() && lv->currentItem()->isSelected() ? lv->currentItem()
                                                                                       : selected.first();
    // Only bit 2 of state counts: 2 and 3 select every row, 0 and 1 clear the selection.
    if (state & 2)
        lv->selectAll();
    else
        lv->clearSelection();
    if (bEnsureVisible)
        lv->scrollToItem(remembered);
}
