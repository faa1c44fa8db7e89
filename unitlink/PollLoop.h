#pragma once
// The poll loop: each tick of the unit list's poll timer (tmrDownload, core/UnitListModel.h) gives
// the unit of one slot of Meters its turn, round robin, and decides which requests it gets. A
// connected unit that is logged in gets its variable-data page, or every 31st turn the refresh of
// its labels, settings and alarm pages; one that is not gets its login when a password is stored.
// A unit without a stored password is asked for one by whoever shows the list (passwordWanted).

#include <QObject>
#include <QString>

class PollLoop : public QObject {
    Q_OBJECT
public:
    explicit PollLoop(QObject* parent = nullptr);

    // One poll turn: the unit of slot PollIndex gets its requests, then PollIndex moves on.
    void tmrDownload_Timer();
    // The slot whose turn comes with the next tick.
    qint16 PollIndex() const { return m_PollIndex; }
    // Back to slot 0. For tests.
    void reset() { m_PollIndex = 0; }

signals:
    // The turn of a connected unit that is not logged in and has no stored password.
    void passwordWanted(const QString& unit);

private:
    qint16 m_PollIndex = 0;
};

// The program's poll loop.
PollLoop& pollLoop();
