// A test helper: saves a file as another user, as the program saves its files, and tells the
// error log (in $TESSARO_HOME) what the saves could not do.
//   tessaro-save-as <user> <file> <content>...
// Started as root, it becomes <user> (its group, no other groups) and saves each content in turn.
// Exit status: 0 all saved, 1 a save failed (why on standard error), 2 it could not become <user>.
#include "core/FileHelpers.h"
#include "core/SaveReports.h"

#include <QCoreApplication>

#include <cstdio>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const struct passwd* user = ::getpwnam(argv[1]);
    if (!user || ::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 || ::setuid(user->pw_uid) != 0)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const SaveOutcome outcome = saveFileAtomically(path, QByteArray(argv[i]));
        if (!logSaveOutcome(outcome)) {
            std::fprintf(stderr, "%s\n", qPrintable(outcome.failure));
            return 1;
        }
    }
    return 0;
}
