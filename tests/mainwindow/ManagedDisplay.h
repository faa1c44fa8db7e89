#pragma once
// An X server of the test's own (Xvfb) managed by openbox, where the real program's windows get
// frames, unlike offscreen, and what the window manager shows of them.
#include "tests/support/MisbehavingUnit.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Whether the process still runs (a zombie has ended).
inline bool processAlive(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    return !status.readAll().contains("State:\tZ");
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the file whole; `dayOld`: dated a day back, as a file left from an earlier run.
inline bool writeBytes(const QString& path, const QByteArray& bytes, bool dayOld = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    return !dayOld || f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
}

// Waits, with the event loop running, until ready() holds or the readiness deadline has passed.
template <typename Ready>
bool waitFor(Ready ready)
{
    const QDeadlineTimer deadline(kReadyMs);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Xvfb on the first free display, with openbox managing it, for as long as the object lives.
class ManagedDisplay {
public:
    ~ManagedDisplay()
    {
        for (QProcess* p : {&m_wm, &m_server}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000))
                    p->kill();
                p->waitForFinished();
            }
        }
    }

    // Empty when the display is up and managed; otherwise what went wrong.
    QString start()
    {
        for (const char* program : {"Xvfb", "openbox", "xprop", "xwininfo"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)").arg(program);
        }
        // The server writes the display number it took once it accepts clients.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        QByteArray number;
        if (!waitFor([&] {
                number += m_server.readAllStandardOutput();
                return number.contains('\n') || m_server.state() == QProcess::NotRunning;
            })
            || !number.contains('\n'))
            return QStringLiteral("Xvfb did not start: %1")
                .arg(QString::fromLocal8Bit(m_server.readAllStandardError()));
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        // A client's first word with the server.
        if (!waitFor([&] {
                return xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QLatin1String("_NET_SUPPORTING_WM_CHECK"));
            }))
            return QStringLiteral("Xvfb on %1 never answered a client").arg(m_display);

        // openbox's own settings and cache stay in the test's folder.
        QProcessEnvironment wmEnv = environment();
        for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            wmEnv.insert(QString::fromLatin1(folder), m_wmHome.path());
        m_wm.setProcessEnvironment(wmEnv);
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm.setStandardOutputFile(QProcess::nullDevice());
        // On a busy machine with many displays starting and ending, openbox now and then cannot open
        // a display that answers every other client ("Failed to open the display") and ends at once:
        // it is started again.
        QString ended;
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            // openbox announces itself on the root window once it manages the screen.
            if (waitFor([&] {
                    return xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                               .contains(QLatin1String("window id"))
                           || m_wm.state() == QProcess::NotRunning;
                })
                && m_wm.state() != QProcess::NotRunning)
                return QString();
            if (m_wm.state() != QProcess::NotRunning)
                return QStringLiteral("openbox did not manage %1 within a minute").arg(m_display);
            m_wm.waitForFinished();
            ended += QStringLiteral(" %1").arg(m_wm.exitCode());
        }
        return QStringLiteral("openbox did not start on %1 (ended with status%2)").arg(m_display, ended);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    // Starts the real program on the display with its own program and config folders, and the
    // variables of `extra` (PATH with a stand-in's folder, say) set as well. What it prints goes to
    // the test's output unless `channels` says otherwise.
    void startProgram(QProcess& tessaro, const QString& home, const QString& config, const QStringList& arguments,
                      const QProcessEnvironment& extra = {},
                      QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels) const
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("TESSARO_HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(extra);
        tessaro.setProcessEnvironment(env);
        tessaro.setProcessChannelMode(channels);
        tessaro.start(qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro"), arguments);
    }

    // What a program run on the display prints.
    QString output(const QString& program, const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, arguments);
        p.waitForFinished(kReadyMs);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }

    QString xprop(const QStringList& arguments) const { return output(QStringLiteral("xprop"), arguments); }

    // Kills the X server under its clients, as a crash or a display manager ending it would: every
    // connection to it breaks at once, and no client is told anything first.
    void killServer()
    {
        m_server.kill();
        m_server.waitForFinished(kReadyMs);
    }

    // The top-level windows of the process that the window manager manages and has framed.
    int framedWindows(qint64 pid) const
    {
        const QString list = xprop({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
        static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
        int count = 0;
        for (const QRegularExpressionMatch& m : id.globalMatch(list)) {
            const QString props = xprop({QStringLiteral("-id"), m.captured(), QStringLiteral("_NET_WM_PID"),
                                         QStringLiteral("_NET_FRAME_EXTENTS")});
            if (props.contains(QStringLiteral("_NET_WM_PID(CARDINAL) = %1\n").arg(pid))
                && props.contains(QLatin1String("_NET_FRAME_EXTENTS(CARDINAL) =")))
                ++count;
        }
        return count;
    }

    // What the window manager shows of one top-level window of the process.
    struct Window {
        QString id; // the X window
        QString caption;
        QSize inner;   // the client area
        QSize frame;   // left + right and top + bottom of the frame; empty until framed
        QSize minimum; // the smallest client size the program asks for; empty when none
        QPoint at;     // the outer top-left corner on the screen, frame included once framed
        bool framed() const { return frame.isValid() && !frame.isNull(); }
        QSize outer() const { return inner + frame; }
        QRect outerRect() const { return {at, outer()}; }
        QSize outerMinimum() const { return minimum.isEmpty() ? QSize() : minimum + frame; }
    };

    // The client area of a window now (it may have changed since the window was first framed);
    // empty when the window is gone.
    QSize innerSize(const QString& id) const
    {
        static const QRegularExpression width(QStringLiteral("\\n\\s*Width: (\\d+)"));
        static const QRegularExpression height(QStringLiteral("\\n\\s*Height: (\\d+)"));
        const QString info = xwininfo({QStringLiteral("-id"), id});
        return QSize(width.match(info).captured(1).toInt(), height.match(info).captured(1).toInt());
    }

    QList<Window> windows(qint64 pid) const
    {
        const QString list = xprop({QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
        static const QRegularExpression id(QStringLiteral("0x[0-9a-fA-F]+"));
        static const QRegularExpression caption(QStringLiteral("_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\"\n"));
        static const QRegularExpression extents(
            QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)"));
        static const QRegularExpression minimum(QStringLiteral("program specified minimum size: (\\d+) by (\\d+)"));
        static const QRegularExpression width(QStringLiteral("\\n\\s*Width: (\\d+)"));
        static const QRegularExpression height(QStringLiteral("\\n\\s*Height: (\\d+)"));
        static const QRegularExpression absolute(
            QStringLiteral("Absolute upper-left X:\\s*(-?\\d+)\\s*Absolute upper-left Y:\\s*(-?\\d+)"));
        QList<Window> found;
        for (const QRegularExpressionMatch& m : id.globalMatch(list)) {
            const QString props = xprop({QStringLiteral("-id"), m.captured(), QStringLiteral("_NET_WM_PID"),
                                         QStringLiteral("_NET_WM_NAME"), QStringLiteral("_NET_FRAME_EXTENTS"),
                                         QStringLiteral("WM_NORMAL_HINTS")});
            if (!props.contains(QStringLiteral("_NET_WM_PID(CARDINAL) = %1\n").arg(pid)))
                continue;
            Window w;
            w.id = m.captured();
            w.caption = caption.match(props).captured(1);
            QPoint frameTopLeft;
            if (const QRegularExpressionMatch e = extents.match(props); e.hasMatch()) {
                w.frame = QSize(e.captured(1).toInt() + e.captured(2).toInt(),
                                e.captured(3).toInt() + e.captured(4).toInt());
                frameTopLeft = QPoint(e.captured(1).toInt(), e.captured(3).toInt());
            }
            if (const QRegularExpressionMatch n = minimum.match(props); n.hasMatch())
                w.minimum = QSize(n.captured(1).toInt(), n.captured(2).toInt());
            const QString info = xwininfo({QStringLiteral("-id"), m.captured()});
            w.inner = QSize(width.match(info).captured(1).toInt(), height.match(info).captured(1).toInt());
            const QRegularExpressionMatch a = absolute.match(info);
            w.at = QPoint(a.captured(1).toInt(), a.captured(2).toInt()) - frameTopLeft;
            found.append(w);
        }
        return found;
    }

    // Runs xdotool on the display (real input through the X server, as from a keyboard); true when
    // it succeeded.
    bool xdotool(const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("xdotool"), arguments);
        return p.waitForFinished(kReadyMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private:
    QString xwininfo(const QStringList& arguments) const { return output(QStringLiteral("xwininfo"), arguments); }

    QProcess m_server;
    QProcess m_wm;
    QTemporaryDir m_wmHome;
    QString m_display;
};

} // namespace
