// Corvane: the request server. Tessaro starts it as a child and talks to it over standard input
// and output; it ends when its input closes.
#include "requestserver/server/Server.h"

#include <QCoreApplication>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void endQuietly(int)
{
    _exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    // Go when the parent goes, even if it could not close our input (killed outright).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1)
        return 0;
    std::signal(SIGPIPE, SIG_IGN);
    // Asked to end (the parent shutting down): nothing is left to save, so end at once and cleanly.
    std::signal(SIGTERM, endQuietly);

    // The plain POSIX event loop wakes faster than the GLib one; Corvane needs nothing of GLib.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    corvane::server::Server server(STDIN_FILENO, STDOUT_FILENO);
    QObject::connect(&server, &corvane::server::Server::inputClosed, &app, &QCoreApplication::quit);
    server.start();
    return app.exec();
}
