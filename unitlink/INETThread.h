#pragma once
// The request-queue control of one unit (instance `QueObj` of every unit in Meters).
//
// Everything anyone wants from a unit goes through its queue: page downloads, the login and the
// commands of the relay panel and the settings window. The control sends the entry at the head of
// the queue through its own request-server object (`LocationThread`, a clsMain proxy of Corvane),
// one at a time, and keeps that entry at the head until its answer has been handled. The answer
// handlers check the answer, parse pages into the unit record or finish the command, and only then
// remove the served entry and start the dispatcher again.

#include <QString>
#include <QStringList>
#include <QObject>

#include <deque>

class VbTimer;
class clsMain;

class INETThread : public QObject {
    Q_OBJECT
public:
    // The control has nothing to show; it lives in its unit and creates its request-server object
    // at once.
    explicit INETThread(QObject* parent = nullptr);
    ~INETThread() override;

    // Appends a request unless an identical entry is already queued. A non-empty comment is
    // reported as "Command queued: " + comment with the unit key as source. Starts the dispatcher
    // when the queue then holds exactly one entry; always reports the queue length.
    void AddQue(const QString& sFlag, const QString& sHostPortIDx, const QString& sFile, const QString& sRequest,
                qint32 lTimeOut, const QString& sComment);

    // Removes every entry that begins with the prefix built from the four arguments, after the
    // password parameter has been dropped from sRequest (stripped back into sRequest when it is
    // given as a pointer). A prefix of fewer than 5 characters - the call without arguments - empties
    // the whole queue. Always reports the queue length.
    void ClearQue(const QString& sFlag = QString(), const QString& sHostPortIDx = QString(),
                  const QString& sFile = QString(), const QString& sRequest = QString());
    void ClearQue(const QString& sFlag, const QString& sHostPortIDx, const QString& sFile, QString* sRequest);

    // True when an entry begins with the prefix. Starts a stopped dispatcher whenever entries wait,
    // so asking is enough to get a stalled queue moving again.
    bool InQue(const QString& sFlag = QString(), const QString& sHostPortIDx = QString(),
               const QString& sFile = QString(), const QString& sRequest = QString());

    // Answer handlers of the request-server object's events (public so that the events can be
    // delivered to them directly).
    void LocationThread_DownloadComplete(const QString& sHost, qint32 lPort, const QString& sFile,
                                         const QString& sRawData);
    void LocationThread_RequestComplete(const QString& sHost, qint32 lPort, const QString& sFile,
                                        const QString& sRequest, const QString& sRawData);

    // Queue inspection: the pending entries, oldest first, as the queue holds them.
    qint16 ListCount() const { return qint16(lstQue.size()); }
    QStringList entries() const;

    // Empty answers in a row; saturates once the time-out handling no longer needs a larger value.
    qint16 emptyCount = 0;

    // The dispatcher (150 ms); each firing stops it and sends the head entry again.
    VbTimer* tmrQueProc = nullptr;
    // The unit's request-server object. Null only when it could not be created.
    clsMain* LocationThread = nullptr;

    // Stops the dispatcher for good and releases the request-server object (unit window unload).
    void Terminate();

private:
    void tmrQueProc_Timer();
    // Counts empty answers and applies the time-out rules; true when the answer counts.
    bool CheckValidResponse(const QString& sRawData, qint16 idx, const QString& row);
    void startDispatcherIfIdle();
    // True when this is the queue of the unit the settings window edits.
    bool servesSettingsWindow() const;
    // Disconnects the unit, renames it and its row, and reconnects it a second later.
    void moveUnitToNewKey(const QString& oldKey, const QString& newKey);

    std::deque<QString> lstQue;
};
