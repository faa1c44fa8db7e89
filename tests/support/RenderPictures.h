#pragma once
// Pictures of windows for a person to look at. They are written only when scripts/render-windows.sh
// names a folder in TESSARO_RENDER_DIR; the suite never depends on them.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QTest>
#include <QWidget>

namespace render {

inline QString folder()
{
    return qEnvironmentVariable("TESSARO_RENDER_DIR");
}

inline bool wanted()
{
    return !folder().isEmpty();
}

// Saves what `widget` shows as <folder>/<name>.png when pictures are wanted.
inline void picture(QWidget* widget, const QString& name)
{
    if (!wanted())
        return;
    const QString path = folder() + QLatin1Char('/') + name + QStringLiteral(".png");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY2(widget->grab().save(path), qPrintable(path));
}

} // namespace render

// Test functions that only make pictures run under the render script, not in the suite.
#define RENDER_ONLY()                                                                                                  \
    do {                                                                                                               \
        if (!render::wanted())                                                                                         \
            QSKIP("pictures for a person to look at: scripts/render-windows.sh");                                      \
    } while (0)
