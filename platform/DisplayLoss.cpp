#include "platform/DisplayLoss.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

namespace {

// Read and written on the user-interface thread only.
std::function<void()> g_action;
bool g_installed = false;
// Set once, before onMessage is installed; read by every thread.
QtMessageHandler g_previous = nullptr;

bool onUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

xcb_connection_t* x11Connection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Runs the action, once, on the user-interface thread, when the display connection is broken.
void runIfDisplayLost()
{
    if (!onUiThread() || !g_action || !displayConnectionBroken())
        return;
    const std::function<void()> action = std::exchange(g_action, {});
    action();
}

// Every message passes on to the handler before this one. One said on the user-interface thread
// while the display connection is broken is Qt's report of it, right before it ends the process:
// the action runs then. A message the action itself causes never comes here: Qt calls no handler
// from inside a handler, and prints such a message straight to standard error.
void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_previous)
        g_previous(type, context, message);
    runIfDisplayLost();
}

} // namespace

bool displayConnectionBroken()
{
    xcb_connection_t* connection = x11Connection();
    return connection && xcb_connection_has_error(connection) != 0;
}

void setDisplayLossAction(std::function<void()> action)
{
    if (!onUiThread())
        return;
    g_action = std::move(action);
    if (g_action && !g_installed && x11Connection()) {
        g_installed = true;
        // The handler before this one is known before any thread can call this one.
        g_previous = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(&onMessage);
        // Where Qt's warnings are switched off, its exit() is the last moment left.
        std::atexit(&runIfDisplayLost);
    }
}
