/*
 * Turns SIGTERM, SIGINT and SIGHUP into Qt signals on the thread that runs the event loop. The
 * handler writes each signal number as one byte into a non-blocking pipe, and a QSocketNotifier on
 * the pipe's read end wakes readPipe there. install needs an existing QCoreApplication. It creates
 * the pipe once and makes the bridge a child of the application, so the bridge dies with the
 * application and its destructor puts the default actions back.
 */
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Created once by install and never closed: index 0 is the read end the notifier watches, index 1
// the end the handler writes to.
int g_pipe[2] = {-1, -1};
TerminationSignals* g_instance = nullptr;

// Only async-signal-safe work here: hand the number to the UI thread through the pipe.
void onSignal(int number)
{
    // write may change errno while the interrupted code is using it, so its value is put back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // The pipe is non-blocking, so when it is full the byte is lost instead of the handler
    // hanging.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals* TerminationSignals::instance()
{
    return g_instance;
}

TerminationSignals* TerminationSignals::install()
{
    if (g_instance)
        return g_instance;
    if (!QCoreApplication::instance())
        return nullptr;
    if (g_pipe[0] < 0) {
        if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return nullptr;
    }
    g_instance = new TerminationSignals(QCoreApplication::instance());

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART keeps system calls interrupted by these signals from failing with EINTR on the
    // interrupted thread.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
    return g_instance;
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
}

TerminationSignals::~TerminationSignals()
{
    // Back to the default actions: a signal after the application object is gone ends the process.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
    if (g_instance == this)
        g_instance = nullptr;
}

void TerminationSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            // The check is made for each byte, so a receiver connected or disconnected inside a
            // slot already counts for the next signal read.
            if (isSignalConnected(QMetaMethod::fromSignal(&TerminationSignals::closeRequested)))
                emit closeRequested(bytes[i]);
            else
                QCoreApplication::quit();
        }
    }
}
