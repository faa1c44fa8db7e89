/*
 * Routes status-line, event-log and queue-size output to whichever StatusView is installed, and
 * submit-all progress captions to the settings window link. Each call checks that the installed
 * function or link exists before using it, so before setStatusView or without the settings window
 * these calls show nothing.
 */
#include "core/StatusMessages.h"

#include "core/ErrorLog.h"
#include "core/ErrorTrap.h"
#include "core/WindowLinks.h"
#include "core/modMain.h"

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
    if (installedView().showQueueSize)
        installedView().showQueueSize(qsize);
    // The captions count the edited unit's requests only, and only while a job runs.
    if (!editedUnit || (!g_SubmitAllLabelsBusy && !g_SubmitAllSettingsBusy && !g_SubmitAllSequencesBusy))
        return;
    // A null link means the settings window is not loaded, and the captions are left alone.
    SettingsWindowLink* settings = settingsWindowLink();
    if (!settings)
        return;
    StepTrap trap(QStringLiteral("UpdateQueueInformation"), QStringLiteral("Module"), QStringLiteral("modMain"));
    const auto caption = [qsize](const QString& normal) {
        // Example: qsize 1 keeps "Submit all labels", while qsize 3 shows "Processing #3".
        return qsize < 2 ? normal : QStringLiteral("Processing #") + QString::number(qsize);
    };
    if (g_SubmitAllLabelsBusy)
        trap.step(60, [&] { settings->showSubmitAllCaption(0, caption(QStringLiteral("Submit all labels"))); });
    if (g_SubmitAllSettingsBusy)
        trap.step(90, [&] { settings->showSubmitAllCaption(1, caption(QStringLiteral("Submit all settings"))); });
    if (g_SubmitAllSequencesBusy)
        trap.step(120, [&] { settings->showSubmitAllCaption(2, caption(QStringLiteral("Submit all sequences"))); });
}

void reportFailure(const QString& message)
{
    // The event log gets the message before the error log.
    PrintMsg(QStringLiteral("ERROR"), message);
    LogError(message);
}
