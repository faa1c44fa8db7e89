#include "core/StatusMessages.h"

namespace {

StatusView& installedView()
{
    static StatusView view;
    return view;
}

} // namespace

void setStatusView(StatusView view)
{
    installedView() = std::move(view);
}

void PrintMsg(const QString& src, const QString& msg, bool merge)
{
    if (installedView().printMsg)
        installedView().printMsg(src, msg, merge);
}

void UpdateQueueInformation(qint16 qsize, bool editedUnit)
{
    if (installedView().updateQueueInformation)
        installedView().updateQueueInformation(qsize, editedUnit);
}
