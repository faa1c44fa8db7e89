#pragma once
// The real program on a managed display (ManagedDisplay.h) with program and config folders of its
// own, the operator's hands on it (xdotool: real X input), and the desktop's opener replaced by a
// stand-in that notes what it is asked to open instead of opening it.
#include "ManagedDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace {

class ProgramOnDisplay {
public:
    explicit ProgramOnDisplay(ManagedDisplay& display) : m_display(display) {}

    ~ProgramOnDisplay()
    {
        if (m_tessaro.state() != QProcess::NotRunning) {
            m_tessaro.kill();
            m_tessaro.waitForFinished();
        }
    }
    ProgramOnDisplay(const ProgramOnDisplay&) = delete;
    ProgramOnDisplay& operator=(const ProgramOnDisplay&) = delete;

    // Empty when the program is up on `workspace`, its main window framed; otherwise what went wrong.
    // The variables of `extra` are set for the program as well. What it prints goes to the test's
    // output unless `channels` says otherwise.
    QString start(const QString& workspace, QProcessEnvironment extra = {},
                  QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            return QStringLiteral("xdotool is not installed (scripts/install-deps.sh installs it)");
        const QString opener = QDir(config()).filePath(QStringLiteral("bin/xdg-open"));
        QFile script(opener);
        if (!QDir().mkpath(QFileInfo(opener).path()) || !script.open(QIODevice::WriteOnly)
            || script.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(openedList()) + "'\n") < 0
            || !script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return QStringLiteral("the opener's stand-in cannot be written");
        script.close();
        extra.insert(QStringLiteral("PATH"), QFileInfo(opener).path() + QLatin1Char(':')
                                                 + m_display.environment().value(QStringLiteral("PATH")));
        m_display.startProgram(m_tessaro, home(), config(), {workspace}, extra, channels);
        if (!m_tessaro.waitForStarted(kReadyMs))
            return QStringLiteral("the program did not start");
        if (!waitFor([&] { return handlesSigterm(pid()); }))
            return QStringLiteral("the program never took SIGTERM in hand");
        const QString mainCaptionEnd = QStringLiteral(" [%1]").arg(QFileInfo(workspace).fileName());
        if (!waitFor([&] { return window(mainCaptionEnd).framed(); }))
            return QStringLiteral("the main window was never framed");
        m_main = window(mainCaptionEnd);
        return QString();
    }

    QString home() const { return m_home.path(); }
    QString config() const { return m_config.path(); }
    qint64 pid() const { return m_tessaro.processId(); }
    QProcess& process() { return m_tessaro; }
    const ManagedDisplay::Window& mainWindow() const { return m_main; }

    // The program's framed window whose caption ends with `caption` (is `caption`, when matched
    // exactly); none: an empty one.
    ManagedDisplay::Window window(const QString& caption, Qt::MatchFlag match = Qt::MatchEndsWith) const
    {
        for (const ManagedDisplay::Window& w : m_display.windows(pid())) {
            const bool named = match == Qt::MatchExactly ? w.caption == caption : w.caption.endsWith(caption);
            if (named && w.framed())
                return w;
        }
        return {};
    }

    // Runs xdotool with these arguments; "%MAIN" stands for the main window, "%LOGX" and "%LOGY" for
    // a point of the event log in it (which lies right above the status bar), taken from the
    // window's size now: on a busy machine it can be framed before it has its own size. True when it
    // succeeded.
    bool xdotool(QStringList arguments) const
    {
        arguments.replaceInStrings(QStringLiteral("%MAIN"), xId(m_main));
        if (arguments.contains(QStringLiteral("%LOGX")) || arguments.contains(QStringLiteral("%LOGY"))) {
            const QSize inner = m_display.innerSize(m_main.id);
            arguments.replaceInStrings(QStringLiteral("%LOGX"), QString::number(inner.width() / 2));
            arguments.replaceInStrings(QStringLiteral("%LOGY"), QString::number(inner.height() - 45));
        }
        return m_display.xdotool(arguments);
    }

