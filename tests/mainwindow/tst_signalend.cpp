// The real program under a window manager, ended by a real signal (SIGTERM: a logout or `kill`;
// SIGHUP: the terminal gone; SIGINT: Ctrl+C) while one of its windows holds a number it refuses:
// File > Options with a Scan Interval that is no whole number, the settings window's Logging page
// with such a "Log every", the e-mail list with such an SMTP port, each with the text typed and
// refused once, or with the refusal's box still open. Whatever the window holds, the program ends
// as it does with nothing typed: with status 0 within its usual few seconds, no refusal box shown
// after the signal, the stored values as they were, and the exit's save made.
#include "ProgramOnDisplay.h"

#include "tests/core/WorkspaceRecords.h"
#include "tests/support/FakeUnit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

// The caption of the boxes that refuse a number: the program's title and version.
const QString kBoxCaption = QStringLiteral("Silence Vardeck Quorrel v");

// Where the program's windows are: each is laid out at fixed points, in pixels from the top left
// of its client area.
constexpr QPoint kOptionsInterval(272, 69);
constexpr QPoint kOptionsClose(270, 224);
constexpr QPoint kSettingsLoggingTab(414, 42);
constexpr QPoint kSettingsLogEvery(205, 130);
constexpr QPoint kSettingsClose(465, 582);
constexpr QPoint kListEmailOptions(44, 349);
constexpr QPoint kListPort(427, 33);
constexpr QPoint kListClose(501, 349);

enum class Holder { Options, Logging, EmailList };
enum class Left { Refused, BoxAfterClose, BoxAfterEscape };

// What the windows hold as stored before anything is typed.
constexpr int kStoredInterval = 1500;
constexpr int kStoredLogEvery = 7;
constexpr int kStoredPort = 2525;

QByteArray rect(int left, int top, int width, int height)
{
    return QByteArray::number(left) + '\x03' + QByteArray::number(top) + '\x03' + QByteArray::number(width) + '\x03'
           + QByteArray::number(height);
}

// One unit, logged in, logging every 7 minutes; a mail server on port 2525.
QByteArray stationWorkspace(const QByteArray& key)
{
    return frameRecord("[MainRect]" + rect(1500, 1200, 12960, 5505)) + frameRecord("[NEWHOST]" + key)
           + frameRecord("[HOST.ACCPW]c2VjcmV0") + frameRecord("[HOST.CONNECTED]1")
           + frameRecord("[HOST.LOGINT]" + QByteArray::number(kStoredLogEvery))
           + frameRecord("[SMTP.SMTPPort]" + QByteArray::number(kStoredPort));
}

QStringList clickAt(const ManagedDisplay::Window& w, QPoint at)
{
    return {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(w.id.toULongLong(nullptr, 16)),
            QString::number(at.x()),     QString::number(at.y()),    QStringLiteral("click"),
            QStringLiteral("1")};
}

// The main window's menus from the keyboard: the first menu, then `right` menus on, `down` items
// down, and Return.
QStringList menuKeys(int right, int down)
{
    QStringList keys{QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
                     QStringLiteral("150"), QStringLiteral("alt+f")};
    for (int i = 0; i < right; ++i)
        keys << QStringLiteral("Right");
    for (int i = 0; i < down; ++i)
        keys << QStringLiteral("Down");
    return keys << QStringLiteral("Return");
}

class SignalEnd {
public:
    explicit SignalEnd(ManagedDisplay& display) : m_display(display), m_session(display) {}

