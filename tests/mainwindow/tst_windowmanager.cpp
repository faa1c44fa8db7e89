// The real program under a real window manager: an X server of the test's own (Xvfb) managed by
// openbox, where windows get frames, unlike offscreen. The main window and an open unit monitor
// window come back at the place and size they were saved with, start after start.
#include "tests/core/WorkspaceRecords.h"
#include "tests/support/MisbehavingUnit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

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
        for (const char* program : {"Xvfb", "openbox", "xprop"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/install-deps.sh installs it)").arg(program);
        }
        // The server writes the display number it took once it accepts clients.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        QByteArray number;
        if (!waitFor([&] {
                number += m_server.readAllStandardOutput();
                return number.contains('\n') || m_server.state() == QProcess::NotRunning;
            })
            || !number.contains('\n'))
            return QStringLiteral("Xvfb did not start: %1").arg(QString::fromLocal8Bit(m_server.readAllStandardError()));
        m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

        // openbox's own settings and cache stay in the test's folder.
        QProcessEnvironment wmEnv = environment();
        for (const char* folder : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            wmEnv.insert(QString::fromLatin1(folder), m_wmHome.path());
        m_wm.setProcessEnvironment(wmEnv);
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm.setStandardOutputFile(QProcess::nullDevice());
        m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // openbox announces itself on the root window once it manages the screen.
        if (!waitFor([&] {
                return xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                           .contains(QLatin1String("window id"))
                       || m_wm.state() == QProcess::NotRunning;
            })
            || m_wm.state() == QProcess::NotRunning)
            return QStringLiteral("openbox did not start on %1").arg(m_display);
        return QString();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    QString xprop(const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("xprop"), arguments);
        p.waitForFinished(kReadyMs);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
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

private:
    QProcess m_server;
    QProcess m_wm;
    QTemporaryDir m_wmHome;
    QString m_display;
};

// The records of a workspace file by tag ("[MainRect]" ...), each the value after its tag.
QHash<QByteArray, QByteArray> workspaceRecords(const QString& path)
{
    QFile f(path);
    QHash<QByteArray, QByteArray> records;
    if (!f.open(QIODevice::ReadOnly))
        return records;
    const QByteArray bytes = f.readAll();
    for (qsizetype at = 0; at + 2 <= bytes.size();) {
        const qsizetype length = (quint8(bytes[at]) | quint8(bytes[at + 1]) << 8) + 1;
        const QByteArray text = bytes.mid(at + 2, length);
        const qsizetype end = text.indexOf(']');
        if (text.startsWith('[') && end > 0 && !records.contains(text.left(end + 1)))
            records.insert(text.left(end + 1), text.mid(end + 1));
        at += 2 + length;
    }
    return records;
}

QByteArray rect(int left, int top, int width, int height)
{
    return QByteArray::number(left) + '\x03' + QByteArray::number(top) + '\x03' + QByteArray::number(width) + '\x03'
           + QByteArray::number(height);
}

} // namespace

class TestWindowManager : public QObject {
    Q_OBJECT
private slots:
    void windowsKeepPlaceAndSizeAcrossStarts();
};

// Four starts and ends (by SIGTERM, as at a logout) of a workspace whose unit has its monitor
// window open: each end saves both rectangles exactly as they were loaded.
void TestWindowManager::windowsKeepPlaceAndSizeAcrossStarts()
{
    ManagedDisplay display;
    const QString problem = display.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QTemporaryDir home;
    QTemporaryDir config;
    // Whole pixels at 96 DPI (15 twips a pixel), inside the 1280 x 1024 screen.
    const QByteArray mainRect = rect(1500, 1200, 12960, 5505);
    const QByteArray unitRect = rect(7500, 9750, 10290, 2940);
    const QString workspace = home.filePath(QStringLiteral("studio.wsw"));
    {
        QFile f(workspace);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(frameRecord("[MainRect]" + mainRect) + frameRecord("[NEWHOST]127.0.0.9:8009")
                + frameRecord("[HOST.DETAILEDON]1") + frameRecord("[HOST.DETAILEDRECT]" + unitRect));
    }

    for (int start = 1; start <= 4; ++start) {
        QProcess tessaro;
        QProcessEnvironment env = display.environment();
        env.insert(QStringLiteral("TESSARO_HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        tessaro.setProcessEnvironment(env);
        tessaro.setProcessChannelMode(QProcess::ForwardedChannels);
        tessaro.start(qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro"), {workspace});
        QVERIFY(tessaro.waitForStarted(kReadyMs));
        // Up, and both windows framed by the window manager.
        QVERIFY(waitFor([&] { return handlesSigterm(tessaro.processId()); }));
        QVERIFY2(waitFor([&] { return display.framedWindows(tessaro.processId()) >= 2; }),
                 "the main and the monitor window were never framed");
        ::kill(pid_t(tessaro.processId()), SIGTERM);
        QVERIFY(tessaro.waitForFinished(kReadyMs));
        QCOMPARE(tessaro.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tessaro.exitCode(), 0);

        const QHash<QByteArray, QByteArray> saved = workspaceRecords(workspace);
        const auto said = [start](QByteArray value) {
            return QByteArray("after start " + QByteArray::number(start) + ": " + value.replace('\x03', ' '));
        };
        QVERIFY2(saved.value("[MainRect]") == mainRect, said(saved.value("[MainRect]")).constData());
        QCOMPARE(saved.value("[HOST.DETAILEDON]"), QByteArray("1"));
        QVERIFY2(saved.value("[HOST.DETAILEDRECT]") == unitRect, said(saved.value("[HOST.DETAILEDRECT]")).constData());
    }
}

QTEST_MAIN(TestWindowManager)
#include "tst_windowmanager.moc"