    // Runs xdotool with `input` again and again until the program's window whose caption ends with
    // `caption` is framed (keys sent before the program takes them are lost); false when it never was.
    bool inputUntilFramed(const QStringList& input, const QString& caption) const
    {
        return waitFor([&] {
            xdotool(input);
            return QTest::qWaitFor([&] { return window(caption).framed(); }, 5000);
        });
    }

    // Makes the window the active one, which takes the keys.
    bool activate(const ManagedDisplay::Window& w) const
    {
        const QString id = xId(w);
        return waitFor([&] {
            xdotool({QStringLiteral("windowactivate"), id});
            return m_display.output(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed() == id;
        });
    }

    // The program's request servers (its corvane children).
    QList<qint64> requestServers() const
    {
        QList<qint64> servers;
        for (qint64 child : childrenOf(pid())) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(child))
                    .symLinkTarget()
                    .endsWith(QLatin1String("/corvane")))
                servers << child;
        }
        return servers;
    }

    // What the desktop's opener was asked to open, in order, as local paths.
    QStringList opened() const
    {
        QStringList paths;
        QFile list(openedList());
        if (!list.open(QIODevice::ReadOnly))
            return paths;
        for (const QByteArray& line : list.readAll().split('\n')) {
            const QString asked = QString::fromLocal8Bit(line);
            if (!asked.isEmpty())
                paths << (asked.startsWith(QLatin1String("file:")) ? QUrl(asked).toLocalFile() : asked);
        }
        return paths;
    }

private:
    static QString xId(const ManagedDisplay::Window& w) { return QString::number(w.id.toULongLong(nullptr, 16)); }
    QString openedList() const { return QDir(config()).filePath(QStringLiteral("opened")); }

    ManagedDisplay& m_display;
    QTemporaryDir m_home;
    QTemporaryDir m_config;
    QProcess m_tessaro;
    ManagedDisplay::Window m_main;
};

// File > Exit from the keyboard, as one xdotool command line.
inline QStringList fileExitKeys()
{
    return {QStringLiteral("key"), QStringLiteral("alt+f"), QStringLiteral("sleep"),
            QStringLiteral("0.3"), QStringLiteral("key"),   QStringLiteral("x")};
}

// A program folder whose shutdown has a line to log into an error log past its limit (128 KB): a
// workspace, studio.wsw, its Settings.ini, a day-old leftover of a cut-off save of it (which the
// shutdown removes, saying so) and the full log.
struct FullLogHome {
    QString workspace;
    QString settings;
    QString leftover;
    QString errorLog;
    QByteArray fullLog;

    // Writes the four files into `home`, the workspace holding `workspaceBytes`; false when one could
    // not be written.
    bool write(const QDir& home, const QByteArray& workspaceBytes)
    {
        workspace = home.filePath(QStringLiteral("studio.wsw"));
        settings = home.filePath(QStringLiteral("Settings.ini"));
        leftover = home.filePath(QStringLiteral("Settings.ini.tessaro-save-Ab3dEf"));
        errorLog = home.filePath(QStringLiteral("ErrorLog.txt"));
        fullLog = "Silence Vardeck Quorrel Error Log\r\n====================\r\n";
        for (int i = 0; fullLog.size() < 131072 + 100; ++i)
            fullLog += "1.3.35 010226 0800 Error 5 (Invalid procedure call or argument) in procedure Step"
                       + QByteArray::number(i) + " of Module modMain on line 10\r\n";
        const QByteArray settingsText = "[KELVOGUI]\r\nScanInterval=200\r\n";
        return writeBytes(workspace, workspaceBytes) && writeBytes(settings, settingsText)
               && writeBytes(leftover, settingsText.left(15), true) && writeBytes(errorLog, fullLog);
    }
};

} // namespace