    // Empty when the program is up, polling the unit, with `holder` open and holding text it
    // refuses, left as `left` says; otherwise what went wrong.
    QString prepare(Holder holder, Left left)
    {
        if (!m_unit.start(QStringLiteral("127.0.0.34")))
            return QStringLiteral("the fake unit did not start");
        m_unit.setPassword(FakeUnit::Admin, QStringLiteral("secret"));
        m_workspace = QDir(m_session.home()).filePath(QStringLiteral("station.wsw"));
        m_settings = QDir(m_session.home()).filePath(QStringLiteral("Settings.ini"));
        if (!writeBytes(m_workspace, stationWorkspace(m_unit.key().toLatin1()))
            || !writeBytes(m_settings, "[KELVOGUI]\r\nScanInterval=" + QByteArray::number(kStoredInterval) + "\r\n"))
            return QStringLiteral("the program folder cannot be written");
        if (const QString started = m_session.start(m_workspace); !started.isEmpty())
            return started;
        if (!waitFor([&] { return polled(); }))
            return QStringLiteral("the unit was never polled");
        if (!m_session.activate(m_session.mainWindow()))
            return QStringLiteral("the main window never took the keys");

        QString caption;
        QPoint box;
        QPoint closeButton;
        switch (holder) {
        case Holder::Options:
            caption = QStringLiteral("Options");
            if (!m_session.inputUntilFramed({QStringLiteral("key"), QStringLiteral("ctrl+o")}, caption))
                return QStringLiteral("Options never opened");
            box = kOptionsInterval;
            closeButton = kOptionsClose;
            break;
        case Holder::Logging: {
            caption = QStringLiteral("Settings for ") + m_unit.key();
            // Hosts > Location Settings.
            if (!m_session.inputUntilFramed(menuKeys(1, 4), caption))
                return QStringLiteral("the settings window never opened");
            // Its pages are filled from the unit's settings once they have come.
            if (!waitFor([&] { return asked("setdata.htm"); }))
                return QStringLiteral("the settings window never loaded");
            const ManagedDisplay::Window window = m_session.window(caption);
            if (!m_session.activate(window) || !m_session.xdotool(clickAt(window, kSettingsLoggingTab)))
                return QStringLiteral("the Logging page could not be chosen");
            box = kSettingsLogEvery;
            closeButton = kSettingsClose;
            break;
        }
        case Holder::EmailList: {
            caption = QStringLiteral("Master Email List");
            // Notifications > Emails.
            if (!m_session.inputUntilFramed(menuKeys(2, 0), caption))
                return QStringLiteral("the e-mail list never opened");
            const ManagedDisplay::Window window = m_session.window(caption);
            if (!m_session.activate(window) || !m_session.xdotool(clickAt(window, kListEmailOptions)))
                return QStringLiteral("the e-mail options could not be shown");
            box = kListPort;
            closeButton = kListClose;
            break;
        }
        }
        const ManagedDisplay::Window window = m_session.window(caption);
        if (!window.framed() || !m_session.activate(window))
            return caption + QStringLiteral(" never took the keys");
        // Text that is no whole number in any language: a fraction, or a group separator out of
        // place.
        QStringList typing = clickAt(window, box);
        typing << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("key") << QStringLiteral("ctrl+a")
               << QStringLiteral("type") << QStringLiteral("1,5");
        if (!m_session.xdotool(typing))
            return QStringLiteral("the text could not be typed");
        // The refusal proves the text is there; its box is answered, or left open.
        QStringList refuse;
        switch (left) {
        case Left::Refused:
            refuse = {QStringLiteral("key"), QStringLiteral("Tab")};
            break;
        case Left::BoxAfterClose:
            refuse = clickAt(window, closeButton);
            break;
        case Left::BoxAfterEscape:
            refuse = {QStringLiteral("key"), QStringLiteral("Escape")};
            break;
        }
        if (!m_session.xdotool(refuse) || !waitFor([&] { return refusalBox().framed(); }))
            return QStringLiteral("the text was never refused");
        if (left == Left::Refused) {
            const ManagedDisplay::Window shown = refusalBox();
            if (!waitFor([&] {
                    m_session.activate(shown);
                    m_session.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
                    return QTest::qWaitFor([&] { return !refusalBox().framed(); }, 2000);
                }))
                return QStringLiteral("the refusal's box never took its answer");
            if (!m_session.window(caption).framed())
                return caption + QStringLiteral(" closed on refused text");
        }
        return QString();
    }

    // Sends the signal and waits for the end; empty when the program ended as it should.
    QString end(int signal)
    {
        QFile::remove(m_workspace); // the exit's save writes it anew
        const bool boxOpen = refusalBox().framed();
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid_t(m_session.pid()), signal);
        // Once the box that was open has gone, none may come again.
        bool boxGone = !boxOpen;
        int boxesAfter = 0;
        while (processAlive(m_session.pid()) && sinceSignal.elapsed() < kReadyMs) {
            const bool shown = refusalBox().framed();
            if (shown && boxGone)
                ++boxesAfter;
            boxGone = boxGone || !shown;
            QTest::qWait(20);
        }
        if (processAlive(m_session.pid()))
            return QStringLiteral("still running %1 ms after the signal").arg(sinceSignal.elapsed());
        qInfo("ended %lld ms after the signal (the shutdown waits 2000 ms)", sinceSignal.elapsed());
        if (m_session.process().state() != QProcess::NotRunning && !m_session.process().waitForFinished(kReadyMs))
            return QStringLiteral("never reaped");
        if (m_session.process().exitStatus() != QProcess::NormalExit || m_session.process().exitCode() != 0)
            return QStringLiteral("ended with status %1").arg(m_session.process().exitCode());
        if (boxesAfter > 0)
            return QStringLiteral("a refusal box was shown after the signal");
        return QString();
    }

    const QString& workspace() const { return m_workspace; }
    const QString& settings() const { return m_settings; }
    QString unitKey() const { return m_unit.key(); }

