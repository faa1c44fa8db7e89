#pragma once
// Shared set-up of the fuzz targets: a private program folder and config folder for the whole run,
// the Qt application object the code under test needs, and a stop that libFuzzer reports as a
// finding when a checked property does not hold.

#include "tests/support/TestSeams.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace fuzz {

// Folders that live until the process ends (libFuzzer never returns from its loop normally).
inline const QTemporaryDir& folders()
{
    static const QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tessaro-fuzz-XXXXXX"));
    return dir;
}

inline void enterFolders()
{
    QDir().mkpath(folders().path() + QStringLiteral("/home"));
    QDir().mkpath(folders().path() + QStringLiteral("/config"));
    qputenv("TESSARO_HOME", (folders().path() + QStringLiteral("/home")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (folders().path() + QStringLiteral("/config")).toLocal8Bit());
}

// One application object of the given kind for the whole run.
template <typename App>
App& application()
{
    static int argc = 1;
    static char name[] = "tessaro-fuzz";
    static char* argv[] = {name, nullptr};
    static App* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Message boxes and file dialogs take their default answers instead of waiting for a click.
        qputenv("TESSARO_TEST_JOURNAL", "1");
        installTestSeams();
        return new App(argc, argv);
    }();
    return *app;
}

// A property that must hold for every input: a failure stops the run with the input saved.
#define FUZZ_CHECK(condition, what)                                                                                    \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "fuzz check failed: %s (%s)\n", what, #condition);                                    \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// Takes one length-prefixed piece off the front of the input (the length in its first byte, or its
// first two bytes little-endian), so one input can carry several texts.
inline QByteArray takePiece(QByteArray& input, int lengthBytes = 1)
{
    if (input.size() < lengthBytes)
        return std::exchange(input, QByteArray());
    int n = 0;
    for (int i = 0; i < lengthBytes; ++i)
        n |= quint8(input.at(i)) << (8 * i);
    n = std::min<int>(n, int(input.size()) - lengthBytes);
    const QByteArray piece = input.mid(lengthBytes, n);
    input.remove(0, n + lengthBytes);
    return piece;
}

} // namespace fuzz
