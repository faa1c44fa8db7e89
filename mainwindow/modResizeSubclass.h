#pragma once
// Smallest and largest sizes for resizable windows. A window is "hooked" with its limits in
// twips and "unhooked" when it closes, which gives it back the limits it had before.

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <vector>

struct SubclassEntry {
    QPointer<QWidget> hWnd; // the hooked window; kept after unhooking until the entry is reused
    bool live = false;      // false: the entry is free
    int MinW = 0;           // limits of the outer window size, pixels
    int MinH = 0;
    int MaxW = 0;
    int MaxH = 0;
    QSize oldMin; // the window's own limits before hooking, restored by unhooking
    QSize oldMax;
};

// Entries grow one at a time and are reused once freed.
extern std::vector<SubclassEntry> g_HookList;

// bEnable true: limit the window's outer size to MinW x MinH .. MaxW x MaxH twips (0 = 2000 x
// 1000 for the smallest size, the screen for the largest). The smallest size is at least 150 x
// 100 pixels and the largest at most the screen. bEnable false: remove the limits again.
void SubclassFormSize(QWidget* frm, bool bEnable, int MinW = 0, int MinH = 0, int MaxW = 0, int MaxH = 0);
bool IsHookListDimensioned();
// Frees the entries of windows that no longer exist (a program state reset runs it; the start
// routine adds it with addProgramStateReset).
void freeDeadHookEntries();
// The entry of a live hook of this window, or nullptr.
const SubclassEntry* hookEntry(const QWidget* frm);