private:
    // The box that refuses a number: the program's title and version alone (the main window's
    // caption goes on to its workspace in brackets).
    ManagedDisplay::Window refusalBox() const
    {
        for (const ManagedDisplay::Window& w : m_display.windows(m_session.pid())) {
            if (w.caption.startsWith(kBoxCaption) && !w.caption.contains(QLatin1Char('[')) && w.framed())
                return w;
        }
        return {};
    }

    bool polled() const { return asked("vardata.htm"); }

    bool asked(const char* page) const
    {
        for (const FakeUnitRequest& r : m_unit.requests()) {
            if (r.page == QLatin1String(page))
                return true;
        }
        return false;
    }

    ManagedDisplay& m_display;
    FakeUnit m_unit;
    ProgramOnDisplay m_session;
    QString m_workspace;
    QString m_settings;
};

} // namespace

class TestSignalEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sigtermEndsWhateverAWindowHolds_data() { rows(); }
    void sigtermEndsWhateverAWindowHolds() { endsBy(SIGTERM); }
    void sighupEndsWhateverAWindowHolds_data() { rows(); }
    void sighupEndsWhateverAWindowHolds() { endsBy(SIGHUP); }
    void sigintEndsWhateverAWindowHolds_data() { rows(); }
    void sigintEndsWhateverAWindowHolds() { endsBy(SIGINT); }

private:
    static void rows();
    void endsBy(int signal);

    std::unique_ptr<ManagedDisplay> m_display;
};

void TestSignalEnd::initTestCase()
{
    m_display = std::make_unique<ManagedDisplay>();
    const QString problem = m_display->start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestSignalEnd::rows()
{
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<Left>("left");
    QTest::newRow("Options, refused text") << Holder::Options << Left::Refused;
    QTest::newRow("Options, its box after Close") << Holder::Options << Left::BoxAfterClose;
    QTest::newRow("Options, its box after Escape") << Holder::Options << Left::BoxAfterEscape;
    QTest::newRow("Logging page, refused text") << Holder::Logging << Left::Refused;
    QTest::newRow("Logging page, its box after Close") << Holder::Logging << Left::BoxAfterClose;
    QTest::newRow("e-mail list, refused port") << Holder::EmailList << Left::Refused;
    QTest::newRow("e-mail list, its box after Close") << Holder::EmailList << Left::BoxAfterClose;
}

void TestSignalEnd::endsBy(int signal)
{
    QFETCH(Holder, holder);
    QFETCH(Left, left);

    SignalEnd run(*m_display);
    const QString prepared = run.prepare(holder, left);
    QVERIFY2(prepared.isEmpty(), qPrintable(prepared));
    const QString ended = run.end(signal);
    QVERIFY2(ended.isEmpty(), qPrintable(ended));

    // The exit's save ran: the workspace written anew and recorded as the last one.
    const QByteArray settings = readBytes(run.settings());
    QVERIFY2(QFile::exists(run.workspace()), "the workspace was not saved");
    QVERIFY(settings.contains(QByteArray(QByteArray("LoadLASTFILE=") + QFile::encodeName(run.workspace()))));
    // What the windows held before stays.
    QVERIFY2(settings.contains(QByteArray("ScanInterval=" + QByteArray::number(kStoredInterval) + "\r\n")),
             settings.constData());
    const QHash<QByteArray, QByteArray> saved = workspaceRecords(run.workspace());
    QCOMPARE(saved.value("[NEWHOST]"), run.unitKey().toLatin1());
    QCOMPARE(saved.value("[HOST.LOGINT]"), QByteArray::number(kStoredLogEvery));
    QCOMPARE(saved.value("[SMTP.SMTPPort]"), QByteArray::number(kStoredPort));
}

QTEST_MAIN(TestSignalEnd)
#include "tst_signalend.moc"
