#pragma once
// A unit in a process of its own that misbehaves at the byte level (tests/support/misbehaving_unit.py:
// an endless, huge, chunked or trickling body), and what the tests and benchmarks read of a process
// from /proc. Qt Core only.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>

class MisbehavingUnit {
public:
    bool start(const QString& mode, const QString& address)
    {
        m_Address = address;
        m_Process.setProgram(QStringLiteral("python3"));
        m_Process.setArguments({qEnvironmentVariable("TESSARO_SOURCE_DIR") +
                                    QStringLiteral("/tests/support/misbehaving_unit.py"),
                                mode, address});
        m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_Process.start();
        if (!m_Process.waitForStarted(5000) || !m_Process.waitForReadyRead(5000))
            return false;
        m_Port = m_Process.readLine().trimmed().toInt();
        return m_Port > 0;
    }
    QString address() const { return m_Address; }
    qint32 port() const { return m_Port; }
    QByteArray key() const { return m_Address.toLatin1() + ':' + QByteArray::number(m_Port); }
    // Request lines received so far.
    int requests()
    {
        m_Seen += m_Process.readAllStandardOutput().count('\n');
        return m_Seen;
    }

private:
    QProcess m_Process;
    QString m_Address;
    qint32 m_Port = 0;
    int m_Seen = 0;
};

inline QList<qint64> childrenOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<qint64> pids;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& p : f.readAll().split(' '))
            if (!p.trimmed().isEmpty())
                pids << p.trimmed().toLongLong();
    }
    return pids;
}

// Peak resident memory of a process in kB, -1 when unknown.
inline qint64 peakMemoryKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
