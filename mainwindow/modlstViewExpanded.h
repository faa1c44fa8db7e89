#pragma once
// In-place editing helpers for report-style lists: turn a mouse position into a cell, lay an
// editor (text box, combo box or panel) over or below a cell, clear the selection.
// Positions are in twips like the windows that hold the lists; scroll positions in pixels.

#include <QtGlobal>

class QTreeWidget;
class QWidget;

struct LVCellHit {
    qint16 Col = 0; // 1 = the first column (the row's own text); 0 = none
    qint16 Row = 0; // 1 = the first row; 0 = none
    qint32 X = 0;   // probed position in twips, rounded; -1/-1 addresses the row by number
    qint32 Y = 0;
    qint32 HScrollPos = 0; // scroll positions in pixels when the record was made
    qint32 VScrollPos = 0;
};

struct ListScrollInfo {
    int nMin = 0;
    int nMax = 0;
    int nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};
struct ListScrollInfos {
    ListScrollInfo horizontal;
    ListScrollInfo vertical;
};

// x, y: twips in the list's own client area (as its mouse events deliver them, the column
// header included). With bScroll, a column whose left edge lies left of the view is scrolled in.
LVCellHit Coord2Cell(QTreeWidget* lv, double x, double y, bool bScroll);
// Lays the editor (a widget on the same window as the list) over the cell (bKeepHeight false)
// or below it keeping its own height (bKeepHeight true); with bShow makes it visible and gives a
// text box the cell's text, selected.
void Coord2CellPos(QTreeWidget* lv, QWidget* editor, const LVCellHit& cell, bool bShow, bool bKeepHeight);
// Height of the column header in twips; 0 when the list shows none.
qint32 GetListHeaderHeight(QTreeWidget* lv);
ListScrollInfos GetListScrollInfo(QTreeWidget* lv);
// state 0 clears the selection of every row, 2 selects every row. Without a selected row it
// changes nothing.
void SetListSelection(QTreeWidget* lv, qint16 state, bool bEnsureVisible);
