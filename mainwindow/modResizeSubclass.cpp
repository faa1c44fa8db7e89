#include "mainwindow/modResizeSubclass.h"

#include "platform/Twips.h"
#include "platform/widgets/OuterSize.h"

#include <algorithm>

std::vector<SubclassEntry> g_HookList;

namespace {

// The window system limited the outer size; the frame is taken off once it is known.
void applyLimits(QWidget* frm, const SubclassEntry& e)
{
    const QSize screen = screenSizePx();
    const int minW = std::max(e.MinW, 150);
    const int minH = std::max(e.MinH, 100);
    const int maxW = std::min(e.MaxW, screen.width());
    const int maxH = std::min(e.MaxH, screen.height());
    setOuterSizeLimits(frm, QSize(minW, minH), QSize(maxW, maxH));
}

} // namespace

void freeDeadHookEntries()
{
    for (SubclassEntry& e : g_HookList) {
        if (!e.hWnd)
            e = SubclassEntry{};
    }
}

bool IsHookListDimensioned()
{
    return !g_HookList.empty();
}

const SubclassEntry* hookEntry(const QWidget* frm)
{
    for (const SubclassEntry& e : g_HookList)
        if (e.hWnd == frm && e.live)
            return &e;
    return nullptr;
}

void SubclassFormSize(QWidget* frm, bool bEnable, int MinW, int MinH, int MaxW, int MaxH)
{
    if (!frm)
        return;
    if (!bEnable) {
        // The first entry of this window; a window hooked again always reuses an entry at or
        // before its old one, so this is the live one when there is one.
        auto it = std::find_if(g_HookList.begin(), g_HookList.end(),
                               [frm](const SubclassEntry& e) { return e.hWnd == frm; });
        if (it == g_HookList.end() || !it->live)
            return;
        it->live = false;
        clearOuterSizeLimits(frm);
        frm->setMinimumSize(it->oldMin);
        frm->setMaximumSize(it->oldMax);
        return;
    }

    auto it = std::find_if(g_HookList.begin(), g_HookList.end(), [](const SubclassEntry& e) { return !e.live; });
    if (it == g_HookList.end()) {
        g_HookList.emplace_back();
        it = std::prev(g_HookList.end());
    }
    const QSize screen = screenSizePx();
    SubclassEntry& e = *it;
    e.hWnd = frm;
    e.MinW = twipsToPxX(MinW ? MinW : 2000);
    e.MinH = twipsToPxY(MinH ? MinH : 1000);
    e.MaxW = MaxW ? twipsToPxX(MaxW) : screen.width();
    e.MaxH = MaxH ? twipsToPxY(MaxH) : screen.height();
    e.oldMin = frm->minimumSize();
    e.oldMax = frm->maximumSize();
    e.live = true;
    applyLimits(frm, e);
}
